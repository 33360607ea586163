// The machine's serial ports on Windows, from the device records: the number is Windows' own
// (the port name its installation gave the device), the identity is read from the instance id.

#include "win_devices.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

std::vector<std::string> split(const std::string& Text, char Separator) {
    std::vector<std::string> Parts(1);
    for (char C : Text)
        if (C == Separator)
            Parts.emplace_back();
        else
            Parts.back() += C;
    return Parts;
}

std::string upper(std::string Text) {
    for (char& C : Text)
        C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return Text;
}

// "VID_0403" with Prefix "VID_": "0403"; empty when the part is something else.
std::string field(const std::string& Part, const char* Prefix) {
    const std::string P = Prefix;
    if (upper(Part.substr(0, P.size())) != P) return "";
    return upper(Part.substr(P.size()));
}

// Windows makes up an instance part with '&' in it for a device that reports no serial number
// ("5&2a6a3b6c&0&2"); such a part only tells where the device was found.
bool real_serial(const std::string& Part) {
    return !Part.empty() && Part.find('&') == std::string::npos;
}

struct TUsbIdentity {
    std::string Vendor_Id, Product_Id, Serial, Interface, Channel;
};

// USB\VID_0403&PID_6001\A50285BI, USB\VID_2341&PID_8036&MI_00\6&1f2e&0&0000 (an interface of a
// composite device, whose serial number is its parent's), and FTDI's own bus:
// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000, where the driver appends the channel letter.
TUsbIdentity usb_identity(const std::string& Instance_Id, const std::string& Parent_Id) {
    TUsbIdentity Id;
    const std::vector<std::string> Parts = split(Instance_Id, '\\');
    if (Parts.size() < 3) return Id;
    const std::string Bus = upper(Parts[0]);
    if (Bus == "FTDIBUS") {
        const std::vector<std::string> Ids = split(Parts[1], '+');
        if (Ids.size() < 2) return Id;
        Id.Vendor_Id = field(Ids[0], "VID_");
        Id.Product_Id = field(Ids[1], "PID_");
        if (Ids.size() > 2 && real_serial(Ids[2]) && Ids[2].size() > 1) {
            Id.Serial = Ids[2].substr(0, Ids[2].size() - 1);
            Id.Channel = Ids[2].substr(Ids[2].size() - 1);
        }
    } else if (Bus == "USB") {
        for (const std::string& Part : split(Parts[1], '&')) {
            if (Id.Vendor_Id.empty()) Id.Vendor_Id = field(Part, "VID_");
            if (Id.Product_Id.empty()) Id.Product_Id = field(Part, "PID_");
            if (Id.Interface.empty()) Id.Interface = field(Part, "MI_");
        }
        if (real_serial(Parts[2]))
            Id.Serial = Parts[2];
        else if (!Id.Interface.empty()) {
            const std::vector<std::string> Parent = split(Parent_Id, '\\');
            if (Parent.size() >= 3 && upper(Parent[0]) == "USB" && real_serial(Parent[2]))
                Id.Serial = Parent[2];
        }
    }
    if (Id.Vendor_Id.size() != 4 || Id.Product_Id.size() != 4) return {};
    return Id;
}

// "USB Serial Port (COM3)": the name without the port, which Windows appends.
std::string without_port(const std::string& Friendly_Name, const std::string& Port_Name) {
    const std::string Suffix = " (" + Port_Name + ")";
    if (!Port_Name.empty() && Friendly_Name.size() > Suffix.size() &&
        Friendly_Name.compare(Friendly_Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
        return Friendly_Name.substr(0, Friendly_Name.size() - Suffix.size());
    return Friendly_Name;
}

} // namespace

std::string Windows_Port_Path(int Number) {
    return "\\\\.\\COM" + std::to_string(Number);
}

TAdapter Read_Adapter(const TWinPortDevice& Device) {
    TAdapter Adapter;
    const std::optional<int> Number = Port_Number(Device.Port_Name);
    Adapter.Tty = Number ? "COM" + std::to_string(*Number) : Device.Port_Name;
    if (Number) Adapter.Device = Windows_Port_Path(*Number);
    Adapter.Driver = Device.Service;
    Adapter.Maker = Device.Maker;
    Adapter.By_Id = Device.Instance_Id;
    Adapter.By_Path = Device.Location;
    const TUsbIdentity Usb = usb_identity(Device.Instance_Id, Device.Parent_Id);
    if (!Usb.Vendor_Id.empty()) {
        Adapter.Vendor_Id = Usb.Vendor_Id;
        Adapter.Product_Id = Usb.Product_Id;
        Adapter.Serial = Usb.Serial;
        Adapter.Product = !Device.Bus_Description.empty()
                              ? Device.Bus_Description
                              : without_port(Device.Friendly_Name, Device.Port_Name);
    }
    if (!Adapter.Serial.empty())
        Adapter.Key = "usb:" + Adapter.Vendor_Id + ":" + Adapter.Product_Id + ":" + Adapter.Serial + ":" +
                      Usb.Interface + ":" + Usb.Channel;
    else if (!Adapter.Vendor_Id.empty() && !Device.Location.empty())
        // without a serial number only its socket tells one adapter of a kind from another
        Adapter.Key = "usb-at:" + Device.Location + ":" + Usb.Interface + ":" + Usb.Channel;
    else
        Adapter.Key = "tty:" + Adapter.Tty;
    return Adapter;
}

std::vector<TPortEntry> Windows_Ports(const std::vector<TWinPortDevice>& Devices) {
    // A number held by a device and also named by the registry's map is one port: the device's
    // record says more. A device that is gone keeps its number reserved but is not listed.
    std::map<int, const TWinPortDevice*> By_Number;
    for (const TWinPortDevice& Device : Devices) {
        const std::optional<int> Number = Port_Number(Device.Port_Name);
        if (!Number || !Device.Present) continue;
        const TWinPortDevice*& Held = By_Number[*Number];
        if (!Held || (Held->Instance_Id.empty() && !Device.Instance_Id.empty())) Held = &Device;
    }
    std::vector<TPortEntry> Listed;
    for (const auto& [Number, Device] : By_Number) {
        TAdapter Adapter = Read_Adapter(*Device);
        Listed.push_back({Number, Adapter.Tty, Adapter.Device, std::move(Adapter)});
    }
    return Listed;
}
