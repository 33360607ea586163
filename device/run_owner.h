#pragma once
// Files that belong to one run of the program: made only where nothing stands, and named with the
// number of the process that made them, so a later run can tell whether their owner still runs.

#include <cstdint>
#include <string>
#include <system_error>

std::uint32_t Own_Process_Id();

// False only when no process of that number runs; one that cannot be looked at still counts as
// running.
bool Process_Running(std::uint32_t Pid);

// Creates Path, empty, and only when nothing stands there (std::errc::file_exists then); false with
// Error set when it was not made.
bool Create_New_File(const std::string& Path, std::error_code& Error);
