/*
 * Process numbers come from getpid, liveness from kill with signal 0, and exclusive creation from
 * open with O_CREAT and O_EXCL.
 */
#include "run_owner.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

std::uint32_t Own_Process_Id() {
    return static_cast<std::uint32_t>(::getpid());
}

bool Process_Running(std::uint32_t Pid) {
    // 0 and numbers beyond pid_t would reach a process group or nobody; keep their files.
    if (Pid == 0 || Pid > static_cast<std::uint32_t>(INT_MAX)) return true;
    // Signal 0 only probes. EPERM means the process exists under another user, so only ESRCH
    // counts as gone.
    return ::kill(static_cast<pid_t>(Pid), 0) == 0 || errno != ESRCH;
}

bool Create_New_File(const std::string& Path, std::error_code& Error) {
    // O_EXCL fails with EEXIST when anything stands at Path.
    const int Fd = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0) {
        Error = std::error_code(errno, std::generic_category());
        return false;
    }
    ::close(Fd);
    Error.clear();
    return true;
}
