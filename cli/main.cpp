// sw40815-cli: the converter commands of the configurator, for scripts and production lines.

#include "cli_commands.h"
#include "converter.h"
#include "exit_codes.h"
#include "port_list.h"
#include "std_streams.h"
#include "stop_signals.h"
#include "sw_version.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace {

std::vector<std::string> texts(const auto& Table) {
    return {Table.begin(), Table.end()};
}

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

} // namespace

int main(int argc, char** argv) {
    // First of all, so that a stop that comes at once ends the program as a stop, too.
    Catch_Stop_Signals();
    Hold_Standard_Streams();
    std::string Description =
        "Reads and writes the line parameters of an SW40815 M-Bus / RS232 converter and "
        "updates its firmware.\n\nExit status:";
    for (const auto& Meaning : Exit_Meanings)
        Description += (Meaning.Code == Exit_Ok ? " " : ", ") + std::to_string(Meaning.Code) + " " +
                       std::string(Meaning.Text);
    Description += ".";
    CLI::App App{Description, "sw40815-cli"};
    App.set_version_flag("--version", std::string("sw40815-cli ") + SW_Version_Text);
    App.set_help_all_flag("--help-all", "print the help of every command too");
    TCliOptions Options;
    Options.Ports_Dir = (std::filesystem::path(Program_Folder()) / "PORTS").string();
    App.add_option("--port,-p", Options.Port, "COMn name (see 'ports') or device path");
    App.add_flag("--json", Options.Json, "print one JSON object instead of text");
    App.add_flag("--verbose,-v", Options.Verbose, "also print the serial port's own error message and code");
    App.add_option("--ports-dir", Options.Ports_Dir,
                   "folder of COMn links that pin port names; by default PORTS beside the program");
    App.require_subcommand(1);

    App.add_subcommand("ports", "list the serial ports as COMn names with their device paths and what the "
                                "system knows of each adapter (driver, USB ids, maker, product, serial "
                                "number, stable paths)");
    auto* Doctor = App.add_subcommand(
        "doctor", "examine what stands between this user and the serial ports (--port: that one only): "
                  "access rights, brltty, ModemManager, other programs holding the port, the adapter's "
                  "latency, a stable path to pin it with. Reads only, changes nothing. Exit status 0 when "
                  "nothing is a problem, " +
                      std::to_string(Exit_Problem) + " when something is");
    auto* Read = App.add_subcommand("read", "print the converter's four line parameters");
    auto* Write = App.add_subcommand("write", "write the M-Bus baud rate and parity");
    Write->add_option("--mbus-baud", Options.MBus_Baud, "M-Bus baud rate")
        ->required()
        ->check(CLI::IsMember(texts(MBus_Baud_Texts)));
    Write->add_option("--mbus-parity", Options.MBus_Parity, "M-Bus parity")
        ->required()
        // Any case is accepted; the table's own spelling is what the command sees.
        ->transform(CLI::IsMember(texts(Parity_Texts), CLI::ignore_case));
    auto* Update = App.add_subcommand("update", "write a firmware image into the converter");
    Update->add_option("IMAGE", Options.Image, "firmware image file")->required();
    Update->add_flag("--verify", Options.Verify, "read the firmware back and compare it with the image");
    Update
        ->add_option("--stall-timeout", Options.Stall_Seconds,
                     "give up when the transfer makes no progress for this many seconds")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);
    for (auto* Command : {Read, Write, Update})
        Command->callback([&] {
            if (Options.Port.empty()) throw CLI::RequiredError("--port");
        });

    try {
        App.parse(argc, argv);
    } catch (const CLI::ParseError& E) {
        const int Code = App.exit(E);
        return output_checked(Code == 0 ? Exit_Ok : Exit_Usage);
    }
    Options.Progress_Bar = ::isatty(STDERR_FILENO) == 1;

    const auto Make = Real_Worker_Factory();
    if (App.got_subcommand("ports")) return output_checked(Cli_Ports(Options, std::cout));
    if (App.got_subcommand(Doctor)) return output_checked(Cli_Doctor(Options, std::cout));
    if (App.got_subcommand(Read)) return output_checked(Cli_Read(Options, Make, std::cout, std::cerr));
    if (App.got_subcommand(Write)) return output_checked(Cli_Write(Options, Make, std::cout, std::cerr));
    return output_checked(Cli_Update(Options, Make, std::cout, std::cerr));
}
