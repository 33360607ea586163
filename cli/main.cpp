// sw40815-cli: the converter commands of the configurator, for scripts and production lines.

#include "batch.h"
#include "cli_args.h"
#include "cli_commands.h"
#include "exit_codes.h"
#include "port_list.h"
#include "std_streams.h"
#include "stop_signals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

// Output that did not reach its reader is no success, whatever the command did.
int output_checked(int Code) {
    errno = 0;
    std::cout.flush();
    const int Why = errno;
    if (!std::cout.fail() && std::ferror(stdout) == 0) return Code;
    std::cerr << "sw40815-cli: cannot write the output" << (Why ? std::string(": ") + std::strerror(Why) : "")
              << '\n';
    return Code == Exit_Ok ? Exit_Output : Code;
}

int run(const TCliOptions& Options, TCliCommand Command) {
    const auto Make = Real_Worker_Factory();
    switch (Command) {
    case TCliCommand::ccPorts:
        return Cli_Ports(Options, std::cout);
    case TCliCommand::ccDoctor:
        return Cli_Doctor(Options, std::cout);
    case TCliCommand::ccRead:
        return Cli_Read(Options, Make, std::cout, std::cerr);
    case TCliCommand::ccWrite:
        return Cli_Write(Options, Make, std::cout, std::cerr);
    case TCliCommand::ccCompare:
        return Cli_Compare(Options, Make, std::cout, std::cerr);
    case TCliCommand::ccBatch:
        return Cli_Batch(Options, Make, std::cout, std::cerr);
    case TCliCommand::ccUpdate:
        break;
    }
    return Cli_Update(Options, Make, std::cout, std::cerr);
}

} // namespace

int main(int argc, char** argv) {
    // First of all, so that a stop that comes at once ends the program as a stop, too.
    Catch_Stop_Signals();
    Hold_Standard_Streams();
    TCliOptions Options;
    Options.Ports_Dir = (std::filesystem::path(Program_Folder()) / "PORTS").string();
    const auto Parsed = Parse_Cli_Args(argc, argv, Options, std::cout, std::cerr);
    if (const int* Code = std::get_if<int>(&Parsed)) return output_checked(*Code);
    Options.Progress_Bar = ::isatty(STDERR_FILENO) == 1;
    Options.Redraw = Options.Progress_Bar && Enable_Line_Redraw();
    return output_checked(run(Options, std::get<TCliCommand>(Parsed)));
}
