// The device tree read from a folder laid out like the system's own: sys/ as sysfs shows it
// (class and bus entries are links into sys/devices, a device is a folder with a "uevent" file),
// run/udev/data/ as udev records its database, dev/ for the nodes and links.

#include "sys_devices.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// sysfs hands out at most a page per attribute; a bigger file is not an attribute.
constexpr std::streamsize Attribute_Limit = 4096;

// A missing or non-regular file gives nothing, but an empty file gives an empty string. Only the
// first 4096 bytes are read, and one trailing newline is dropped, so "1\n" reads as "1".
std::optional<std::string> read_small_file(const fs::path& Path) {
    std::error_code Ec;
    if (!fs::is_regular_file(Path, Ec)) return std::nullopt;
    std::ifstream In(Path, std::ios::binary);
    if (!In) return std::nullopt;
    std::string Text(Attribute_Limit, '\0');
    In.read(Text.data(), Attribute_Limit);
    Text.resize(static_cast<std::size_t>(In.gcount()));
    if (!Text.empty() && Text.back() == '\n') Text.pop_back();
    return Text;
}

// Only the last part of the link's target is returned: a "subsystem" link to "../../bus/usb" gives
// "usb". A missing link gives an empty string.
std::string link_name(const fs::path& Link) {
    std::error_code Ec;
    const fs::path Target = fs::read_symlink(Link, Ec);
    return Ec ? std::string() : Target.filename().string();
}

// "KEY=VALUE" lines.
std::map<std::string, std::string> key_values(const std::string& Text) {
    // Lines without '=' are skipped, and a repeated key keeps its last value. The split is at the
    // first '=', so values may contain '='.
    std::map<std::string, std::string> Values;
    std::size_t Start = 0;
    while (Start < Text.size()) {
        std::size_t End = Text.find('\n', Start);
        if (End == std::string::npos) End = Text.size();
        const std::string Line = Text.substr(Start, End - Start);
        const std::size_t Equal = Line.find('=');
        if (Equal != std::string::npos) Values[Line.substr(0, Equal)] = Line.substr(Equal + 1);
        Start = End + 1;
    }
    return Values;
}

// What udev recorded of one device: "E:KEY=VALUE" properties, "S:" links below /dev, "G:"
// tags.
struct TUdevRecord {
    std::map<std::string, std::string> Properties;
    std::vector<std::string> Links;
    std::vector<std::string> Tags;
};

// A missing record file reads as an empty record. Each line must start with a letter and a colon,
// and other letters are ignored.
TUdevRecord read_udev_record(const fs::path& Path) {
    TUdevRecord Record;
    std::ifstream In(Path);
    std::string Line;
    while (std::getline(In, Line)) {
        if (Line.size() < 2 || Line[1] != ':') continue;
        const std::string Value = Line.substr(2);
        switch (Line[0]) {
        case 'E': {
            const std::size_t Equal = Value.find('=');
            if (Equal != std::string::npos)
                Record.Properties[Value.substr(0, Equal)] = Value.substr(Equal + 1);
            break;
        }
        case 'S':
            Record.Links.push_back(Value);
            break;
        case 'G':
            Record.Tags.push_back(Value);
            break;
        default:
            break;
        }
    }
    return Record;
}

// Top itself yields ".", which makes this false; this is what stops Parent below sys/devices.
bool below(const fs::path& Path, const fs::path& Top) {
    const fs::path Relative = Path.lexically_relative(Top);
    return !Relative.empty() && Relative != "." && *Relative.begin() != "..";
}

class TFolderDevice : public TSysDevice {
public:
    // Builds the udev database file name. A character node with MAJOR=188 and MINOR=0 gives
    // "c188:0", a block node gives "b…", and a device without a node gives "+subsystem:sysname".
    // FEvent must be read before the name is built.
    TFolderDevice(fs::path Root, fs::path Dir) : FRoot(std::move(Root)), FDir(std::move(Dir)) {
        FEvent = key_values(read_small_file(FDir / "uevent").value_or(""));
        std::string Id;
        const auto Major = FEvent.find("MAJOR"), Minor = FEvent.find("MINOR");
        if (Major != FEvent.end() && Minor != FEvent.end())
            Id = (Subsystem() == "block" ? "b" : "c") + Major->second + ":" + Minor->second;
        else
            Id = "+" + Subsystem() + ":" + Sys_Name();
        FUdev = read_udev_record(FRoot / "run/udev/data" / Id);
    }

