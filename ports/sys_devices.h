#pragma once
// The system's device tree on Linux, as far as the port listing and the doctor read it: sysfs
// devices with their attributes, drivers and parents, and what udev recorded of them (properties,
// tags, the links it made under /dev).
//
// On the running system this is libudev. libudev always reads the real /sys and /run/udev (its
// paths are built in; nothing redirects them), so the same surface is also read from a folder
// that holds a made-up system (sys/, run/udev/data/, dev/), which is how tests feed it. The
// objects of one tree are used on one thread, as libudev requires.

#include <memory>
#include <optional>
#include <string>
#include <vector>

class TSysDevice {
public:
    virtual ~TSysDevice() = default;
    virtual std::string Sys_Name() const = 0;  // "ttyUSB0", "1-1.2", "1-1.2:1.0"
    virtual std::string Subsystem() const = 0; // "tty", "usb-serial", "usb", "pnp"
    virtual std::string Dev_Type() const = 0;  // "usb_device", "usb_interface"; empty when none
    virtual std::string Driver() const = 0;    // the bound driver's name; empty when none
    // The device node ("/dev/ttyUSB0", below the folder for a made-up system); empty when none.
    virtual std::string Dev_Node() const = 0;
    // A sysfs attribute without its trailing newline; empty when the device has none.
    virtual std::optional<std::string> Attribute(const std::string& Name) const = 0;
    // A property udev recorded for the device (ID_MM_DEVICE_IGNORE, ID_VENDOR_FROM_DATABASE).
    virtual std::optional<std::string> Property(const std::string& Name) const = 0;
    virtual bool Has_Tag(const std::string& Tag) const = 0;
    // The links udev made to the node ("/dev/serial/by-id/…"), in udev's order.
    virtual std::vector<std::string> Links() const = 0;
    // The device above this one; empty at the top.
    virtual std::unique_ptr<TSysDevice> Parent() const = 0;
};

class TSysDevices {
public:
    virtual ~TSysDevices() = default;
    // Every device of a subsystem ("tty", "usb"), in no particular order.
    virtual std::vector<std::unique_ptr<TSysDevice>> Devices(const std::string& Subsystem) const = 0;
};

// The device tree of the system under Root: libudev for "/", the folder reader otherwise.
std::unique_ptr<TSysDevices> System_Devices(const std::string& Root);

// Each reader by itself, for tests that compare them.
std::unique_ptr<TSysDevices> Udev_Devices();
std::unique_ptr<TSysDevices> Folder_Devices(const std::string& Root);

// A path of the system, under Root ("/" leaves it as it is).
std::string Under_Root(const std::string& Root, const std::string& Path);
