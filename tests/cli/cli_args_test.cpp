// The command line of sw40815-cli: global options before the command or after it, and a usage
// error said once.

#include "cli_args.h"
#include "exit_codes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Tests Parse_Cli_Args, which returns either the command or an exit code while filling TCliOptions
// and writing to the given out and err streams. The parse helper adds the program name in front,
// as argv would have it, and captures both streams. The tests cover three things. Global options
// such as --port, --json and --verbose may stand before or after the command. Every usage error
// returns Exit_Usage, leaves stdout empty and prints its message once, naming the bad argument on
// the first line. The batch command takes a repeated --port, one per converter.
struct TParse {
    std::variant<TCliCommand, int> Result;
    TCliOptions Options;
    std::string Out, Err;
};

// Args is taken by value, so the program name goes into a copy. The count includes that name:
// {"read", "--port", "COM3"} becomes an argument count of 4.
TParse parse(std::vector<const char*> Args) {
    Args.insert(Args.begin(), "sw40815-cli");
    TParse P;
    std::ostringstream Out, Err;
    P.Result = Parse_Cli_Args(static_cast<int>(Args.size()), Args.data(), P.Options, Out, Err);
    P.Out = Out.str();
    P.Err = Err.str();
    return P;
}

// Joins arguments with single spaces for the trace, for example "read -p COM3".
std::string args_text(const std::vector<const char*>& Args) {
    std::string Text;
    for (const char* A : Args)
        Text += std::string(Text.empty() ? "" : " ") + A;
    return Text;
}

