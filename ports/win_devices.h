#pragma once
// The serial port devices Windows knows, as far as the port listing (and later the doctor) reads
// them: one record per device of the Ports class or with the COM port interface, what its
// installation recorded, and its state. Ports that only the registry's map of serial devices
// names (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM: Wine's ports, drivers outside Plug and Play) come
// as records that hold nothing but their port name.
//
// On the running system this is the device installation API; for a System_Root other than "/"
// the same records are read from a folder that holds a made-up system, which is how tests feed
// it: Root/devices/<any name>, one file per device, lines "field=value" with the fields
// instance_id, parent_id, friendly_name, bus_description, service, mfg, location, port_name,
// problem (a number), present (0 or 1), latency (the FTDI latency timer in ms) and open_error (the
// system's error code that opening the port gives, 0 or none when it opens).
// Listing opens no port: that must not raise its modem lines or start a connection.

#include "port_list.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TWinPortDevice {
    std::string Instance_Id;     // "USB\VID_0403&PID_6001\A50285BI"; empty for a bare map entry
    std::string Parent_Id;       // the device above it: the USB device of a composite's interface
    std::string Friendly_Name;   // "USB Serial Port (COM3)"
    std::string Bus_Description; // what the device calls itself on its bus: "FT232R USB UART"
    std::string Service;         // its driver's service: "FTDIBUS", "usbser", "Serial"
    std::string Maker;           // the driver package's maker: "FTDI", "wch.cn"
    std::string Location;        // its socket: a location path, else the hub's port ("Port_#0002.Hub_#0001")
    std::string Port_Name;       // "COM3"; empty while the driver is not installed
    unsigned long Problem = 0;   // the device manager's problem code: 28 = driver not installed, 0 = none
    bool Present = true;         // plugged in now (Windows also remembers devices that were)
    // The latency timer of an FTDI adapter, from its device parameters; empty when it has none.
    std::optional<unsigned long> Latency_Ms;
};

class TWinDevices {
public:
    virtual ~TWinDevices() = default;
    // Every serial port device, in no particular order.
    virtual std::vector<TWinPortDevice> Port_Devices() const = 0;
    // Opens the port Port_Name ("COM3") and closes it again at once: the system's error code of the
    // open, 0 when it opened. Only for a port the user asked about: the open raises its modem lines.
    virtual std::int32_t Open_Error(const std::string& Port_Name) const = 0;
};

// The devices of the system under Root: the device installation API for "/", the folder otherwise.
std::unique_ptr<TWinDevices> Windows_Devices(const std::string& Root);

// Each reader by itself.
std::unique_ptr<TWinDevices> Installed_Windows_Devices();
std::unique_ptr<TWinDevices> Folder_Windows_Devices(const std::string& Root);

// What a device's records tell of its adapter.
TAdapter Read_Adapter(const TWinPortDevice& Device);

// The ports present, each on the number Windows gave it, by ascending number.
std::vector<TPortEntry> Windows_Ports(const std::vector<TWinPortDevice>& Devices);

// The device path of COMn.
std::string Windows_Port_Path(int Number);
