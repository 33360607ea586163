// Port faults on Linux: errno values of the failed open, and the holders of a busy port from
// /proc (the flock table first, then every process's open descriptors).

#include "port_fault.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Device numbers of the pseudo-terminals' slaves (/dev/pts/N is N in this major) and of /dev/ptmx.
constexpr unsigned Pty_Slave_Major = 136;
const dev_t Ptmx_Device = makedev(5, 2);

std::string process_name(std::int64_t Pid) {
    std::ifstream In("/proc/" + std::to_string(Pid) + "/comm");
    std::string Name;
    std::getline(In, Name);
    return Name;
}

// /proc/locks lines: "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF", device numbers in hex and
// the inode in decimal; a line with "->" is a waiter, not the holder.
std::int64_t flock_holder(const struct stat& Node) {
    std::ifstream In("/proc/locks");
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream Fields(Line);
        std::string Number, Kind, Mode, Access, Device;
        std::int64_t Pid = 0;
        if (!(Fields >> Number >> Kind) || Kind == "->") continue;
        if (!(Fields >> Mode >> Access >> Pid >> Device)) continue;
        unsigned Major = 0, Minor = 0;
        unsigned long long Inode = 0;
        if (std::sscanf(Device.c_str(), "%x:%x:%llu", &Major, &Minor, &Inode) != 3) continue;
        if (Major == major(Node.st_dev) && Minor == minor(Node.st_dev) && Inode == Node.st_ino)
            return Pid == ::getpid() ? 0 : Pid; // this program is no other program holding it
    }
    return 0;
}

// The pseudo-terminal whose master a descriptor of /dev/ptmx is, as its fdinfo names it.
std::optional<unsigned> master_index(const std::string& Fdinfo) {
    std::ifstream In(Fdinfo);
    for (std::string Line; std::getline(In, Line);) {
        unsigned Index = 0;
        if (std::sscanf(Line.c_str(), "tty-index: %u", &Index) == 1) return Index;
    }
    return std::nullopt;
}

// Every other process with the device open, in the order of their numbers, after those already in
// Holders. The program at the far end of a pseudo-terminal (it has the master open) may keep the
// terminal open as well, to hold the line up; it is the other end of the line, not another user of
// this one.
void descriptor_holders(const struct stat& Node, std::vector<std::int64_t>& Holders) {
    const bool Pty = major(Node.st_rdev) == Pty_Slave_Major;
    const unsigned Pty_Index = minor(Node.st_rdev);
    DIR* Processes = ::opendir("/proc");
    if (!Processes) return;
    const std::int64_t Self = ::getpid();
    std::vector<std::int64_t> Found;
    while (dirent* Entry = ::readdir(Processes)) {
        char* End = nullptr;
        const std::int64_t Pid = std::strtoll(Entry->d_name, &End, 10);
        if (Pid <= 0 || *End != '\0' || Pid == Self) continue;
        const std::string Fds = "/proc/" + std::string(Entry->d_name) + "/fd";
        DIR* Open = ::opendir(Fds.c_str());
        if (!Open) continue; // another user's process, or gone meanwhile
        bool Holds = false, Far_End = false;
        while (dirent* Fd = ::readdir(Open)) {
            struct stat Target {};
            if (Fd->d_name[0] == '.' || ::stat((Fds + "/" + Fd->d_name).c_str(), &Target) != 0 ||
                !S_ISCHR(Target.st_mode))
                continue;
            if (Target.st_rdev == Node.st_rdev)
                Holds = true;
            else if (Pty && Target.st_rdev == Ptmx_Device &&
                     master_index("/proc/" + std::string(Entry->d_name) + "/fdinfo/" + Fd->d_name) ==
                         Pty_Index)
                Far_End = true;
            if (Far_End || (Holds && !Pty)) break;
        }
        ::closedir(Open);
        if (Holds && !Far_End) Found.push_back(Pid);
    }
    ::closedir(Processes);
    std::sort(Found.begin(), Found.end());
    for (const std::int64_t Pid : Found)
        if (Holders.size() < Max_Port_Holders &&
            std::find(Holders.begin(), Holders.end(), Pid) == Holders.end())
            Holders.push_back(Pid);
}

} // namespace

TPortFault Port_Fault_Of(std::int32_t ErrorCode) {
    switch (ErrorCode) {
    case EBUSY: // TIOCEXCL, or our own lock held elsewhere (reported as EBUSY by the port)
        return TPortFault::pfInUse;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return TPortFault::pfNoDevice;
    case ENOTTY: // the port opened the path and found no terminal behind it
        return TPortFault::pfNotSerial;
    case EACCES:
    case EPERM:
        return TPortFault::pfAccessDenied;
    default:
        return TPortFault::pfOther;
    }
}

std::vector<TPortHolder> Port_Holders(const std::string& Device_Path) {
    struct stat Node {};
    if (::stat(Device_Path.c_str(), &Node) != 0 || !S_ISCHR(Node.st_mode)) return {};
    std::vector<std::int64_t> Pids;
    // This program's own lock is no other program's.
    if (const std::int64_t Locker = flock_holder(Node); Locker && Locker != ::getpid())
        Pids.push_back(Locker);
    descriptor_holders(Node, Pids);
    std::vector<TPortHolder> Holders;
    for (const std::int64_t Pid : Pids)
        Holders.push_back({Pid, process_name(Pid)});
    return Holders;
}
