// The serial port devices of the running Windows system, from the device installation API and
// the registry's map of serial devices. Only records are read; no port is opened.

#include "win_devices.h"

#include <windows.h>

// Before the headers below, so that the class and property keys they name are defined here.
#include <initguid.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>

#include <algorithm>

namespace {

// The COM port device interface (ntddser.h belongs to the driver kit, not to the SDK headers).
DEFINE_GUID(Comport_Interface, 0x86E0D1E0, 0x8089, 0x11D0, 0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73);

std::string narrow(const std::wstring& Wide) {
    std::wstring Text = Wide.substr(0, Wide.find(L'\0'));
    if (Text.empty()) return {};
    const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string Narrow(static_cast<std::size_t>(Size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Narrow.data(), Size,
                          nullptr, nullptr);
    return Narrow;
}

class TDeviceSet {
public:
    explicit TDeviceSet(HDEVINFO Set) : FSet(Set) {}
    ~TDeviceSet() {
        if (FSet != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(FSet);
    }
    TDeviceSet(const TDeviceSet&) = delete;
    TDeviceSet& operator=(const TDeviceSet&) = delete;
    HDEVINFO Get() const { return FSet; }

private:
    HDEVINFO FSet;
};

// A text property of the registry's record of the device; empty when it has none.
std::string registry_text(HDEVINFO Set, SP_DEVINFO_DATA& Data, DWORD Property) {
    std::wstring Buffer(256, L'\0');
    for (;;) {
        DWORD Needed = 0;
        if (::SetupDiGetDeviceRegistryPropertyW(Set, &Data, Property, nullptr,
                                                reinterpret_cast<BYTE*>(Buffer.data()),
                                                static_cast<DWORD>(Buffer.size() * sizeof(wchar_t)), &Needed))
            return narrow(Buffer); // a list of texts (location paths) gives its first
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
        Buffer.assign(Needed / sizeof(wchar_t) + 1, L'\0');
    }
}

std::string bus_description(HDEVINFO Set, SP_DEVINFO_DATA& Data) {
    std::wstring Buffer(256, L'\0');
    DEVPROPTYPE Type = 0;
    if (!::SetupDiGetDevicePropertyW(Set, &Data, &DEVPKEY_Device_BusReportedDeviceDesc, &Type,
                                     reinterpret_cast<BYTE*>(Buffer.data()),
                                     static_cast<DWORD>(Buffer.size() * sizeof(wchar_t)), nullptr, 0) ||
        Type != DEVPROP_TYPE_STRING)
        return {};
    return narrow(Buffer);
}

// The bus description of the device Instance_Id, looked up by its id.
std::string bus_description_of(const std::string& Instance_Id) {
    if (Instance_Id.empty()) return {};
    const TDeviceSet Set(::SetupDiCreateDeviceInfoList(nullptr, nullptr));
    if (Set.Get() == INVALID_HANDLE_VALUE) return {};
    SP_DEVINFO_DATA Data{};
    Data.cbSize = sizeof Data;
    const std::wstring Id(Instance_Id.begin(), Instance_Id.end()); // instance ids are ASCII
    if (!::SetupDiOpenDeviceInfoW(Set.Get(), Id.c_str(), nullptr, 0, &Data)) return {};
    return bus_description(Set.Get(), Data);
}

std::string instance_id(DEVINST Node) {
    std::wstring Buffer(MAX_DEVICE_ID_LEN + 1, L'\0');
    if (::CM_Get_Device_IDW(Node, Buffer.data(), static_cast<ULONG>(Buffer.size()), 0) != CR_SUCCESS)
        return {};
    return narrow(Buffer);
}

// The port name the port's installation wrote into the device's own key (its "Device
// Parameters"), and the latency timer that the FTDI driver keeps there.
void read_device_parameters(HDEVINFO Set, SP_DEVINFO_DATA& Data, TWinPortDevice& Device) {
    HKEY Key = ::SetupDiOpenDevRegKey(Set, &Data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (Key == INVALID_HANDLE_VALUE) return;
    std::wstring Buffer(64, L'\0');
    DWORD Size = static_cast<DWORD>(Buffer.size() * sizeof(wchar_t)) - sizeof(wchar_t);
    DWORD Type = 0;
    if (::RegQueryValueExW(Key, L"PortName", nullptr, &Type, reinterpret_cast<BYTE*>(Buffer.data()), &Size) ==
            ERROR_SUCCESS &&
        Type == REG_SZ)
        Device.Port_Name = narrow(Buffer);
    DWORD Latency = 0;
    Size = sizeof Latency;
    if (::RegQueryValueExW(Key, L"LatencyTimer", nullptr, &Type, reinterpret_cast<BYTE*>(&Latency), &Size) ==
            ERROR_SUCCESS &&
        Type == REG_DWORD)
        Device.Latency_Ms = Latency;
    ::RegCloseKey(Key);
}

TWinPortDevice read_device(HDEVINFO Set, SP_DEVINFO_DATA& Data) {
    TWinPortDevice Device;
    Device.Instance_Id = instance_id(Data.DevInst);
    DEVINST Parent = 0;
    if (::CM_Get_Parent(&Parent, Data.DevInst, 0) == CR_SUCCESS) Device.Parent_Id = instance_id(Parent);
    Device.Friendly_Name = registry_text(Set, Data, SPDRP_FRIENDLYNAME);
    if (Device.Friendly_Name.empty()) Device.Friendly_Name = registry_text(Set, Data, SPDRP_DEVICEDESC);
    Device.Bus_Description = bus_description(Set, Data);
    // A port on a driver's own bus (FTDIBUS\…) has no bus of its own to describe it; the USB
    // device above it has.
    if (Device.Bus_Description.empty()) Device.Bus_Description = bus_description_of(Device.Parent_Id);
    Device.Service = registry_text(Set, Data, SPDRP_SERVICE);
    Device.Maker = registry_text(Set, Data, SPDRP_MFG);
    Device.Location = registry_text(Set, Data, SPDRP_LOCATION_PATHS);
    if (Device.Location.empty()) Device.Location = registry_text(Set, Data, SPDRP_LOCATION_INFORMATION);
    read_device_parameters(Set, Data, Device);
    ULONG Status = 0, Problem = 0;
    // A device Windows remembers but that is not plugged in has no node in the tree.
    Device.Present = ::CM_Get_DevNode_Status(&Status, &Problem, Data.DevInst, 0) == CR_SUCCESS;
    Device.Problem = Device.Present && (Status & DN_HAS_PROBLEM) ? Problem : 0;
    return Device;
}

void add_devices(HDEVINFO Set, bool (*Wanted)(const TWinPortDevice&), std::vector<TWinPortDevice>& Devices) {
    if (Set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA Data{};
    Data.cbSize = sizeof Data;
    for (DWORD Index = 0; ::SetupDiEnumDeviceInfo(Set, Index, &Data); ++Index) {
        TWinPortDevice Device = read_device(Set, Data);
        const bool Known = std::any_of(Devices.begin(), Devices.end(), [&](const TWinPortDevice& D) {
            return D.Instance_Id == Device.Instance_Id;
        });
        if (!Known && Wanted(Device)) Devices.push_back(std::move(Device));
    }
}

// Serial devices that only the registry's map names, by their port name.
void add_map_entries(std::vector<TWinPortDevice>& Devices) {
    HKEY Key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &Key) !=
        ERROR_SUCCESS)
        return;
    for (DWORD Index = 0;; ++Index) {
        std::wstring Name(256, L'\0'), Value(64, L'\0');
        DWORD Name_Size = static_cast<DWORD>(Name.size());
        DWORD Value_Size = static_cast<DWORD>(Value.size() * sizeof(wchar_t)) - sizeof(wchar_t);
        DWORD Type = 0;
        const LONG Result = ::RegEnumValueW(Key, Index, Name.data(), &Name_Size, nullptr, &Type,
                                            reinterpret_cast<BYTE*>(Value.data()), &Value_Size);
        if (Result == ERROR_MORE_DATA) continue; // not a port name
        if (Result != ERROR_SUCCESS) break;
        if (Type != REG_SZ) continue;
        const std::string Port = narrow(Value);
        const bool Known = std::any_of(Devices.begin(), Devices.end(), [&](const TWinPortDevice& D) {
            return D.Present && D.Port_Name == Port;
        });
        if (!Known) {
            TWinPortDevice Entry;
            Entry.Port_Name = Port;
            Devices.push_back(std::move(Entry));
        }
    }
    ::RegCloseKey(Key);
}

class TInstalledDevices : public TWinDevices {
public:
    std::vector<TWinPortDevice> Port_Devices() const override {
        std::vector<TWinPortDevice> Devices;
        // The Ports class with the devices Windows remembers (their numbers stay reserved), then
        // the devices of other classes (modems, some USB CDC drivers) that offer a COM port, then
        // USB devices whose driver did not install and which therefore have no port yet.
        const TDeviceSet Ports(::SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, 0));
        add_devices(
            Ports.Get(), [](const TWinPortDevice&) { return true; }, Devices);
        const TDeviceSet Interfaces(::SetupDiGetClassDevsW(&Comport_Interface, nullptr, nullptr,
                                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
        add_devices(
            Interfaces.Get(), [](const TWinPortDevice&) { return true; }, Devices);
        const TDeviceSet Usb(
            ::SetupDiGetClassDevsW(nullptr, L"USB", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
        add_devices(
            Usb.Get(), [](const TWinPortDevice& D) { return D.Problem != 0; }, Devices);
        add_map_entries(Devices);
        return Devices;
    }

    std::int32_t Open_Error(const std::string& Port_Name) const override {
        const std::optional<int> Number = Port_Number(Port_Name);
        if (!Number) return ERROR_FILE_NOT_FOUND;
        const std::string Path = Windows_Port_Path(*Number);
        const HANDLE Port = ::CreateFileA(Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (Port == INVALID_HANDLE_VALUE) return static_cast<std::int32_t>(::GetLastError());
        ::CloseHandle(Port);
        return 0;
    }
};

} // namespace

std::unique_ptr<TWinDevices> Installed_Windows_Devices() {
    return std::make_unique<TInstalledDevices>();
}

std::unique_ptr<TWinDevices> Windows_Devices(const std::string& Root) {
    if (Root.empty() || Root == "/") return Installed_Windows_Devices();
    return Folder_Windows_Devices(Root);
}
