// The device tree of the running system, through libudev.

#include "sys_devices.h"

#include <libudev.h>

namespace {

// Maps a null libudev string to an empty one.
std::string text(const char* Value) {
    return Value ? Value : "";
}

// Keeps a missing value apart from an empty one, which Attribute and Property rely on.
std::optional<std::string> maybe(const char* Value) {
    if (!Value) return std::nullopt;
    return std::string(Value);
}

// One deleter serves all three libudev types, and overloading picks the matching unref from the
// pointer type.
struct TUdevRelease {
    void operator()(udev* Context) const { udev_unref(Context); }
    void operator()(udev_device* Device) const { udev_device_unref(Device); }
    void operator()(udev_enumerate* Enumerate) const { udev_enumerate_unref(Enumerate); }
};
using TContext = std::shared_ptr<udev>;
using TDevicePtr = std::unique_ptr<udev_device, TUdevRelease>;

// Each device also holds the shared context, so the context lives as long as any device object,
// even after TUdevDevices is gone.
class TUdevDevice : public TSysDevice {
public:
    // Each object holds its own reference, so a parent outlives the child it came from.
    TUdevDevice(TContext Context, udev_device* Device)
        : FContext(std::move(Context)), FDevice(udev_device_ref(Device)) {}

    // Each getter copies libudev's string, which belongs to the device, into a std::string.
    std::string Sys_Name() const override { return text(udev_device_get_sysname(FDevice.get())); }
    std::string Subsystem() const override { return text(udev_device_get_subsystem(FDevice.get())); }
    std::string Dev_Type() const override { return text(udev_device_get_devtype(FDevice.get())); }
    std::string Driver() const override { return text(udev_device_get_driver(FDevice.get())); }
    std::string Dev_Node() const override { return text(udev_device_get_devnode(FDevice.get())); }
    std::optional<std::string> Attribute(const std::string& Name) const override {
        return maybe(udev_device_get_sysattr_value(FDevice.get(), Name.c_str()));
    }
    std::optional<std::string> Property(const std::string& Name) const override {
        return maybe(udev_device_get_property_value(FDevice.get(), Name.c_str()));
    }
    bool Has_Tag(const std::string& Tag) const override {
        // libudev reports a present tag as a positive value.
        return udev_device_has_tag(FDevice.get(), Tag.c_str()) > 0;
    }
    std::vector<std::string> Links() const override {
        std::vector<std::string> Links;
        udev_list_entry* Entry = nullptr;
        udev_list_entry_foreach(Entry, udev_device_get_devlinks_list_entry(FDevice.get()))
            Links.push_back(text(udev_list_entry_get_name(Entry)));
        return Links;
    }
    std::unique_ptr<TSysDevice> Parent() const override {
        // The parent belongs to the child; the new object takes a reference of its own.
        udev_device* Parent = udev_device_get_parent(FDevice.get());
        if (!Parent) return nullptr;
        return std::make_unique<TUdevDevice>(FContext, Parent);
    }

private:
    TContext FContext;
    TDevicePtr FDevice;
};

class TUdevDevices : public TSysDevices {
public:
    // udev_new may give null; Devices then returns an empty list.
    TUdevDevices() : FContext(udev_new(), TUdevRelease()) {}

    std::vector<std::unique_ptr<TSysDevice>> Devices(const std::string& Subsystem) const override {
        std::vector<std::unique_ptr<TSysDevice>> Found;
        if (!FContext) return Found;
        std::unique_ptr<udev_enumerate, TUdevRelease> Enumerate(udev_enumerate_new(FContext.get()));
        // A failure to create, filter or scan the enumeration gives an empty list, not an error.
        if (!Enumerate || udev_enumerate_add_match_subsystem(Enumerate.get(), Subsystem.c_str()) < 0 ||
            udev_enumerate_scan_devices(Enumerate.get()) < 0)
            return Found;
        udev_list_entry* Entry = nullptr;
        udev_list_entry_foreach(Entry, udev_enumerate_get_list_entry(Enumerate.get())) {
            // A device that went away since the scan is simply not there.
            TDevicePtr Device(udev_device_new_from_syspath(FContext.get(), udev_list_entry_get_name(Entry)));
            // The constructor takes its own reference, and Device drops the one
            // udev_device_new_from_syspath returned at the end of this step. This leaves exactly
            // one reference, owned by the new object.
            if (Device) Found.push_back(std::make_unique<TUdevDevice>(FContext, Device.get()));
        }
        return Found;
    }

private:
    TContext FContext;
};

} // namespace

std::unique_ptr<TSysDevices> Udev_Devices() {
    return std::make_unique<TUdevDevices>();
}
