// Serial port names on Windows: COMn is the device \\.\COMn itself, so the number needs no
// mapping; the ports present are those the system's device records name (win_devices.h).

#include "port_list.h"
#include "win_devices.h"

#include <filesystem>

#include <windows.h>

namespace {

// The highest number Windows gives a COM port.
constexpr int Highest_Port = 256;

} // namespace

TPortList::TPortList(std::string Ports_Dir, std::string System_Root)
    : FPorts_Dir(std::move(Ports_Dir)), FSystem_Root(std::move(System_Root)) {}

// Windows keeps each adapter's number itself; nothing needs remembering here.
std::vector<TPortEntry> TPortList::numbered(bool) {
    return Windows_Ports(Windows_Devices(FSystem_Root)->Port_Devices());
}

std::vector<TPortEntry> TPortList::List() {
    return numbered(true);
}

std::optional<std::string> TPortList::Path_Of(const std::string& Port) {
    if (Port.find_first_of("\\/") != std::string::npos) return Port;
    std::optional<int> Number = Port_Number(Port);
    if (!Number || *Number > Highest_Port) return std::nullopt;
    return Windows_Port_Path(*Number);
}

std::string Program_Folder() {
    std::wstring Path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD Size = ::GetModuleFileNameW(nullptr, Path.data(), static_cast<DWORD>(Path.size()));
        if (Size == 0) return std::filesystem::current_path().string();
        if (Size < Path.size()) {
            Path.resize(Size);
            break;
        }
        Path.resize(Path.size() * 2);
    }
    return std::filesystem::path(Path).parent_path().string();
}
