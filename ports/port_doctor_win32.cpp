// The connection doctor on Windows. It reads the device records that list the ports (a driver
// that did not install, a device problem code, the FTDI latency timer, the serial number that
// Windows keys the port's number by); whether another program holds a port only an open tells, so
// it opens the one port asked about, and never one of a whole list.

#include "port_doctor.h"
#include "port_fault.h"
#include "port_list.h"
#include "serial_chips.h"
#include "win_devices.h"

#include <algorithm>
#include <cctype>

using enum TFindingKind;

namespace {

std::string lower(std::string Text) {
    for (char& C : Text)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Text;
}

// What Windows calls the device, best name first.
std::string device_name(const TWinPortDevice& Device) {
    if (!Device.Friendly_Name.empty()) return Device.Friendly_Name;
    if (!Device.Bus_Description.empty()) return Device.Bus_Description;
    return Device.Instance_Id;
}

// A device that is there but does not work: its driver is missing or reports a problem.
void examine_driver(const TWinPortDevice& Device, const std::string& Port, std::vector<TFinding>& Out) {
    const TAdapter Adapter = Read_Adapter(Device);
    const std::string Usb_Id =
        Adapter.Vendor_Id.empty() ? std::string() : lower(Adapter.Vendor_Id + ":" + Adapter.Product_Id);
    // 28: the drivers for this device are not installed; 1: it is not configured (no driver chosen).
    const bool Not_Installed = Device.Problem == 28 || Device.Problem == 1;
    const auto Chip = Serial_Chip_Maker(Adapter.Vendor_Id);
    if (Not_Installed && Chip)
        Out.push_back(
            {fkDriverMissing,
             Port,
             {device_name(Device), Usb_Id, std::string(Chip->Maker), std::string(Chip->Driver_Site)}});
    else
        Out.push_back({fkDriverProblem,
                       Port,
                       {device_name(Device), Usb_Id.empty() ? Device.Instance_Id : Usb_Id,
                        std::to_string(Device.Problem)}});
}

bool ftdi(const TWinPortDevice& Device, const TAdapter& Adapter) {
    return lower(Device.Service) == "ftdibus" || lower(Adapter.Vendor_Id) == "0403";
}

void examine_port(const TDoctorScope& Scope, const TWinDevices& Source, const TPortEntry& Entry,
                  const TWinPortDevice* Device, bool Ask_Open, std::vector<TFinding>& Out) {
    const std::string& Port = Entry.Name;
    if (Device && Device->Problem != 0) return examine_driver(*Device, Port, Out);

    // Windows opens a COM port for one program at a time: another program holding it makes the
    // open fail. This program's own open of the port asked about says as much.
    std::optional<std::int32_t> Error;
    if (Ask_Open && !Scope.Opened) Error = Scope.Open_Error ? Scope.Open_Error : Source.Open_Error(Port);
    if (Error) {
        const TPortFault Fault = Port_Fault_Of(*Error);
        if (*Error == 0)
            Out.push_back({fkNotHeld, Port, {Port}});
        else if (Fault == TPortFault::pfInUse)
            Out.push_back({fkHeldUnnamed, Port, {Port, std::to_string(*Error)}});
        else if (Fault == TPortFault::pfNoDevice)
            return Out.push_back(
                {fkAdapterGone,
                 Port,
                 {Port, Device && !device_name(*Device).empty() ? device_name(*Device) : Entry.Path}});
    }

    const TAdapter& Adapter = Entry.Adapter;
    if (Device && Device->Latency_Ms && ftdi(*Device, Adapter)) {
        const std::string Ms = std::to_string(*Device->Latency_Ms);
        if (*Device->Latency_Ms <= 1)
            Out.push_back({fkLatencyLow, Port, {Port, Ms}});
        else
            Out.push_back({fkLatencyTimer, Port, {Port, Ms, device_name(*Device)}});
    }

    if (Adapter.Vendor_Id.empty()) return; // a port that is not USB keeps its number anyway
    if (!Adapter.Serial.empty())
        Out.push_back({fkSerialKey, Port, {Port, Adapter.Serial}});
    else
        Out.push_back({fkNoSerialKey, Port, {Port}});
}

// The COM port that Port names: "COM3" in any case, or its device path \\.\COM3.
std::optional<int> named_number(const std::string& Port) {
    static const std::string Device_Prefix = "\\\\.\\";
    if (Port.compare(0, Device_Prefix.size(), Device_Prefix) == 0)
        return Port_Number(Port.substr(Device_Prefix.size()));
    return Port_Number(Port);
}

} // namespace

TUserIdentity Current_User() {
    return {};
}

std::vector<TFinding> Examine_Ports(const TDoctorScope& Scope) {
    const std::unique_ptr<TWinDevices> Source = Windows_Devices(Scope.System_Root);
    const std::vector<TWinPortDevice> Devices = Source->Port_Devices();
    const std::vector<TPortEntry> Ports = Windows_Ports(Devices);
    const auto record_of = [&](const std::string& Port, bool Present) -> const TWinPortDevice* {
        const std::optional<int> Number = Port_Number(Port);
        const TWinPortDevice* Found = nullptr;
        for (const TWinPortDevice& Device : Devices)
            if (Device.Present == Present && Port_Number(Device.Port_Name) == Number &&
                (!Found || Found->Instance_Id.empty()))
                Found = &Device;
        return Found;
    };

    std::vector<TFinding> Findings;
    // Devices whose driver never gave them a port.
    for (const TWinPortDevice& Device : Devices)
        if (Device.Present && Device.Problem != 0 && !Port_Number(Device.Port_Name))
            examine_driver(Device, "", Findings);

    if (Scope.Port.empty()) {
        if (Ports.empty()) Findings.push_back({fkNoComPorts, "", {}});
        for (const TPortEntry& Entry : Ports)
            examine_port(Scope, *Source, Entry, record_of(Entry.Name, true), false, Findings);
        return Findings;
    }
    const std::optional<int> Number = named_number(Scope.Port);
    const std::string Name = Number ? "COM" + std::to_string(*Number) : Scope.Port;
    const auto Listed = std::find_if(Ports.begin(), Ports.end(), [&](const TPortEntry& Entry) {
        return Number && Entry.Number == *Number;
    });
    if (Listed != Ports.end())
        examine_port(Scope, *Source, *Listed, record_of(Name, true), true, Findings);
    else if (const TWinPortDevice* Gone = Number ? record_of(Name, false) : nullptr)
        Findings.push_back({fkAdapterGone, Name, {Name, device_name(*Gone)}});
    else
        Findings.push_back({fkPortUnknown, Name, {Name}});
    return Findings;
}
