/*
 * Gives the tests a line whose far end echoes. If SW_SERIAL_DEVICE names a device, that device is
 * used as it is. Otherwise a pseudo-terminal is made, its slave is held open in raw mode, and a
 * thread sends back whatever its master reads. The destructor stops that thread through an eventfd
 * and joins it before closing the descriptors.
 */
#include "echo_line.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

TEcho_Line::TEcho_Line() {
    // An empty variable counts as unset, so the pseudo-terminal is used.
    if (const char* Device = std::getenv("SW_SERIAL_DEVICE"); Device && *Device) {
        FPath = Device;
        return;
    }
    FPty = std::make_unique<TPty>();
    FPath = FPty->Path();
    // Raw from the start: a port restores the settings it found when it closes, and a slave that
    // echoed by itself would play ping-pong with the thread's echo.
    FOwn_Slave = ::open(FPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios Raw{};
    if (FOwn_Slave < 0 || ::tcgetattr(FOwn_Slave, &Raw) < 0) throw std::runtime_error("no slave");
    ::cfmakeraw(&Raw);
    ::tcsetattr(FOwn_Slave, TCSANOW, &Raw);
    FStop = ::eventfd(0, EFD_CLOEXEC);
    if (FStop < 0) throw std::runtime_error("no eventfd");
    FThread = std::thread([this] { Echo(); });
}

TEcho_Line::~TEcho_Line() {
    if (FThread.joinable()) {
        const std::uint64_t One = 1;
        // A nonzero eventfd counter makes the thread's poll report POLLIN on it, and Echo returns.
        [[maybe_unused]] auto Put = ::write(FStop, &One, sizeof One);
        FThread.join();
    }
    if (FStop >= 0) ::close(FStop);
    if (FOwn_Slave >= 0) ::close(FOwn_Slave);
}

void TEcho_Line::Echo() {
    const int Master = FPty->Master();
    for (;;) {
        pollfd Wait[2] = {{Master, POLLIN, 0}, {FStop, POLLIN, 0}};
        // A failed poll, for instance one interrupted by a signal, is simply retried.
        if (::poll(Wait, 2, -1) < 0) continue;
        // Stop is checked before reading, so a pending stop wins over bytes still waiting on the
        // master.
        if (Wait[1].revents & POLLIN) return;
        char Buf[512];
        const ssize_t Got = ::read(Master, Buf, sizeof Buf);
        if (Got > 0) FPty->Send(std::string_view(Buf, static_cast<std::size_t>(Got)));
    }
}
