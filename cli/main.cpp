// sw40815-cli: the converter commands of the configurator, for scripts and production lines.

#include "cli_args.h"
#include "cli_commands.h"
#include "port_list.h"
#include "stop_signals.h"

#include <filesystem>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    TCliOptions Options;
    Options.Ports_Dir = (std::filesystem::path(Program_Folder()) / "PORTS").string();
    const auto Parsed = Parse_Cli_Args(argc, argv, Options, std::cout, std::cerr);
    if (const int* Code = std::get_if<int>(&Parsed)) return *Code;
    Options.Progress_Bar = ::isatty(STDERR_FILENO) == 1;
    Catch_Stop_Signals();

    const auto Make = Real_Worker_Factory();
    switch (std::get<TCliCommand>(Parsed)) {
    case TCliCommand::ccPorts:
        return Cli_Ports(Options, std::cout);
    case TCliCommand::ccDoctor:
        return Cli_Doctor(Options, std::cout);
    case TCliCommand::ccRead:
        return Cli_Read(Options, Make, std::cout, std::cerr);
    case TCliCommand::ccWrite:
        return Cli_Write(Options, Make, std::cout, std::cerr);
    case TCliCommand::ccUpdate:
        break;
    }
    return Cli_Update(Options, Make, std::cout, std::cerr);
}
