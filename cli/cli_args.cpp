/*
 * Builds the command-line parser with CLI11, fills TCliOptions and turns the line into the command
 * to run or into an exit status. The help texts take their exit statuses from Exit_Meanings,
 * Exit_Severity_Order and the Exit_ constants, so they name the codes the commands return. Option
 * tables such as MBus_Baud_Texts and Parity_Texts limit the values that parsing accepts. Some
 * rules depend on the whole line: the port counts, batch's port source, --verify without an image
 * and write's choice of values. These are checked after parse by throwing CLI11 errors, so they
 * end through the same App.exit path as CLI11's own errors.
 */
#include "cli_args.h"

#include "batch.h"
#include "batch_report.h"
#include "converter.h"
#include "exit_codes.h"
#include "sw_version.h"

#include <CLI/CLI.hpp>

namespace {

std::vector<std::string> texts(const auto& Table) {
    // Copies a table of texts into strings for CLI::IsMember; any range whose elements convert to
    // std::string works.
    return {Table.begin(), Table.end()};
}

// The batch's order of exit statuses, worst first, as its help gives it.
std::string severity_text() {
    std::string Text;
    // Puts ", " between codes only after the first, in table order, so the help lists them worst
    // first.
    for (const int Code : Exit_Severity_Order)
        Text += (Text.empty() ? "" : ", ") + std::to_string(Code);
    return Text;
}

} // namespace

