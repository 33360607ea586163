// The connection doctor on Linux. Everything it reads lies under the system root: the device
// nodes and their permissions, /etc/group, udev's rules and records, sysfs, /proc and the lock
// folders.

#include "low_latency_linux.h"
#include "port_doctor.h"
#include "port_fault.h"
#include "port_list.h"
#include "port_scan.h"
#include "serial_chips.h"
#include "sys_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;
using enum TFindingKind;

namespace {

// udev's rules folders, the one that overrides the others first.
constexpr const char* Rules_Folders[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                         "/lib/udev/rules.d"};

constexpr const char* Lock_Folders[] = {"/run/lock", "/var/lock"};

std::string read_line(const fs::path& Path) {
    std::ifstream In(Path);
    std::string Line;
    std::getline(In, Line);
    return Line;
}

struct TGroupBook {
    std::map<std::uint32_t, std::string> Names;
    std::map<std::string, std::vector<std::string>> Members;

    std::string Name(std::uint32_t Gid) const {
        const auto It = Names.find(Gid);
        return It == Names.end() ? std::to_string(Gid) : It->second;
    }
    bool Lists(const std::string& Group, const std::string& User) const {
        const auto It = Members.find(Group);
        return It != Members.end() &&
               std::find(It->second.begin(), It->second.end(), User) != It->second.end();
    }
};

TGroupBook read_groups(const std::string& Path) {
    TGroupBook Book;
    if (std::FILE* File = std::fopen(Path.c_str(), "re")) {
        while (const group* Entry = ::fgetgrent(File)) {
            Book.Names.emplace(Entry->gr_gid, Entry->gr_name);
            auto& Members = Book.Members[Entry->gr_name];
            for (char** Member = Entry->gr_mem; Member && *Member; ++Member)
                Members.emplace_back(*Member);
        }
        std::fclose(File);
    }
    return Book;
}

std::string user_name(const std::string& Passwd_Path, std::uint32_t Uid) {
    std::string Name = std::to_string(Uid);
    if (std::FILE* File = std::fopen(Passwd_Path.c_str(), "re")) {
        while (const passwd* Entry = ::fgetpwent(File))
            if (Entry->pw_uid == Uid) {
                Name = Entry->pw_name;
                break;
            }
        std::fclose(File);
    }
    return Name;
}

// One entry of the device's access list; without an extended ACL these are the mode's three.
struct TAclEntry {
    acl_tag_t Tag;
    std::uint32_t Id; // user or group, for ACL_USER and ACL_GROUP
    bool Read_Write;
};

std::vector<TAclEntry> access_list(const std::string& Path, const struct stat& Node) {
    std::vector<TAclEntry> Entries;
    if (acl_t Acl = ::acl_get_file(Path.c_str(), ACL_TYPE_ACCESS)) {
        acl_entry_t Entry;
        for (int Which = ACL_FIRST_ENTRY; ::acl_get_entry(Acl, Which, &Entry) == 1; Which = ACL_NEXT_ENTRY) {
            acl_tag_t Tag;
            acl_permset_t Perms;
            if (::acl_get_tag_type(Entry, &Tag) != 0 || ::acl_get_permset(Entry, &Perms) != 0) continue;
            std::uint32_t Id = 0;
            if (Tag == ACL_USER || Tag == ACL_GROUP) {
                void* Qualifier = ::acl_get_qualifier(Entry);
                if (!Qualifier) continue;
                Id = Tag == ACL_USER ? *static_cast<uid_t*>(Qualifier) : *static_cast<gid_t*>(Qualifier);
                ::acl_free(Qualifier);
            }
            Entries.push_back(
                {Tag, Id, ::acl_get_perm(Perms, ACL_READ) == 1 && ::acl_get_perm(Perms, ACL_WRITE) == 1});
        }
        ::acl_free(Acl);
    }
    if (!Entries.empty()) return Entries;
    // A file system without ACLs: the mode alone.
    return {{ACL_USER_OBJ, 0, (Node.st_mode & 0600) == 0600},
            {ACL_GROUP_OBJ, 0, (Node.st_mode & 060) == 060},
            {ACL_OTHER, 0, (Node.st_mode & 06) == 06}};
}

struct TAccess {
    bool May = false;
    std::vector<std::uint32_t> Granting_Groups; // groups whose members may read and write it
};

// POSIX access checking for reading and writing: the owner by the owner's entry, a named user by
// that entry, a member of a named or the owning group by those entries (any of them granting), and
// everyone else by the others' entry; the mask limits all but the owner's and the others'.
TAccess check_access(const std::vector<TAclEntry>& Entries, const struct stat& Node,
                     const TUserIdentity& User) {
    auto in_group = [&](std::uint32_t Gid) {
        return User.Gid == Gid || std::find(User.Groups.begin(), User.Groups.end(), Gid) != User.Groups.end();
    };
    bool Mask = true;
    for (const TAclEntry& E : Entries)
        if (E.Tag == ACL_MASK) Mask = E.Read_Write;
    TAccess Access;
    std::optional<bool> By_User, By_Other;
    bool Group_Matched = false, Group_Grants = false;
    for (const TAclEntry& E : Entries) {
        switch (E.Tag) {
        case ACL_USER_OBJ:
            if (User.Uid == Node.st_uid) By_User = E.Read_Write;
            break;
        case ACL_USER: // the owner's own entry goes before a named one
            if (User.Uid == E.Id && User.Uid != Node.st_uid) By_User = E.Read_Write && Mask;
            break;
        case ACL_GROUP_OBJ:
        case ACL_GROUP: {
            const std::uint32_t Gid = E.Tag == ACL_GROUP ? E.Id : Node.st_gid;
            const bool Grants = E.Read_Write && Mask;
            if (Grants) Access.Granting_Groups.push_back(Gid);
            if (in_group(Gid)) {
                Group_Matched = true;
                Group_Grants = Group_Grants || Grants;
            }
            break;
        }
        case ACL_OTHER:
            By_Other = E.Read_Write;
            break;
        default:
            break;
        }
    }
    if (By_User)
        Access.May = *By_User;
    else if (Group_Matched)
        Access.May = Group_Grants;
    else
        Access.May = By_Other.value_or(false);
    return Access;
}

std::string octal_mode(mode_t Mode) {
    char Text[8];
    std::snprintf(Text, sizeof Text, "%04o", static_cast<unsigned>(Mode & 07777));
    return Text;
}

struct TBrltty {
    std::string Rules;              // the rules file, as the system names it
    std::set<std::string> Chip_Ids; // claimed "vvvv:pppp" of serial-chip makers
};

std::string hex4(const std::string& Text) {
    if (Text.empty() || Text.size() > 4 ||
        !std::all_of(Text.begin(), Text.end(), [](unsigned char C) { return std::isxdigit(C); }))
        return {};
    std::string Lower(4 - Text.size(), '0');
    for (char C : Text)
        Lower += static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Lower;
}

// The text between Key=="…" on a rule line; empty when the line has no such match.
std::string match_value(const std::string& Line, const std::string& Key) {
    const std::size_t At = Line.find(Key + "==\"");
    if (At == std::string::npos) return {};
    const std::size_t Start = At + Key.size() + 3;
    const std::size_t End = Line.find('"', Start);
    return End == std::string::npos ? std::string() : Line.substr(Start, End - Start);
}

// The USB ids a rule line matches: ENV{PRODUCT}=="1a86/7523/*" (the kernel's PRODUCT, hex without
// leading zeros) or ATTRS{idVendor}=="1a86", ATTRS{idProduct}=="7523".
std::string claimed_id(const std::string& Line) {
    const std::string Product = match_value(Line, "ENV{PRODUCT}");
    if (!Product.empty()) {
        const std::size_t Slash = Product.find('/');
        const std::size_t Second = Product.find('/', Slash + 1);
        if (Slash == std::string::npos || Second == std::string::npos) return {};
        const std::string Vendor = hex4(Product.substr(0, Slash));
        const std::string Model = hex4(Product.substr(Slash + 1, Second - Slash - 1));
        return Vendor.empty() || Model.empty() ? std::string() : Vendor + ":" + Model;
    }
    for (const char* Scope : {"ATTRS", "ATTR", "SYSFS"}) {
        const std::string Vendor = hex4(match_value(Line, std::string(Scope) + "{idVendor}"));
        const std::string Model = hex4(match_value(Line, std::string(Scope) + "{idProduct}"));
        if (!Vendor.empty() && !Model.empty()) return Vendor + ":" + Model;
    }
    return {};
}

// A braille display may be built on a serial chip, so brltty's rules list some of their ids; an
// adapter with such a chip is then taken from its serial driver as soon as it is plugged in.
bool chip_vendor(const std::string& Id) {
    return Serial_Chip_Maker(std::string_view(Id).substr(0, 4)).has_value();
}

// brltty's rules files as udev reads them: a file of the same name in a folder that comes first
// replaces the others, and an empty one or a link to /dev/null switches them off.
TBrltty read_brltty(const std::string& Root) {
    std::map<std::string, std::string> Chosen; // file name -> its path as the system names it
    for (const char* Folder : Rules_Folders) {
        std::error_code Ec;
        for (fs::directory_iterator It(Under_Root(Root, Folder), Ec), End; !Ec && It != End;
             It.increment(Ec)) {
            const std::string Name = It->path().filename().string();
            if (Name.find("brltty") != std::string::npos && It->path().extension() == ".rules")
                Chosen.emplace(Name, std::string(Folder) + "/" + Name);
        }
    }
    TBrltty Brltty;
    for (const auto& [Name, Path] : Chosen) {
        std::ifstream In(Under_Root(Root, Path));
        bool Claims = false;
        for (std::string Line; std::getline(In, Line);) {
            const std::size_t First = Line.find_first_not_of(" \t");
            if (First == std::string::npos || Line[First] == '#') continue;
            const std::string Id = claimed_id(Line);
            if (!Id.empty() && chip_vendor(Id)) {
                Brltty.Chip_Ids.insert(Id);
                Claims = true;
            }
        }
        if (Claims && Brltty.Rules.empty()) Brltty.Rules = Path;
    }
    return Brltty;
}

std::string process_name(const std::string& Root, long Pid) {
    return read_line(Under_Root(Root, "/proc/" + std::to_string(Pid) + "/comm"));
}

long find_process(const std::string& Root, const std::string& Name) {
    std::error_code Ec;
    for (fs::directory_iterator It(Under_Root(Root, "/proc"), Ec), End; !Ec && It != End; It.increment(Ec)) {
        const std::string Entry = It->path().filename().string();
        char* Rest = nullptr;
        const long Pid = std::strtol(Entry.c_str(), &Rest, 10);
        if (Pid > 0 && *Rest == '\0' && read_line(It->path() / "comm") == Name) return Pid;
    }
    return 0;
}

struct TLock {
    std::string Path; // as the system names it
    long Pid = 0;
};

// UUCP lock files (LCK..ttyUSB0), which older serial programs leave for each other: the holder's
// process number in ten characters of text, or as a binary integer of four bytes.
std::optional<TLock> lock_file(const std::string& Root, const std::string& Tty) {
    std::set<std::string> Seen;
    for (const char* Folder : Lock_Folders) {
        const std::string Path = std::string(Folder) + "/LCK.." + Tty;
        const std::string File = Under_Root(Root, Path);
        std::error_code Ec;
        const std::string Canonical = fs::weakly_canonical(File, Ec).string();
        if (!fs::is_regular_file(File, Ec) || !Seen.insert(Canonical).second) continue;
        std::ifstream In(File, std::ios::binary);
        char Bytes[16] = {};
        In.read(Bytes, sizeof Bytes - 1);
        const auto Size = In.gcount();
        long Pid = std::strtol(Bytes, nullptr, 10);
        if (Pid <= 0 && Size == 4) {
            std::int32_t Binary = 0;
            std::copy(Bytes, Bytes + 4, reinterpret_cast<char*>(&Binary));
            Pid = Binary;
        }
        return TLock{Path, Pid};
    }
    return std::nullopt;
}

struct TSystem {
    std::string Root;
    TUserIdentity User;
    TGroupBook Groups;
    std::string Passwd;
    long Modem_Manager = 0;
    std::string Ports_Dir;
    std::vector<std::unique_ptr<TSysDevice>> Ttys;
    bool Opened = false; // this program has the port open
};

const TSysDevice* tty_device(const TSystem& System, const std::string& Name) {
    for (const auto& Tty : System.Ttys)
        if (Tty->Sys_Name() == Name) return Tty.get();
    return nullptr;
}

// A property set on the device or on any device above it (udev rules set it on either).
bool flagged(const TSysDevice& Device, const std::string& Property) {
    if (Device.Property(Property).value_or("") == "1") return true;
    for (auto Up = Device.Parent(); Up; Up = Up->Parent())
        if (Up->Property(Property).value_or("") == "1") return true;
    return false;
}

void examine_access(const TSystem& System, const std::string& Device, const TSysDevice* Tty,
                    std::vector<TFinding>& Out, const std::string& Port) {
    const TUserIdentity& User = System.User;
    if (User.Uid == 0) {
        Out.push_back({fkAccessRoot, Port, {Device}});
        return;
    }
    struct stat Node {};
    if (::stat(Device.c_str(), &Node) != 0) return;
    const TAccess Access = check_access(access_list(Device, Node), Node, User);
    if (Access.May) {
        Out.push_back({fkAccessOk, Port, {Device, User.Name}});
        return;
    }
    if (!Access.Granting_Groups.empty()) {
        const std::string Group = System.Groups.Name(Access.Granting_Groups.front());
        if (System.Groups.Lists(Group, User.Name))
            Out.push_back({fkAccessRelogin, Port, {Device, User.Name, Group}});
        else
            Out.push_back({fkAccessGroup,
                           Port,
                           {Device, User.Name, Group, "sudo usermod -aG " + Group + " " + User.Name}});
        return;
    }
    if (Tty && Tty->Has_Tag("uaccess")) {
        Out.push_back({fkAccessSeat, Port, {Device, User.Name}});
        return;
    }
    Out.push_back({fkAccessNobody,
                   Port,
                   {Device, User.Name, user_name(System.Passwd, Node.st_uid), System.Groups.Name(Node.st_gid),
                    octal_mode(Node.st_mode)}});
}

void examine_holder(const TSystem& System, const std::string& Device, std::vector<TFinding>& Out,
                    const std::string& Port) {
    if (const auto Lock = lock_file(System.Root, fs::path(Device).filename().string())) {
        std::error_code Ec;
        const bool Alive =
            Lock->Pid > 0 && fs::exists(Under_Root(System.Root, "/proc/" + std::to_string(Lock->Pid)), Ec);
        if (Alive && Lock->Pid != ::getpid()) {
            const std::string Pid = std::to_string(Lock->Pid), Name = process_name(System.Root, Lock->Pid);
            if (System.Opened)
                Out.push_back({fkHeldOpenToo, Port, {Device, Pid, Name}});
            else
                Out.push_back({fkHeldLocked, Port, {Device, Pid, Name, Lock->Path}});
            return;
        }
        if (!Alive)
            Out.push_back(
                {fkStaleLock, Port, {Device, Lock->Path, Lock->Pid > 0 ? std::to_string(Lock->Pid) : ""}});
    }
    const std::vector<TPortHolder> Holders = Port_Holders(Device);
    for (const TPortHolder& Holder : Holders)
        Out.push_back({System.Opened ? fkHeldOpenToo : fkHeldOpen,
                       Port,
                       {Device, std::to_string(Holder.Pid), Holder.Name}});
    if (Holders.empty()) Out.push_back({fkNotHeld, Port, {Device}});
}

// Asks the driver for low latency as the serial port does when it opens, reads the timer the
// driver then uses, and gives the setting back. Only on a port that nobody holds; the lock keeps
// this program's own ports away meanwhile. Empty when the port could not be had after all.
std::optional<bool> low_latency_taken(const std::string& Device, const std::string& Attribute) {
    const int Fd = ::open(Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) return std::nullopt;
    std::optional<bool> Taken;
    if (::flock(Fd, LOCK_EX | LOCK_NB) == 0) {
        const TLow_Latency Asked = Ask_Low_Latency(Fd);
        Taken = Asked != TLow_Latency::llRefused && read_line(Attribute) == "1";
        if (Asked == TLow_Latency::llTaken) Give_Back_Low_Latency(Fd);
    }
    ::close(Fd);
    return Taken;
}

// Whether Device is a terminal, which is what the serial port takes for a serial device: a
// character device of one of the kernel's terminal drivers (a serial port, a pseudo-terminal).
// Found without opening it, which would raise a real port's modem lines.
bool terminal_device(const std::string& Device) {
    struct stat Node {};
    if (::stat(Device.c_str(), &Node) != 0 || !S_ISCHR(Node.st_mode)) return false;
    // "pty_slave  /dev/pts  136 0-1048575 pty:slave": driver, node, major, minor or minor range, type
    std::ifstream In("/proc/tty/drivers");
    for (std::string Line; std::getline(In, Line);) {
        char Name[64], Path[256];
        unsigned Major = 0, First = 0, Last = 0;
        const int Got = std::sscanf(Line.c_str(), "%63s %255s %u %u-%u", Name, Path, &Major, &First, &Last);
        if (Got < 4) continue;
        if (Got == 4) Last = First;
        if (major(Node.st_rdev) == Major && minor(Node.st_rdev) >= First && minor(Node.st_rdev) <= Last)
            return true;
    }
    return false;
}

std::string canonical_or_same(const std::string& Path) {
    std::error_code Ec;
    const fs::path Canonical = fs::weakly_canonical(Path, Ec);
    return Ec ? Path : Canonical.string();
}

void examine_port(const TSystem& System, const TPortEntry& Entry, std::vector<TFinding>& Out) {
    const std::string Device = canonical_or_same(Entry.Path);
    std::error_code Ec;
    if (!fs::exists(Device, Ec)) {
        Out.push_back({fkDeviceMissing, Entry.Name, {Entry.Name, Entry.Path}});
        return;
    }
    const TAdapter& Adapter = Entry.Adapter;
    const TSysDevice* Tty = Adapter.Tty.empty() ? nullptr : tty_device(System, Adapter.Tty);
    // The serial port refuses anything else, so nothing else about it matters. A made-up system's
    // nodes are plain files standing for devices: only a real node says what it is.
    if (!Tty && System.Root == "/" && !terminal_device(Device)) {
        Out.push_back({fkNotSerial, Entry.Name, {Entry.Name, Device}});
        return;
    }
    const std::size_t Access_At = Out.size();
    examine_access(System, Device, Tty, Out, Entry.Name);
    const bool May_Open =
        Out.size() > Access_At && (Out.back().Kind == fkAccessOk || Out.back().Kind == fkAccessRoot);

    if (Tty && System.Modem_Manager) {
        if (flagged(*Tty, "ID_MM_DEVICE_IGNORE") || flagged(*Tty, "ID_MM_PORT_IGNORE"))
            Out.push_back({fkModemManagerIgnores, Entry.Name, {Device}});
        else
            Out.push_back({fkModemManagerProbes, Entry.Name, {Device, std::to_string(System.Modem_Manager)}});
    }

    examine_holder(System, Device, Out, Entry.Name);
    // A port this program has open is not free for the latency request either.
    const bool Free = Out.back().Kind == fkNotHeld && !System.Opened;

    if (Tty)
        if (const auto Port_Device = Tty->Parent())
            if (const auto Latency = Port_Device->Attribute("latency_timer")) {
                const std::string Attribute = "/sys/class/tty/" + Adapter.Tty + "/device/latency_timer";
                std::optional<bool> Taken;
                if (*Latency != "1" && System.Root == "/" && May_Open && Free)
                    Taken = low_latency_taken(Device, Attribute);
                if (*Latency == "1")
                    Out.push_back({fkLatencyLow, Entry.Name, {Device, *Latency}});
                else if (!Taken)
                    Out.push_back({fkLatencyHigh, Entry.Name, {Device, *Latency, Attribute}});
                else if (*Taken)
                    Out.push_back({fkLatencyAsked, Entry.Name, {Device, *Latency}});
                else
                    Out.push_back({fkLatencyRefused, Entry.Name, {Device, *Latency, Attribute}});
            }

    if (Adapter.Vendor_Id.empty()) return; // a port that is not USB keeps its name
    const std::string Entry_Path = (fs::path(System.Ports_Dir) / Entry.Name).string();
    const bool Stable = Entry.Path.find("/dev/serial/by-") != std::string::npos;
    const std::string Link = !Adapter.By_Id.empty() ? Adapter.By_Id : Adapter.By_Path;
    if (Entry.Pinned && Stable)
        Out.push_back({fkPinned, Entry.Name, {Device, Entry.Path, Entry_Path}});
    else if (!Link.empty())
        Out.push_back({fkStablePath, Entry.Name, {Device, Link, Entry_Path}});
    else
        Out.push_back({fkNoStablePath, Entry.Name, {Device}});
}

// The USB device that a tty hangs below; empty when none.
std::string usb_device_of(const TSysDevice& Tty) {
    for (auto Up = Tty.Parent(); Up; Up = Up->Parent())
        if (Up->Subsystem() == "usb" && Up->Dev_Type() == "usb_device") return Up->Sys_Name();
    return {};
}

void examine_brltty(const TSystem& System, const TSysDevices& Devices, std::vector<TFinding>& Out) {
    const TBrltty Brltty = read_brltty(System.Root);
    if (Brltty.Chip_Ids.empty()) {
        Out.push_back({fkBrlttyNone, "", {}});
        return;
    }
    std::string Ids;
    for (const std::string& Id : Brltty.Chip_Ids)
        Ids += (Ids.empty() ? "" : ", ") + Id;
    Out.push_back({fkBrlttyRules, "", {Brltty.Rules, Ids}});

    std::set<std::string> With_Port;
    for (const auto& Tty : System.Ttys)
        With_Port.insert(usb_device_of(*Tty));
    for (const auto& Usb : Devices.Devices("usb")) {
        if (Usb->Dev_Type() != "usb_device" || With_Port.count(Usb->Sys_Name())) continue;
        const std::string Id =
            Usb->Attribute("idVendor").value_or("") + ":" + Usb->Attribute("idProduct").value_or("");
        if (Brltty.Chip_Ids.count(Id))
            Out.push_back({fkBrlttyTook, "", {Id, Usb->Attribute("product").value_or(""), Brltty.Rules}});
    }
}

// The port the scope names, as the port list sees it; empty when the name means nothing.
std::optional<TPortEntry> named_port(TPortList& List, const std::string& Port) {
    const std::optional<std::string> Path = List.Path_Of(Port);
    if (!Path) return std::nullopt;
    const std::string Device = canonical_or_same(*Path);
    for (TPortEntry& Entry : List.List())
        if (Entry.Path == *Path || canonical_or_same(Entry.Path) == Device) {
            if (Port_Number(Port)) return std::move(Entry);
            Entry.Name = Port;
            return std::move(Entry);
        }
    // A pinned port whose device is missing, or a path outside the list.
    const std::optional<int> Number = Port_Number(Port);
    return TPortEntry{
        Number.value_or(0), Number ? "COM" + std::to_string(*Number) : Port, *Path, {}, Number.has_value()};
}

} // namespace

