// Port events on Linux: a udev monitor on the tty subsystem, read without blocking.

#include "port_monitor.h"

#include <filesystem>
#include <system_error>

#include <libudev.h>

namespace {

// udevd announces the device after its rules ran (node, permissions, /dev/serial links); without
// udevd that announcement never comes and the kernel's own is all there is.
const char* event_source() {
    std::error_code Ec;
    return std::filesystem::exists("/run/udev/control", Ec) ? "udev" : "kernel";
}

} // namespace

struct TPortMonitor::TImpl {
    udev* Context = nullptr;
    udev_monitor* Monitor = nullptr;

    ~TImpl() {
        if (Monitor) udev_monitor_unref(Monitor);
        if (Context) udev_unref(Context);
    }
};

TPortMonitor::TPortMonitor() : F(std::make_unique<TImpl>()) {
    F->Context = udev_new();
    if (!F->Context) return;
    F->Monitor = udev_monitor_new_from_netlink(F->Context, event_source());
    if (F->Monitor && udev_monitor_filter_add_match_subsystem_devtype(F->Monitor, "tty", nullptr) >= 0 &&
        udev_monitor_enable_receiving(F->Monitor) >= 0)
        return;
    if (F->Monitor) udev_monitor_unref(F->Monitor);
    F->Monitor = nullptr;
}

TPortMonitor::~TPortMonitor() = default;

int TPortMonitor::Descriptor() const {
    return F->Monitor ? udev_monitor_get_fd(F->Monitor) : -1;
}

std::vector<TPortEvent> TPortMonitor::Take_Events() {
    std::vector<TPortEvent> Events;
    if (!F->Monitor) return Events;
    // The monitor's socket does not block: receiving returns nothing once the queue is empty.
    while (udev_device* Device = udev_monitor_receive_device(F->Monitor)) {
        const char* Action = udev_device_get_action(Device);
        const char* Name = udev_device_get_sysname(Device);
        const char* Node = udev_device_get_devnode(Device);
        const std::string What = Action ? Action : "";
        // Only ttys with a device behind them are ports, not virtual consoles. (The path tells, also
        // for a device that is gone and whose parents are gone with it.)
        const std::string Path = udev_device_get_devpath(Device) ? udev_device_get_devpath(Device) : "";
        const bool Port = !Path.empty() && Path.rfind("/devices/virtual/", 0) != 0;
        if (Port && Name && (What == "add" || What == "remove"))
            Events.push_back({What == "add" ? TPortEvent::TKind::pkAdded : TPortEvent::TKind::pkRemoved, Name,
                              Node ? Node : "/dev/" + std::string(Name)});
        udev_device_unref(Device);
    }
    return Events;
}
