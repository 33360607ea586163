#pragma once
// Serial port names. The user picks "COM" and a number; each number stands for a device path.
// On Windows COMn is the device \\.\COMn, present when the system's device records name it
// (nothing is opened to find out); the folders below are not used there. On Linux:
//   1. an entry COMn in the PORTS folder beside the program file (a link to the device), which is
//      how a user pins a port and how the simulated converter appears. The link may name an
//      adapter by a stable path (/dev/serial/by-id/…), so the number follows that adapter to
//      whichever socket and ttyUSB it comes back on;
//   2. otherwise the serial devices the machine has, in a stable order, on the lowest numbers that
//      no PORTS entry holds. A TPortList also remembers the number each adapter had, so one that
//      is pulled and plugged in again gets it back while the list lives.
// System_Root is "/" except in tests, which point it at a folder that holds a made-up system
// (its sys/, run/udev/data/ and dev/).

#include <map>
#include <optional>
#include <string>
#include <vector>

// What the system knows of the device behind a port. Fields the system does not know are empty,
// all of them for a device outside its device tree (a pseudo-terminal, a port that Windows only
// names in its map of serial devices). On Windows Tty is the port's name ("COM3"), Device its
// device path, Driver the driver's service ("FTDIBUS"), Maker the driver package's maker, By_Id
// the device instance id and By_Path the location of its socket.
struct TAdapter {
    std::string Tty;        // the kernel's name of the port: "ttyUSB0"
    std::string Device;     // its node: "/dev/ttyUSB0"
    std::string Driver;     // "ftdi_sio", "ch341", "cp210x", "pl2303", "cdc_acm", "serial"
    std::string Vendor_Id;  // USB vendor id, four hex digits: "0403"
    std::string Product_Id; // USB product id: "6001"
    std::string Maker;      // "FTDI"
    std::string Product;    // "FT232R USB UART"
    std::string Serial;     // the adapter's serial number: "A50285BI"
    std::string By_Id;      // udev's stable link by identity: "/dev/serial/by-id/usb-FTDI_…-if00-port0"
    std::string By_Path;    // udev's stable link by socket: "/dev/serial/by-path/pci-…-usb-0:1:1.0-port0"
    // The same text whenever this adapter is present, whatever its ttyUSB name: serial number and
    // USB ids where it has a serial number, else the USB socket it is in; the tty name for a port
    // that is not USB.
    std::string Key;
};

struct TPortEntry {
    int Number;       // n of "COMn"
    std::string Name; // "COM3"
    std::string Path; // the device path to open (for a PORTS entry, the path its link names)
    TAdapter Adapter;
    bool Pinned = false; // numbered by a PORTS entry
};

// A short description of the adapter for display beside the port's name, the same wherever it is
// shown: maker, product and serial number of a USB adapter ("FTDI FT232R (A50285BI)"), the
// driver of any other port; empty when nothing is known. Made of the device's own names only, so
// it needs no translation.
std::string Adapter_Description(const TAdapter& Adapter);

// The port list of one program run: numbers the ports present and remembers which adapter had
// which number. Use it on one thread.
class TPortList {
public:
    explicit TPortList(std::string Ports_Dir, std::string System_Root = "/");

    // The ports present now, by ascending number. A PORTS entry whose device is missing holds its
    // number but is not listed; so does an adapter this list numbered before and that is gone.
    std::vector<TPortEntry> List();

    // The device path for Port: "COMn" (any case) as List numbers it now, including a PORTS entry
    // whose device is missing; a text holding '/' (or on Windows '\\') is a path already. Empty for
    // an unknown name.
    std::optional<std::string> Path_Of(const std::string& Port);

private:
    std::vector<TPortEntry> numbered(bool Present_Only);

    std::string FPorts_Dir;
    std::string FSystem_Root;
    std::map<std::string, int> FNumbers; // adapter key -> the number it had
};

// List and Path_Of of a list made for this one call.
std::vector<TPortEntry> List_Ports(const std::string& Ports_Dir, const std::string& System_Root = "/");
std::optional<std::string> Port_Path(const std::string& Port, const std::string& Ports_Dir,
                                     const std::string& System_Root = "/");

// The number n of a port name "COMn" (any case, n from 1, no leading zero); empty otherwise.
std::optional<int> Port_Number(const std::string& Name);

// Folder of the running program file, where its PORTS folder lives.
std::string Program_Folder();
