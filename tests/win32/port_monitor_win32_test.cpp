// The port monitor on Windows: it starts and stops cleanly, and a port's arrival or removal that
// is broadcast to the system's windows reaches its owner through the descriptor. (Plugging a real
// adapter needs a real Windows.)

#include "port_monitor.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <dbt.h>

#include <cstddef>
#include <cwchar>
#include <iterator>
#include <set>
#include <utility>

namespace {

// True when the descriptor has input within Wait_ms.
bool readable(int Descriptor, int Wait_ms) {
    WSAPOLLFD Poll{};
    Poll.fd = static_cast<SOCKET>(Descriptor);
    Poll.events = POLLRDNORM;
    return ::WSAPoll(&Poll, 1, Wait_ms) == 1 && (Poll.revents & POLLRDNORM);
}

// What a serial port's class installer sends when Windows gives a device its port name.
struct TPortMessage {
    DEV_BROADCAST_PORT_W Header;
    wchar_t Room[16];
};

TPortMessage port_message(const wchar_t* Port) {
    TPortMessage Message{};
    Message.Header.dbcp_size = sizeof Message;
    Message.Header.dbcp_devicetype = DBT_DEVTYP_PORT;
    std::wcsncpy(reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(&Message) +
                                            offsetof(DEV_BROADCAST_PORT_W, dbcp_name)),
                 Port, 16);
    return Message;
}

void send_to(HWND Window, const wchar_t* Port, bool Arrival) {
    TPortMessage Message = port_message(Port);
    DWORD_PTR Result = 0;
    ::SendMessageTimeoutW(Window, WM_DEVICECHANGE, Arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                          reinterpret_cast<LPARAM>(&Message), SMTO_ABORTIFHUNG, 60'000, &Result);
}

// To every top-level window, as Windows announces a port.
void broadcast(const wchar_t* Port, bool Arrival) {
    send_to(HWND_BROADCAST, Port, Arrival);
}

// To the monitors' own windows, top-level or message-only, found by their class (each once: a
// search from the desktop may also find the message-only ones).
std::set<HWND> monitor_windows() {
    std::set<HWND> Windows;
    for (HWND Parent : {HWND(nullptr), HWND_MESSAGE})
        for (HWND Window = nullptr;
             (Window = ::FindWindowExW(Parent, Window, L"SW40815PortMonitor", nullptr));)
            Windows.insert(Window);
    return Windows;
}

void send_to_monitors(const wchar_t* Port, bool Arrival) {
    for (HWND Window : monitor_windows())
        send_to(Window, Port, Arrival);
}

bool is_socket(int Descriptor) {
    int Type = 0;
    int Size = sizeof Type;
    return ::getsockopt(static_cast<SOCKET>(Descriptor), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&Type),
                        &Size) == 0;
}

// Wine without a display makes no top-level windows, and then there is nothing to broadcast to.
bool desktop_windows() {
    HWND Probe =
        ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (Probe) ::DestroyWindow(Probe);
    return Probe != nullptr;
}

std::vector<TPortEvent> events_after_wake(TPortMonitor& Monitor) {
    EXPECT_TRUE(readable(Monitor.Descriptor(), 60'000));
    return Monitor.Take_Events();
}

// Each monitor has its window (and thread) and its socket while it lives, and none after.
TEST(PortMonitorWin32, StartsQuietAndStopsWithoutLeavingAnything) {
    WSADATA Data;
    ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &Data), 0); // to ask about sockets after the monitor's end
    for (int Round = 0; Round < 10; ++Round) {
        int Descriptor = -1;
        {
            TPortMonitor Monitor;
            Descriptor = Monitor.Descriptor();
            ASSERT_GE(Descriptor, 0);
            EXPECT_TRUE(is_socket(Descriptor));
            EXPECT_EQ(monitor_windows().size(), 1u);
            EXPECT_FALSE(readable(Descriptor, 0));
            EXPECT_TRUE(Monitor.Take_Events().empty());
        }
        EXPECT_FALSE(is_socket(Descriptor));
        EXPECT_TRUE(monitor_windows().empty());
    }
    ::WSACleanup();
}

void hears_ports_arrive_and_go(void (*Deliver)(const wchar_t*, bool)) {
    TPortMonitor First, Second;
    ASSERT_GE(First.Descriptor(), 0);
    ASSERT_GE(Second.Descriptor(), 0);
    const struct {
        const wchar_t* Port;
        bool Arrival;
        TPortEvent::TKind Kind;
        const char* Tty;
        const char* Device;
    } Cases[] = {
        {L"COM7", true, TPortEvent::TKind::pkAdded, "COM7", "\\\\.\\COM7"},
        {L"COM12", false, TPortEvent::TKind::pkRemoved, "COM12", "\\\\.\\COM12"},
    };
    for (const auto& Case : Cases) {
        Deliver(L"LPT1", Case.Arrival); // not a serial port: not told
        Deliver(Case.Port, Case.Arrival);
        for (TPortMonitor* Monitor : {&First, &Second}) {
            const std::vector<TPortEvent> Events = events_after_wake(*Monitor);
            ASSERT_EQ(Events.size(), 1u) << Case.Tty;
            EXPECT_EQ(Events[0].Kind, Case.Kind) << Case.Tty;
            EXPECT_EQ(Events[0].Tty, Case.Tty);
            EXPECT_EQ(Events[0].Device, Case.Device);
            EXPECT_FALSE(readable(Monitor->Descriptor(), 0)) << "the wake-up was taken with the events";
        }
    }
}

TEST(PortMonitorWin32, HearsPortsArriveAndGo) {
    hears_ports_arrive_and_go(send_to_monitors);
}

// A COM port interface whose device the system cannot name (here: none such exists) is still
// told, by its interface path, so that the owner looks at its list again.
TEST(PortMonitorWin32, HearsAnInterfaceItCannotName) {
    TPortMonitor Monitor;
    ASSERT_GE(Monitor.Descriptor(), 0);
    const wchar_t Path[] = L"\\\\?\\USB#VID_0403&PID_6001#NOSUCH1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
    struct {
        DEV_BROADCAST_DEVICEINTERFACE_W Header;
        wchar_t Room[std::size(Path)];
    } Message{};
    Message.Header.dbcc_size = sizeof Message;
    Message.Header.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    std::wcscpy(reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(&Message) +
                                           offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name)),
                Path);
    for (const auto& [Change, Kind] : {std::pair{DBT_DEVICEARRIVAL, TPortEvent::TKind::pkAdded},
                                       std::pair{DBT_DEVICEREMOVECOMPLETE, TPortEvent::TKind::pkRemoved}}) {
        DWORD_PTR Result = 0;
        for (HWND Window : monitor_windows())
            ::SendMessageTimeoutW(Window, WM_DEVICECHANGE, Change, reinterpret_cast<LPARAM>(&Message),
                                  SMTO_ABORTIFHUNG, 60'000, &Result);
        const std::vector<TPortEvent> Events = events_after_wake(Monitor);
        ASSERT_EQ(Events.size(), 1u);
        EXPECT_EQ(Events[0].Kind, Kind);
        EXPECT_EQ(Events[0].Tty, "");
        EXPECT_EQ(Events[0].Device,
                  "\\\\?\\USB#VID_0403&PID_6001#NOSUCH1#{86e0d1e0-8089-11d0-9ce4-08003e301f73}");
    }
}

TEST(PortMonitorWin32, HearsBroadcastPorts) {
    if (!desktop_windows()) GTEST_SKIP() << "no display: Wine makes no top-level windows to broadcast to";
    hears_ports_arrive_and_go(broadcast);
}

} // namespace