TUserIdentity Current_User() {
    TUserIdentity User;
    User.Uid = ::getuid();
    User.Gid = ::getgid();
    const int Count = ::getgroups(0, nullptr);
    if (Count > 0) {
        std::vector<gid_t> Groups(static_cast<std::size_t>(Count));
        const int Got = ::getgroups(Count, Groups.data());
        if (Got > 0) User.Groups.assign(Groups.begin(), Groups.begin() + Got);
    }
    std::vector<char> Buffer(16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (::getpwuid_r(User.Uid, &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found)
        User.Name = Found->pw_name;
    else
        User.Name = std::to_string(User.Uid);
    return User;
}

std::vector<TFinding> Examine_Ports(const TDoctorScope& Scope) {
    TSystem System;
    System.Root = Scope.System_Root;
    System.User = Scope.User ? *Scope.User : Current_User();
    System.Groups = read_groups(Under_Root(System.Root, "/etc/group"));
    System.Passwd = Under_Root(System.Root, "/etc/passwd");
    System.Modem_Manager = find_process(System.Root, "ModemManager");
    System.Ports_Dir = Scope.Ports_Dir;
    System.Opened = Scope.Opened;
    const std::unique_ptr<TSysDevices> Devices = System_Devices(System.Root);
    System.Ttys = Devices->Devices("tty");

    std::vector<TFinding> Findings;
    examine_brltty(System, *Devices, Findings);
    if (!System.Modem_Manager) Findings.push_back({fkModemManagerOff, "", {}});

    TPortList List(Scope.Ports_Dir, System.Root);
    std::vector<TPortEntry> Ports;
    if (Scope.Port.empty()) {
        Ports = List.List();
        if (Ports.empty()) Findings.push_back({fkNoPorts, "", {}});
    } else if (auto Entry = named_port(List, Scope.Port)) {
        Ports.push_back(std::move(*Entry));
    } else {
        Findings.push_back({fkPortUnknown, Scope.Port, {Scope.Port}});
    }
    for (const TPortEntry& Entry : Ports)
        examine_port(System, Entry, Findings);
    return Findings;
}
