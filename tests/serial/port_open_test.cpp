#include "port_open.h"

#include <gtest/gtest.h>

#include "eventually.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

TEST(PortOpen, ErrorsAreToldByTheirKind) {
    const struct {
        std::int32_t Code;
        TPortFault Kind;
    } Cases[] = {
        {EBUSY, TPortFault::pfInUse},
        {ENOENT, TPortFault::pfNoDevice},
        {ENXIO, TPortFault::pfNoDevice},
        {-1, TPortFault::pfOther}, // a port misused, nothing about the device
        {ENOTTY, TPortFault::pfNotSerial},
        {EACCES, TPortFault::pfAccessDenied},
        {EPERM, TPortFault::pfAccessDenied},
        {EIO, TPortFault::pfOther},
    };
    for (const auto& C : Cases) {
        const TPortOpenError E = Describe_Port_Open_Error("/dev/sw40815-no-such-port", C.Code);
        EXPECT_EQ(E.Kind, C.Kind) << C.Code;
        EXPECT_TRUE(E.Holders.empty()) << C.Code;
    }
}

// A program that only opened the port, without a lock, is named too, also beside another one that
// holds it open for its own reasons (as the simulator keeps its terminal): they are all named.
// The scan does not depend on the open failing, which root's opens never do for a plain holder.
TEST(PortOpen, EveryProgramHoldingThePortIsNamed) {
    // Kept from the children, which hold only the terminal: the master's holder is its far end.
    const int Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(Master, 0);
    ASSERT_EQ(::grantpt(Master), 0);
    ASSERT_EQ(::unlockpt(Master), 0);
    const std::string Slave = ::ptsname(Master);
    // Each child is "sleep" with the terminal as its standard input: a plain open, no lock.
    std::vector<pid_t> Children;
    struct TReap {
        std::vector<pid_t>& Pids;
        int Fd;
        ~TReap() {
            for (pid_t Pid : Pids) {
                ::kill(Pid, SIGKILL);
                ::waitpid(Pid, nullptr, 0);
            }
            ::close(Fd);
        }
    } Reap{Children, Master};
    for (int i = 0; i < 2; ++i) {
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, Slave.c_str(), O_RDWR | O_NOCTTY, 0);
        char Program[] = "sleep", Seconds[] = "120";
        char* Argv[] = {Program, Seconds, nullptr};
        pid_t Pid = 0;
        ASSERT_EQ(::posix_spawnp(&Pid, "sleep", &Actions, nullptr, Argv, environ), 0);
        posix_spawn_file_actions_destroy(&Actions);
        Children.push_back(Pid);
    }
    std::vector<TPortHolder> Found;
    const auto both_found = [&] {
        Found = Port_Holders(Slave);
        return std::all_of(Children.begin(), Children.end(), [&](pid_t Pid) {
            return std::any_of(Found.begin(), Found.end(),
                               [&](const TPortHolder& H) { return H.Pid == Pid; });
        });
    };
    ASSERT_TRUE(Eventually(both_found)) << Found.size() << " found";
    EXPECT_TRUE(std::is_sorted(Found.begin(), Found.end(),
                               [](const TPortHolder& A, const TPortHolder& B) { return A.Pid < B.Pid; }));
    const TPortOpenError E = Describe_Port_Open_Error(Slave, EBUSY);
    for (pid_t Pid : Children)
        EXPECT_TRUE(std::any_of(E.Holders.begin(), E.Holders.end(),
                                [&](const TPortHolder& H) { return H.Pid == Pid && H.Name == "sleep"; }))
            << Pid;
}

} // namespace