TEST(CliArgs, GlobalOptionsStandBeforeOrAfterTheCommand) {
    const struct {
        std::vector<const char*> Args;
        TCliCommand Command;
        const char* Port;
        bool Json, Verbose;
        const char* Ports_Dir;
    } Cases[] = {
        {{"--port", "COM3", "read"}, TCliCommand::ccRead, "COM3", false, false, ""},
        {{"read", "--port", "COM3"}, TCliCommand::ccRead, "COM3", false, false, ""},
        {{"read", "-p", "COM3", "--json", "-v"}, TCliCommand::ccRead, "COM3", true, true, ""},
        {{"--json", "doctor", "--port", "/dev/ttyUSB0"},
         TCliCommand::ccDoctor,
         "/dev/ttyUSB0",
         true,
         false,
         ""},
        {{"doctor", "--port", "COM2", "--verbose"}, TCliCommand::ccDoctor, "COM2", false, true, ""},
        {{"ports", "--ports-dir", "/srv/PORTS", "--json"},
         TCliCommand::ccPorts,
         "",
         true,
         false,
         "/srv/PORTS"},
        {{"write", "--mbus-baud", "2400", "--port", "COM1", "--mbus-parity", "odd"},
         TCliCommand::ccWrite,
         "COM1",
         false,
         false,
         ""},
        {{"update", "image.sim", "--port", "COM1", "--verify", "--json"},
         TCliCommand::ccUpdate,
         "COM1",
         true,
         false,
         ""},
        {{"compare", "p.json", "--port", "COM1", "--json"}, TCliCommand::ccCompare, "COM1", true, false, ""},
        {{"--port", "COM1", "write", "--profile", "p.json"}, TCliCommand::ccWrite, "COM1", false, false, ""},
        {{"read", "--save", "p.json", "-p", "COM1"}, TCliCommand::ccRead, "COM1", false, false, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(args_text(C.Args));
        const TParse P = parse(C.Args);
        ASSERT_TRUE(std::holds_alternative<TCliCommand>(P.Result)) << P.Err;
        EXPECT_EQ(std::get<TCliCommand>(P.Result), C.Command);
        EXPECT_EQ(P.Options.Port, C.Port);
        EXPECT_EQ(P.Options.Json, C.Json);
        EXPECT_EQ(P.Options.Verbose, C.Verbose);
        EXPECT_EQ(P.Options.Ports_Dir, C.Ports_Dir);
        EXPECT_TRUE(P.Err.empty()) << P.Err;
    }
    // The parity is given in lower case and stored in upper case.
    const TParse Write = parse({"write", "--port", "COM1", "--mbus-baud", "2400", "--mbus-parity", "odd"});
    EXPECT_EQ(Write.Options.MBus_Parity, "ODD");
    // The profile of each command lands in the same place.
    for (const auto& Args : {std::vector<const char*>{"compare", "p.json", "-p", "COM1"},
                             std::vector<const char*>{"write", "--profile", "p.json", "-p", "COM1"},
                             std::vector<const char*>{"read", "--save", "p.json", "-p", "COM1"}})
        EXPECT_EQ(parse(Args).Options.Profile, "p.json") << args_text(Args);
    // The image is a positional argument after the command, even when --port comes before the
    // command.
    const TParse Update = parse({"--port", "COM1", "update", "image.sim", "--verify"});
    EXPECT_EQ(Update.Options.Image, "image.sim");
    EXPECT_TRUE(Update.Options.Verify);
}

TEST(CliArgs, AUsageErrorIsSaidOnce) {
    const struct {
        std::vector<const char*> Args;
        const char* Says;
    } Cases[] = {
        {{}, "subcommand"},
        {{"read"}, "--port"},
        {{"read", "--port"}, "--port"},
        {{"read", "--port", "COM3", "--bogus"}, "--bogus"},
        {{"--bogus", "read", "--port", "COM3"}, "--bogus"},
        {{"doctor", "extra"}, "extra"},
        {{"write", "--port", "COM1", "--mbus-baud", "7"}, "--mbus-baud"},
        {{"write", "--port", "COM1"}, "--profile"},
        {{"write", "--port", "COM1", "--mbus-baud", "2400"}, "--mbus-parity"},
        {{"write", "--port", "COM1", "--profile", "p.json", "--mbus-baud", "2400", "--mbus-parity", "odd"},
         "--profile"},
        {{"compare", "--port", "COM1"}, "PROFILE"},
        {{"update", "--port", "COM1"}, "IMAGE"},
        {{"read", "--port", "COM1", "--port", "COM2"}, "--port"},
        {{"batch", "--update", "image.sim"}, "--all-adapters"},
        {{"batch", "--port", "COM1", "--all-adapters"}, "--all-adapters"},
        {{"batch", "--port", "COM1", "--verify"}, "--update"},
        {{"batch", "--port", "COM1", "--report", "run.txt"}, ".json or .csv"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(args_text(C.Args));
        const TParse P = parse(C.Args);
        ASSERT_TRUE(std::holds_alternative<int>(P.Result));
        EXPECT_EQ(std::get<int>(P.Result), Exit_Usage);
        EXPECT_TRUE(P.Out.empty()) << P.Out;
        // The first line of err must name the offending argument or what is missing.
        const std::string First_Line = P.Err.substr(0, P.Err.find('\n'));
        EXPECT_NE(First_Line.find(C.Says), std::string::npos) << P.Err;
        // Searching again for the first line, starting just after it, must find nothing, so the
        // message is not printed twice.
        EXPECT_EQ(P.Err.find(First_Line, First_Line.size()), std::string::npos) << P.Err;
    }
}

// The batch takes --port once for each converter, and an image or a report name beside a port
// never becomes a port.
TEST(CliArgs, BatchTakesEachPortOnce) {
    const struct {
        std::vector<const char*> Args;
        std::vector<std::string> Ports;
        bool All;
        const char* Image;
        bool Verify;
        const char* Report;
    } Cases[] = {
        {{"batch", "--port", "COM3", "--port", "COM4", "--update", "a.sim", "--verify", "--report", "r.json"},
         {"COM3", "COM4"},
         false,
         "a.sim",
         true,
         "r.json"},
        {{"--port", "COM3", "batch", "-p", "/dev/ttyUSB1", "--report", "R.CSV"},
         {"COM3", "/dev/ttyUSB1"},
         false,
         "",
         false,
         "R.CSV"},
        {{"batch", "--all-adapters", "--update", "a.sim"}, {}, true, "a.sim", false, ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(args_text(C.Args));
        const TParse P = parse(C.Args);
        ASSERT_TRUE(std::holds_alternative<TCliCommand>(P.Result)) << P.Err;
        EXPECT_EQ(std::get<TCliCommand>(P.Result), TCliCommand::ccBatch);
        // A --port given before the batch command also joins Ports, as the second case shows.
        EXPECT_EQ(P.Options.Ports, C.Ports);
        EXPECT_EQ(P.Options.All_Adapters, C.All);
        EXPECT_EQ(P.Options.Image, C.Image);
        EXPECT_EQ(P.Options.Verify, C.Verify);
        EXPECT_EQ(P.Options.Report_Path, C.Report);
    }
    // The single-port commands read the one port from the same option.
    const TParse Update = parse({"update", "--port", "COM1", "image.sim"});
    ASSERT_TRUE(std::holds_alternative<TCliCommand>(Update.Result)) << Update.Err;
    EXPECT_EQ(Update.Options.Port, "COM1");
    EXPECT_EQ(Update.Options.Image, "image.sim");
}

} // namespace
