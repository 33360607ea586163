#pragma once
// The command-line program itself, started by an end-to-end test on Linux: its exit status and
// what it printed.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The command-line program itself: its exit status (-1 when a signal ended it) and what it printed.
struct TProgramEnd {
    int Status = -1;
    std::string Out;
};

// Runs the program with Args; Stdout says where its standard output goes: "" a pipe read here,
// "-" closed, else a file opened for writing. Blocked signals stay blocked in the program, and
// Then runs once the program has started.
inline TProgramEnd Run_Program(std::vector<std::string> Args, const std::string& Stdout = "",
                               std::initializer_list<int> Blocked = {},
                               const std::function<void(pid_t)>& Then = {}) {
    Args.insert(Args.begin(), SW_CLI_PROGRAM);
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    int Out[2];
    EXPECT_EQ(::pipe(Out), 0);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    if (Stdout.empty())
        posix_spawn_file_actions_adddup2(&Actions, Out[1], STDOUT_FILENO);
    else if (Stdout == "-")
        posix_spawn_file_actions_addclose(&Actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, Stdout.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&Actions, Out[0]);
    posix_spawn_file_actions_addclose(&Actions, Out[1]);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t Mask;
    sigemptyset(&Mask);
    for (int Signal : Blocked)
        sigaddset(&Mask, Signal);
    posix_spawnattr_setsigmask(&Attributes, &Mask);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t Program = 0;
    EXPECT_EQ(::posix_spawn(&Program, SW_CLI_PROGRAM, &Actions, &Attributes, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
    ::close(Out[1]);
    if (Then) Then(Program);
    TProgramEnd End;
    char Buffer[4096];
    for (ssize_t N; (N = ::read(Out[0], Buffer, sizeof Buffer)) > 0;)
        End.Out.append(Buffer, static_cast<std::size_t>(N));
    ::close(Out[0]);
    int Status = 0;
    EXPECT_EQ(::waitpid(Program, &Status, 0), Program);
    if (WIFEXITED(Status)) End.Status = WEXITSTATUS(Status);
    return End;
}
