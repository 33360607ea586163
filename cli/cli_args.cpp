#include "cli_args.h"

#include "converter.h"
#include "exit_codes.h"
#include "sw_version.h"

#include <CLI/CLI.hpp>

namespace {

std::vector<std::string> texts(const auto& Table) {
    return {Table.begin(), Table.end()};
}

} // namespace

std::variant<TCliCommand, int> Parse_Cli_Args(int Argc, const char* const* Argv, TCliOptions& Options,
                                              std::ostream& Out, std::ostream& Err) {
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
    App.add_option("--port,-p", Options.Port, "COMn name (see 'ports') or device path");
    App.add_flag("--json", Options.Json, "print one JSON object instead of text");
    App.add_flag("--verbose,-v", Options.Verbose, "also print the serial port's own error message and code");
    App.add_option("--ports-dir", Options.Ports_Dir,
                   "folder of COMn links that pin port names; by default PORTS beside the program");
    App.require_subcommand(1);
    // Every command hands the options it does not know to the tool, whose global options they are.
    App.fallthrough();

    auto* Ports =
        App.add_subcommand("ports", "list the serial ports as COMn names with their device paths and "
                                    "what the system knows of each adapter (driver, USB ids, maker, "
                                    "product, serial number, stable paths)");
    auto* Doctor = App.add_subcommand(
        "doctor", "examine what stands between this user and the serial ports (--port: that one only): "
                  "the adapter's driver, access rights, other programs holding the port, the adapter's "
                  "latency, how the port keeps its name; on Linux also brltty and ModemManager. Reads only, "
                  "changes nothing (on Windows it opens the one port named by --port for a moment, to see "
                  "whether another program holds it). Exit status 0 when nothing is a problem, " +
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

    try {
        App.parse(Argc, Argv);
        // Known only once the whole line is read: --port may follow the command.
        if (Options.Port.empty() && (Read->parsed() || Write->parsed() || Update->parsed()))
            throw CLI::RequiredError("--port");
    } catch (const CLI::ParseError& E) {
        const int Code = App.exit(E, Out, Err);
        return Code == 0 ? Exit_Ok : Exit_Usage;
    }
    if (Ports->parsed()) return TCliCommand::ccPorts;
    if (Doctor->parsed()) return TCliCommand::ccDoctor;
    if (Read->parsed()) return TCliCommand::ccRead;
    if (Write->parsed()) return TCliCommand::ccWrite;
    return TCliCommand::ccUpdate;
}
