/*
 * Wraps a pseudo-terminal for tests: the constructor opens, grants and unlocks the master and
 * keeps the slave's path for a client to open, Send and Receive work on the master, and
 * destruction hangs up.
 */
#include "pty_fixture.h"

#include "pty_receive_posix.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

TPty::TPty() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || ::grantpt(FMaster) < 0 || ::unlockpt(FMaster) < 0)
        throw std::runtime_error("no pseudo-terminal");
    FPath = ::ptsname(FMaster);
}

TPty::~TPty() {
    Hang_Up();
}

// Resetting to -1 lets the destructor follow an explicit hang-up without closing twice.
void TPty::Hang_Up() {
    if (FMaster >= 0) ::close(FMaster);
    FMaster = -1;
}

void TPty::Send(std::string_view Bytes) {
    // A write may take only part of the bytes, so it loops; a write of nothing throws instead of
    // spinning.
    while (!Bytes.empty()) {
        ssize_t Put = ::write(FMaster, Bytes.data(), Bytes.size());
        if (Put <= 0) throw std::runtime_error("write to the master failed");
        Bytes.remove_prefix(static_cast<std::size_t>(Put));
    }
}

std::string TPty::Receive(std::size_t Count) {
    return Receive_From(FMaster, Count);
}

int Open_Descriptors() {
    int Count = 0;
    for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++Count;
    return Count;
}
