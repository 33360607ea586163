#include "holding_program.h"

#include <csignal>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

THolding_Program::THolding_Program(const std::string& Path) {
    // Spawned rather than forked: a fork after the window's threads started is unsafe.
    const std::string Script = "exec sleep 600 < " + Path;
    const char* Arguments[] = {"sh", "-c", Script.c_str(), nullptr};
    pid_t Pid = 0;
    if (::posix_spawnp(&Pid, "sh", nullptr, nullptr, const_cast<char* const*>(Arguments), environ) == 0)
        FPid = Pid;
}

THolding_Program::~THolding_Program() {
    if (FPid == 0) return;
    ::kill(static_cast<pid_t>(FPid), SIGKILL);
    ::waitpid(static_cast<pid_t>(FPid), nullptr, 0);
}