std::variant<TCliCommand, int> Parse_Cli_Args(int Argc, const char* const* Argv, TCliOptions& Options,
                                              std::ostream& Out, std::ostream& Err) {
    // The description ends with every status of Exit_Meanings and its text, ending in a full stop.
    std::string Description =
        "Reads and writes the line parameters of an SW40815 M-Bus / RS232 converter, saves, "
        "writes and compares them as profiles, and updates its firmware.\n\nExit status:";
    for (const auto& Meaning : Exit_Meanings)
        Description += (Meaning.Code == Exit_Ok ? " " : ", ") + std::to_string(Meaning.Code) + " " +
                       std::string(Meaning.Text);
    Description += ".";
    CLI::App App{Description, "sw40815-cli"};
    // --version prints the tool's name and version; App.exit then returns 0 for it, and that
    // becomes Exit_Ok.
    App.set_version_flag("--version", std::string("sw40815-cli ") + SW_Version_Text);
    App.set_help_all_flag("--help-all", "print the help of every command too");
    // Taken once per occurrence, so "--port COM3 update image.sim" keeps the image; batch alone
    // takes it more than once.
    App.add_option("--port,-p", Options.Ports,
                   "COMn name (see 'ports') or device path; batch: again for each port")
        ->allow_extra_args(false);
    App.add_flag("--json", Options.Json, "print one JSON object instead of text");
    App.add_flag("--verbose,-v", Options.Verbose, "also print the serial port's own error message and code");
    App.add_option("--ports-dir", Options.Ports_Dir,
                   "folder of COMn links that pin port names; by default PORTS beside the program");
    // Exactly one command; a line without one fails parsing and returns Exit_Usage.
    App.require_subcommand(1);
    // Every command hands the options it does not know to the tool, whose global options they are.
    App.fallthrough();

    // Ports and Doctor are kept only so the parsed() checks at the end can pick the command.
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
    Read->add_option("--save", Options.Profile, "also save them as a profile in this file");
    auto* Write = App.add_subcommand("write", "write the M-Bus baud rate and parity");
    auto* MBus_Baud = Write->add_option("--mbus-baud", Options.MBus_Baud, "M-Bus baud rate")
                          ->check(CLI::IsMember(texts(MBus_Baud_Texts)));
    auto* MBus_Parity = Write
                            ->add_option("--mbus-parity", Options.MBus_Parity, "M-Bus parity")
                            // Any case is accepted; the table's own spelling is what the command sees.
                            ->transform(CLI::IsMember(texts(Parity_Texts), CLI::ignore_case));
    // Each needs the other, so one without the other is a usage error, and later checks may look
    // at MBus_Baud's count alone.
    MBus_Baud->needs(MBus_Parity);
    MBus_Parity->needs(MBus_Baud);
    auto* Write_Profile = Write->add_option(
        "--profile", Options.Profile,
        "write the M-Bus values of this profile instead, then read the converter back and fail (status " +
            std::to_string(Exit_Write_Failed) +
            ") unless it holds the profile; a profile whose serial side " +
            "is not 115200 baud without parity is refused (status " + std::to_string(Exit_Profile) +
            "), as the serial side is always written so");
    // A profile together with either M-Bus value is refused at parse time.
    Write_Profile->excludes(MBus_Baud)->excludes(MBus_Parity);
    auto* Compare = App.add_subcommand(
        "compare", "read the converter's four line parameters and compare them with a profile: exit status 0 "
                   "when they are the same, " +
                       std::to_string(Exit_Differs) + " when they differ");
    // The profile is a required positional argument, so compare never runs without one.
    Compare->add_option("PROFILE", Options.Profile, "profile file")->required();
    auto* Update = App.add_subcommand("update", "write a firmware image into the converter");
    Update->add_option("IMAGE", Options.Image, "firmware image file")->required();
    Update->add_flag("--verify", Options.Verify, "read the firmware back and compare it with the image");
    // capture_default_str shows the current Options.Stall_Seconds in the help; PositiveNumber
    // refuses zero and negative values.
    Update
        ->add_option("--stall-timeout", Options.Stall_Seconds,
                     "give up when the transfer makes no progress for this many seconds")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);

    // The batch help embeds severity_text, so it lists the order Worse_Exit uses.
    auto* Batch = App.add_subcommand(
        "batch", "work on several converters at once, one worker per port: for each, open, check the "
                 "protection, read the parameters, then --update (with --verify), --profile and --compare, "
                 "in this order, and read the parameters again. Ports by --port, given once for each, or "
                 "--all-adapters: every port of 'ports' "
                 "with a USB adapter, and every port pinned in the ports folder (on-board and modem ports "
                 "only when named). A line per port shows its step, blocks and time left. Exit status: the "
                 "worst of the converters', worst first: " +
                     severity_text() + ". --report writes a row per converter");
    Batch->add_flag("--all-adapters", Options.All_Adapters,
                    "every port with a USB adapter and every pinned port");
    // Fills the same Options.Image that update's IMAGE fills, so the shared firmware steps read
    // one field.
    Batch->add_option("--update", Options.Image, "write this firmware image into every converter");
    Batch
        ->add_option("--report", Options.Report_Path,
                     "write the report here, atomically: JSON for a name ending in .json, CSV for .csv")
        ->check(CLI::Validator(
            [](std::string& Path) {
                return Report_Format(Path) == TReportFormat::rfUnknown
                           ? std::string("the report's name must end in .json or .csv")
                           : std::string();
            },
            "FILE.json|FILE.csv"));
    Batch->add_option("--profile", Options.Profile,
                      "then write this profile into every converter (and read it back), as write --profile");
    Batch->add_option("--compare", Options.Compare_Profile,
                      "then compare every converter's parameters with this profile, as compare");
    // The flag's pointer is kept so the check after parsing can tell whether --verify was given to
    // batch.
    auto* Batch_Verify = Batch->add_flag("--verify", Options.Verify,
                                         "read each converter's firmware back and compare it with the image");
    Batch
        ->add_option("--stall-timeout", Options.Stall_Seconds,
                     "give up on a converter whose transfer makes no progress for this many seconds")
        ->capture_default_str()
        ->check(CLI::PositiveNumber);

    // CLI11's own errors and the checks below share one catch and one way out.
    try {
        App.parse(Argc, Argv);
        if (Batch->parsed()) {
            // True both when ports and --all-adapters are given and when neither is: batch needs
            // exactly one source of ports.
            if (Options.All_Adapters == !Options.Ports.empty())
                throw CLI::ValidationError("batch", "name the ports with --port, or give --all-adapters");
            // On batch, --verify only checks an update, so it needs --update's image.
            if (Batch_Verify->count() > 0 && Options.Image.empty())
                throw CLI::ValidationError("--verify", "checks an update: give --update IMAGE");
        } else {
            // The other commands take one port. It is copied into Options.Port, which the
            // single-port steps read.
            if (Options.Ports.size() > 1)
                throw CLI::ValidationError("--port", "only batch takes more than one port");
            if (!Options.Ports.empty()) Options.Port = Options.Ports.front();
        }
        // Known only once the whole line is read: --port may follow the command.
        if (Options.Port.empty() &&
            (Read->parsed() || Write->parsed() || Update->parsed() || Compare->parsed()))
            throw CLI::RequiredError("--port");
        // Either the two M-Bus values or a profile; the two together are refused as they are read.
        if (Write->parsed() && Write_Profile->count() == 0 && MBus_Baud->count() == 0)
            throw CLI::RequiredError("write needs --mbus-baud and --mbus-parity, or --profile",
                                     CLI::ExitCodes::RequiredError);
    } catch (const CLI::ParseError& E) {
        // App.exit prints help or version to Out and an error to Err, and returns CLI11's code,
        // which is 0 only for help and version.
        const int Code = App.exit(E, Out, Err);
        return Code == 0 ? Exit_Ok : Exit_Usage;
    }
    // require_subcommand(1) leaves exactly one parsed command, so update is the one left when none
    // of these match.
    if (Ports->parsed()) return TCliCommand::ccPorts;
    if (Doctor->parsed()) return TCliCommand::ccDoctor;
    if (Read->parsed()) return TCliCommand::ccRead;
    if (Write->parsed()) return TCliCommand::ccWrite;
    if (Compare->parsed()) return TCliCommand::ccCompare;
    if (Batch->parsed()) return TCliCommand::ccBatch;
    return TCliCommand::ccUpdate;
}