    std::string Sys_Name() const override { return FDir.filename().string(); }
    std::string Subsystem() const override { return link_name(FDir / "subsystem"); }
    std::string Dev_Type() const override { return event("DEVTYPE"); }
    std::string Driver() const override { return link_name(FDir / "driver"); }
    // DEVNAME in uevent is taken as relative to /dev, so "ttyUSB0" becomes Root/dev/ttyUSB0.
    std::string Dev_Node() const override {
        const std::string Name = event("DEVNAME");
        return Name.empty() ? Name : (FRoot / "dev" / Name).string();
    }
    std::optional<std::string> Attribute(const std::string& Name) const override {
        // A name containing ".." is refused, so reads stay within the device folder. Names with
        // '/' such as "power/control" still pass.
        if (Name.empty() || Name.find("..") != std::string::npos) return std::nullopt;
        return read_small_file(FDir / Name);
    }
    std::optional<std::string> Property(const std::string& Name) const override {
        // As libudev: udev's record over the kernel's own uevent keys.
        if (const auto It = FUdev.Properties.find(Name); It != FUdev.Properties.end()) return It->second;
        if (const auto It = FEvent.find(Name); It != FEvent.end()) return It->second;
        return std::nullopt;
    }
    bool Has_Tag(const std::string& Tag) const override {
        for (const std::string& T : FUdev.Tags)
            if (T == Tag) return true;
        return false;
    }
    // udev stores links relative to /dev, so "serial/by-id/x" becomes Root/dev/serial/by-id/x.
    std::vector<std::string> Links() const override {
        std::vector<std::string> Links;
        for (const std::string& Link : FUdev.Links)
            Links.push_back((FRoot / "dev" / Link).string());
        return Links;
    }
    // Folders without a uevent file are skipped on the way up. Each call builds a new object,
    // which rereads uevent and the udev record.
    std::unique_ptr<TSysDevice> Parent() const override {
        // As sysfs: the nearest folder above that is a device; nothing above sys/devices.
        const fs::path Top = FRoot / "sys" / "devices";
        std::error_code Ec;
        for (fs::path Dir = FDir.parent_path(); below(Dir, Top); Dir = Dir.parent_path())
            if (fs::is_regular_file(Dir / "uevent", Ec)) return std::make_unique<TFolderDevice>(FRoot, Dir);
        return nullptr;
    }

private:
    std::string event(const char* Key) const {
        const auto It = FEvent.find(Key);
        return It == FEvent.end() ? std::string() : It->second;
    }

    fs::path FRoot;
    fs::path FDir;
    std::map<std::string, std::string> FEvent;
    TUdevRecord FUdev;
};

class TFolderDevices : public TSysDevices {
public:
    explicit TFolderDevices(const std::string& Root) {
        std::error_code Ec;
        // Resolving links matters because Devices stores canonical folders, and below() compares
        // paths lexically. A Root that was not canonical would make every relative path start with
        // "..", and Parent would find nothing. If resolving fails, the lexical form is used.
        FRoot = fs::weakly_canonical(Root, Ec);
        if (Ec) FRoot = fs::path(Root).lexically_normal();
    }

    std::vector<std::unique_ptr<TSysDevice>> Devices(const std::string& Subsystem) const override {
        std::vector<std::unique_ptr<TSysDevice>> Found;
        for (const fs::path& Folder :
             {FRoot / "sys/class" / Subsystem, FRoot / "sys/bus" / Subsystem / "devices"}) {
            std::error_code Ec;
            // An error while listing one folder ends that folder's listing without failing the
            // call.
            for (fs::directory_iterator It(Folder, Ec), End; !Ec && It != End; It.increment(Ec)) {
                std::error_code Dir_Ec;
                const fs::path Dir = fs::canonical(It->path(), Dir_Ec);
                if (Dir_Ec || !fs::is_regular_file(Dir / "uevent", Dir_Ec)) continue;
                Found.push_back(std::make_unique<TFolderDevice>(FRoot, Dir));
            }
        }
        return Found;
    }

private:
    fs::path FRoot;
};

} // namespace

std::unique_ptr<TSysDevices> Folder_Devices(const std::string& Root) {
    return std::make_unique<TFolderDevices>(Root);
}

std::unique_ptr<TSysDevices> System_Devices(const std::string& Root) {
    // "//" or "/." also normalize to "/", so they too select libudev.
    if (Root.empty() || fs::path(Root).lexically_normal() == "/") return Udev_Devices();
    return Folder_Devices(Root);
}

std::string Under_Root(const std::string& Root, const std::string& Path) {
    if (Root.empty() || fs::path(Root).lexically_normal() == "/") return Path;
    // relative_path drops the leading slash so the join appends to Root rather than replacing it:
    // "/dev/ttyS0" under "/tmp/t" gives "/tmp/t/dev/ttyS0".
    return (fs::path(Root) / fs::path(Path).relative_path()).string();
}
