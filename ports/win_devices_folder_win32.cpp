// The serial port devices of a made-up Windows system, read from a folder (see win_devices.h).

#include "win_devices.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <windows.h>

namespace fs = std::filesystem;

namespace {

// Pairs a device with the open error its file names, which TWinPortDevice has no field for; 0 when
// the file has no open_error line.
struct TRecord {
    TWinPortDevice Device;
    std::int32_t Open_Error = 0;
};

// Reads one device file: each line splits at its first '=', so a value may itself hold '='. Lines
// without '=' and unknown names are skipped, and a later line overrides an earlier one of the same
// name. A file that cannot be read gives the defaults: present, with no problem and no fields.
TRecord read_record(const fs::path& File) {
    TRecord Record;
    TWinPortDevice& Device = Record.Device;
    std::ifstream In(File);
    for (std::string Line; std::getline(In, Line);) {
        // Drops a trailing carriage return so files with CRLF line ends give the same values.
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        const std::size_t Equals = Line.find('=');
        if (Equals == std::string::npos) continue;
        const std::string Name = Line.substr(0, Equals);
        const std::string Value = Line.substr(Equals + 1);
        // Numbers that do not parse become 0 ("problem=abc" gives 0), and any "present" value but
        // "0" counts as plugged in.
        if (Name == "instance_id")
            Device.Instance_Id = Value;
        else if (Name == "parent_id")
            Device.Parent_Id = Value;
        else if (Name == "friendly_name")
            Device.Friendly_Name = Value;
        else if (Name == "bus_description")
            Device.Bus_Description = Value;
        else if (Name == "service")
            Device.Service = Value;
        else if (Name == "mfg")
            Device.Maker = Value;
        else if (Name == "location")
            Device.Location = Value;
        else if (Name == "port_name")
            Device.Port_Name = Value;
        else if (Name == "problem")
            Device.Problem = std::strtoul(Value.c_str(), nullptr, 10);
        else if (Name == "present")
            Device.Present = Value != "0";
        else if (Name == "latency")
            Device.Latency_Ms = std::strtoul(Value.c_str(), nullptr, 10);
        else if (Name == "open_error")
            Record.Open_Error = static_cast<std::int32_t>(std::strtol(Value.c_str(), nullptr, 10));
    }
    return Record;
}

class TFolderDevices : public TWinDevices {
public:
    explicit TFolderDevices(std::string Root) : FRoot(std::move(Root)) {}

    std::vector<TWinPortDevice> Port_Devices() const override {
        std::vector<TWinPortDevice> Devices;
        // The folder is read again on every call, so edits between calls show; the order is the
        // directory's.
        for (TRecord& Record : records())
            Devices.push_back(std::move(Record.Device));
        return Devices;
    }

    // The error the port's record names; a port no record names is not there.
    std::int32_t Open_Error(const std::string& Port_Name) const override {
        // Only a present record matches, and the first in directory order wins; nothing is opened.
        for (const TRecord& Record : records())
            if (Record.Device.Present && Record.Device.Port_Name == Port_Name) return Record.Open_Error;
        return ERROR_FILE_NOT_FOUND;
    }

private:
    std::vector<TRecord> records() const {
        std::vector<TRecord> Records;
        std::error_code Ec;
        // A missing devices folder or an iteration error ends the walk with what was read so far;
        // entries that are not regular files are skipped.
        for (fs::directory_iterator It(fs::path(FRoot) / "devices", Ec), End; !Ec && It != End;
             It.increment(Ec))
            if (It->is_regular_file(Ec)) Records.push_back(read_record(It->path()));
        return Records;
    }

    std::string FRoot;
};

} // namespace

std::unique_ptr<TWinDevices> Folder_Windows_Devices(const std::string& Root) {
    return std::make_unique<TFolderDevices>(Root);
}
