#include "holding_program.h"

// Windows starts no POSIX shell (test_platform_win32.cpp says so): no program is started.
THolding_Program::THolding_Program(const std::string&) {}

THolding_Program::~THolding_Program() = default;
