/*
 * Process numbers and liveness come from the Win32 API, through OpenProcess and the exit code.
 * Exclusive creation uses CreateFileA with CREATE_NEW.
 */
#include "run_owner.h"

#include <windows.h>

std::uint32_t Own_Process_Id() {
    return GetCurrentProcessId();
}

bool Process_Running(std::uint32_t Pid) {
    if (Pid == 0) return true;
    HANDLE Process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid);
    // Any other failure, such as access denied, leaves the process counted as running.
    if (!Process) return GetLastError() != ERROR_INVALID_PARAMETER; // no process of that number
    DWORD Code = 0;
    // A process that has ended can still be opened while a handle to it remains, so its exit code
    // decides. A failed query counts as running.
    const bool Ended = GetExitCodeProcess(Process, &Code) && Code != STILL_ACTIVE;
    CloseHandle(Process);
    return !Ended;
}

bool Create_New_File(const std::string& Path, std::error_code& Error) {
    HANDLE File = CreateFileA(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) {
        const DWORD Code = GetLastError();
        // Both codes become file_exists, so Write_Profile's retry loop sees the same error as on
        // POSIX.
        Error = Code == ERROR_FILE_EXISTS || Code == ERROR_ALREADY_EXISTS
                    ? std::make_error_code(std::errc::file_exists)
                    : std::error_code(static_cast<int>(Code), std::system_category());
        return false;
    }
    CloseHandle(File);
    Error.clear();
    return true;
}
