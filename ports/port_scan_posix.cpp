// The machine's serial devices on Linux: the ttys that a device stands behind (virtual consoles,
// ptmx and pseudo-terminals have none). A serial-core port also has a "type" attribute, which is 0
// (PORT_UNKNOWN) for a UART that is configured but not there, as most of ttyS0..31 are; those are
// left out.

#include "port_list.h"
#include "port_scan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace {

bool answers(const TSysDevice& Tty) {
    const std::optional<std::string> Type = Tty.Attribute("type");
    return !Type || (!Type->empty() && *Type != "0");
}

// ttyS2 before ttyS10: by the name's letters, then by its number.
std::tuple<std::string, long, std::string> natural_key(const std::string& Name) {
    std::size_t Digits = Name.size();
    while (Digits > 0 && std::isdigit(static_cast<unsigned char>(Name[Digits - 1])))
        --Digits;
    long Number = Digits < Name.size() ? std::stol(Name.substr(Digits, 9)) : -1;
    return {Name.substr(0, Digits), Number, Name};
}

} // namespace

TAdapter Read_Adapter(const TSysDevice& Tty) {
    TAdapter Adapter;
    Adapter.Tty = Tty.Sys_Name();
    Adapter.Device = Tty.Dev_Node();
    if (Adapter.Device.empty()) Adapter.Device = "/dev/" + Adapter.Tty;
    for (const std::string& Link : Tty.Links()) {
        const std::string Name = fs::path(Link).parent_path().filename().string();
        if (Name == "by-id" && Adapter.By_Id.empty()) Adapter.By_Id = Link;
        if (Name == "by-path" && Adapter.By_Path.empty()) Adapter.By_Path = Link;
    }

    // Up from the tty: the port's own device (its driver: ftdi_sio, cdc_acm, serial), on USB the
    // interface and then the USB device with the adapter's ids and names. Newer kernels put
    // serial-core's own port and controller devices in between; their driver says nothing.
    std::string Interface, Port_Number, Location;
    for (std::unique_ptr<TSysDevice> Up = Tty.Parent(); Up; Up = Up->Parent()) {
        const std::string Subsystem = Up->Subsystem();
        if (Adapter.Driver.empty() && Subsystem != "serial-base") Adapter.Driver = Up->Driver();
        if (Subsystem == "usb-serial") Port_Number = Up->Attribute("port_number").value_or("");
        if (Subsystem != "usb") continue;
        if (Up->Dev_Type() == "usb_interface" && Interface.empty()) {
            Interface = Up->Attribute("bInterfaceNumber").value_or("");
        } else if (Up->Dev_Type() == "usb_device") {
            Adapter.Vendor_Id = Up->Attribute("idVendor").value_or("");
            Adapter.Product_Id = Up->Attribute("idProduct").value_or("");
            Adapter.Maker =
                Up->Attribute("manufacturer").value_or(Up->Property("ID_VENDOR_FROM_DATABASE").value_or(""));
            Adapter.Product =
                Up->Attribute("product").value_or(Up->Property("ID_MODEL_FROM_DATABASE").value_or(""));
            Adapter.Serial = Up->Attribute("serial").value_or("");
            Location = Up->Sys_Name();
            break;
        }
    }
    if (Adapter.Vendor_Id.empty())
        Adapter.Key = "tty:" + Adapter.Tty;
    else if (!Adapter.Serial.empty())
        Adapter.Key = "usb:" + Adapter.Vendor_Id + ":" + Adapter.Product_Id + ":" + Adapter.Serial + ":" +
                      Interface + ":" + Port_Number;
    else // without a serial number only its socket tells one adapter of a kind from another
        Adapter.Key = "usb-at:" + Location + ":" + Interface + ":" + Port_Number;
    return Adapter;
}

std::vector<TAdapter> Machine_Serial_Devices(const TSysDevices& Devices) {
    std::vector<TAdapter> Adapters;
    for (const std::unique_ptr<TSysDevice>& Tty : Devices.Devices("tty"))
        if (Tty->Parent() && answers(*Tty)) Adapters.push_back(Read_Adapter(*Tty));
    std::sort(Adapters.begin(), Adapters.end(),
              [](const TAdapter& A, const TAdapter& B) { return natural_key(A.Tty) < natural_key(B.Tty); });
    return Adapters;
}

std::string Program_Folder() {
    std::error_code Error;
    const fs::path Exe = fs::read_symlink("/proc/self/exe", Error);
    return Error ? fs::current_path(Error).string() : Exe.parent_path().string();
}
