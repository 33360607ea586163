#pragma once
// The command line of sw40815-cli. The global options stand before the command or after it, as
// users type them.

#include "cli_commands.h"

#include <ostream>
#include <variant>

enum class TCliCommand { ccPorts, ccDoctor, ccRead, ccWrite, ccUpdate, ccCompare, ccBatch };

// Fills Options from the arguments and returns the command to run, or the exit status when there
// is none to run: help and version go to Out, a usage error goes once to Err.
std::variant<TCliCommand, int> Parse_Cli_Args(int Argc, const char* const* Argv, TCliOptions& Options,
                                              std::ostream& Out, std::ostream& Err);
