// Port events on Windows: a hidden window on a thread of its own hears WM_DEVICECHANGE, both the
// port arrivals and removals that are broadcast to top-level windows (DBT_DEVTYP_PORT, with the
// port's name) and those of the COM port device interface it registered for. Each event is queued
// and a byte sent on a loopback socket pair, whose reading end is the descriptor the owner
// watches (a QSocketNotifier on Windows takes sockets, not other handles).

#include "port_list.h"
#include "port_monitor.h"

#include <winsock2.h>

#include <windows.h>

#include <dbt.h>
#include <initguid.h>
#include <setupapi.h>

#include <map>
#include <mutex>
#include <thread>

namespace {

// The COM port device interface (ntddser.h belongs to the driver kit, not to the SDK headers).
DEFINE_GUID(Monitor_Comport_Interface, 0x86E0D1E0, 0x8089, 0x11D0, 0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F,
            0x73);

constexpr wchar_t Window_Class[] = L"SW40815PortMonitor";

std::string narrow(const wchar_t* Wide) {
    const int Size = ::WideCharToMultiByte(CP_UTF8, 0, Wide, -1, nullptr, 0, nullptr, nullptr);
    if (Size <= 1) return {};
    std::string Text(static_cast<std::size_t>(Size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, Wide, -1, Text.data(), Size, nullptr, nullptr);
    Text.pop_back();
    return Text;
}

// The port name ("COM3") of a COM port interface that has just arrived; empty when it has none.
std::string interface_port_name(const wchar_t* Interface_Path) {
    HDEVINFO Set = ::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (Set == INVALID_HANDLE_VALUE) return {};
    std::string Name;
    SP_DEVICE_INTERFACE_DATA Interface{};
    Interface.cbSize = sizeof Interface;
    if (::SetupDiOpenDeviceInterfaceW(Set, Interface_Path, 0, &Interface)) {
        SP_DEVINFO_DATA Data{};
        Data.cbSize = sizeof Data;
        if (::SetupDiGetDeviceInterfaceDetailW(Set, &Interface, nullptr, 0, nullptr, &Data) ||
            ::GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            HKEY Key = ::SetupDiOpenDevRegKey(Set, &Data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
            if (Key != INVALID_HANDLE_VALUE) {
                wchar_t Value[64] = {};
                DWORD Size = sizeof Value - sizeof(wchar_t);
                DWORD Type = 0;
                if (::RegQueryValueExW(Key, L"PortName", nullptr, &Type, reinterpret_cast<BYTE*>(Value),
                                       &Size) == ERROR_SUCCESS &&
                    Type == REG_SZ)
                    Name = narrow(Value);
                ::RegCloseKey(Key);
            }
        }
    }
    ::SetupDiDestroyDeviceInfoList(Set);
    return Name;
}

// Two connected loopback sockets: the monitor's thread writes, the owner watches the other end.
bool socket_pair(SOCKET& Reader, SOCKET& Writer) {
    SOCKET Listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (Listener == INVALID_SOCKET) return false;
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    int Length = sizeof Address;
    bool Done = ::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
                ::listen(Listener, 1) == 0 &&
                ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length) == 0;
    Writer = Done ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : INVALID_SOCKET;
    Done = Writer != INVALID_SOCKET &&
           ::connect(Writer, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0;
    Reader = Done ? ::accept(Listener, nullptr, nullptr) : INVALID_SOCKET;
    ::closesocket(Listener);
    u_long Non_Blocking = 1;
    if (Reader != INVALID_SOCKET && ::ioctlsocket(Reader, FIONBIO, &Non_Blocking) == 0) return true;
    if (Reader != INVALID_SOCKET) ::closesocket(Reader);
    if (Writer != INVALID_SOCKET) ::closesocket(Writer);
    Reader = Writer = INVALID_SOCKET;
    return false;
}

} // namespace

struct TPortMonitor::TImpl {
    bool Winsock = false;
    SOCKET Reader = INVALID_SOCKET;
    SOCKET Writer = INVALID_SOCKET;
    std::thread Thread;
    HWND Window = nullptr; // written by the thread before it reports that it started
    std::mutex Lock;
    std::vector<TPortEvent> Events;
    // Interface paths of the ports that arrived, for the removal, which no longer has a port name.
    std::map<std::wstring, std::string> Interface_Ports;

    void Run(HANDLE Started);
    void Heard(WPARAM Change, const DEV_BROADCAST_HDR* Header);
    static LRESULT CALLBACK Window_Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L);
};

LRESULT CALLBACK TPortMonitor::TImpl::Window_Procedure(HWND Window, UINT Message, WPARAM W, LPARAM L) {
    if (Message == WM_NCCREATE)
        ::SetWindowLongPtrW(Window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams));
    auto* Self = reinterpret_cast<TImpl*>(::GetWindowLongPtrW(Window, GWLP_USERDATA));
    if (Message == WM_DEVICECHANGE && Self && L) {
        Self->Heard(W, reinterpret_cast<const DEV_BROADCAST_HDR*>(L));
        return TRUE;
    }
    if (Message == WM_CLOSE) {
        ::DestroyWindow(Window);
        return 0;
    }
    if (Message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(Window, Message, W, L);
}

void TPortMonitor::TImpl::Heard(WPARAM Change, const DEV_BROADCAST_HDR* Header) {
    if (Change != DBT_DEVICEARRIVAL && Change != DBT_DEVICEREMOVECOMPLETE) return;
    const bool Added = Change == DBT_DEVICEARRIVAL;
    TPortEvent Event{Added ? TPortEvent::TKind::pkAdded : TPortEvent::TKind::pkRemoved, {}, {}};
    if (Header->dbch_devicetype == DBT_DEVTYP_PORT) {
        Event.Tty = narrow(reinterpret_cast<const DEV_BROADCAST_PORT_W*>(Header)->dbcp_name);
    } else if (Header->dbch_devicetype == DBT_DEVTYP_DEVICEINTERFACE) {
        const std::wstring Path = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(Header)->dbcc_name;
        if (Added) {
            Event.Tty = interface_port_name(Path.c_str());
            if (!Event.Tty.empty()) Interface_Ports[Path] = Event.Tty;
        } else {
            const auto Known = Interface_Ports.find(Path);
            if (Known != Interface_Ports.end()) {
                Event.Tty = Known->second;
                Interface_Ports.erase(Known);
            }
        }
        if (Event.Tty.empty()) Event.Device = narrow(Path.c_str());
    } else {
        return;
    }
    if (!Event.Tty.empty()) {
        if (!Port_Number(Event.Tty)) return; // a printer port ("LPT1") is announced the same way
        Event.Device = "\\\\.\\" + Event.Tty;
    }
    {
        std::lock_guard<std::mutex> Guard(Lock);
        Events.push_back(std::move(Event));
    }
    const char Wake = 1;
    ::send(Writer, &Wake, 1, 0);
}

void TPortMonitor::TImpl::Run(HANDLE Started) {
    // A hidden top-level window, as message-only windows hear no broadcasts; where there is no
    // desktop to make one on (Wine without a display), a message-only window still hears the
    // device interface's events.
    HWND Own = ::CreateWindowExW(0, Window_Class, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                 ::GetModuleHandleW(nullptr), this);
    if (!Own)
        Own = ::CreateWindowExW(0, Window_Class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), this);
    HDEVNOTIFY Notify = nullptr;
    if (Own) {
        DEV_BROADCAST_DEVICEINTERFACE_W Filter{};
        Filter.dbcc_size = sizeof Filter;
        Filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        Filter.dbcc_classguid = Monitor_Comport_Interface;
        Notify = ::RegisterDeviceNotificationW(Own, &Filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
    Window = Own;
    ::SetEvent(Started);
    if (!Own) return;
    MSG Message;
    while (::GetMessageW(&Message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&Message);
        ::DispatchMessageW(&Message);
    }
    if (Notify) ::UnregisterDeviceNotification(Notify);
}

TPortMonitor::TPortMonitor() : F(std::make_unique<TImpl>()) {
    WSADATA Data;
    F->Winsock = ::WSAStartup(MAKEWORD(2, 2), &Data) == 0;
    if (!F->Winsock || !socket_pair(F->Reader, F->Writer)) return;
    WNDCLASSEXW Class{};
    Class.cbSize = sizeof Class;
    Class.lpfnWndProc = &TImpl::Window_Procedure;
    Class.hInstance = ::GetModuleHandleW(nullptr);
    Class.lpszClassName = Window_Class;
    // Every monitor of the process shares the class, which lives as long as the process.
    if (!::RegisterClassExW(&Class) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
    HANDLE Started = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!Started) return;
    F->Thread = std::thread([this, Started] { F->Run(Started); });
    ::WaitForSingleObject(Started, INFINITE);
    ::CloseHandle(Started);
}

TPortMonitor::~TPortMonitor() {
    if (F->Thread.joinable()) {
        if (F->Window) ::PostMessageW(F->Window, WM_CLOSE, 0, 0);
        F->Thread.join();
    }
    if (F->Reader != INVALID_SOCKET) ::closesocket(F->Reader);
    if (F->Writer != INVALID_SOCKET) ::closesocket(F->Writer);
    if (F->Winsock) ::WSACleanup();
}

int TPortMonitor::Descriptor() const {
    if (!F->Window || F->Reader == INVALID_SOCKET) return -1;
    return static_cast<int>(F->Reader);
}

std::vector<TPortEvent> TPortMonitor::Take_Events() {
    if (F->Reader == INVALID_SOCKET) return {};
    // The wake-up bytes first: an event queued after this still has its byte waiting.
    char Buffer[64];
    while (::recv(F->Reader, Buffer, sizeof Buffer, 0) > 0) {
    }
    std::vector<TPortEvent> Taken;
    std::lock_guard<std::mutex> Guard(F->Lock);
    Taken.swap(F->Events);
    return Taken;
}
