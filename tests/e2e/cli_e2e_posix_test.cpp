// The command-line tool where only Linux can test it: a port that another program holds (Linux
// names the holder), and the program itself stopped by a signal.

#include "cli_e2e_fixture.h"
#include "cli_program_posix.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using namespace cli_e2e;

TEST_F(CliE2E, PortHeldByAnotherProgramNamesIt) {
    // flock(1) locks the terminal and becomes "sleep", which then holds the port as another
    // program would.
    const std::string Path = Sim->Slave_Path();
    std::vector<std::string> Args = {"flock", "--no-fork", Path, "sleep", "120"};
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Holder = 0;
    ASSERT_EQ(posix_spawnp(&Holder, "flock", nullptr, nullptr, Argv.data(), environ), 0);
    struct TReap {
        pid_t Pid;
        ~TReap() {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    } Reap{Holder};
    ASSERT_TRUE(Eventually([&] {
        const auto Found = Port_Holders(Path);
        return !Found.empty() && Found.front().Pid == Holder && Found.front().Name == "sleep";
    }));

    EXPECT_EQ(Run(Cli_Read), Exit_Port);
    EXPECT_EQ(Result["port_fault"], "in-use");
    EXPECT_EQ(Result["holder"]["pid"], Holder);
    EXPECT_EQ(Result["holder"]["name"], "sleep");
    EXPECT_EQ(Result["holders"][0], Result["holder"]);
    EXPECT_NE(Result["message"].get<std::string>().find("in use by another program (sleep, process " +
                                                        std::to_string(Holder) + ")"),
              std::string::npos)
        << Result.dump();
    EXPECT_EQ(Result["port_code"], EBUSY);

    // Plain text: the words, and with --verbose the component's own message as well.
    Opt.Json = false;
    for (bool Verbose : {false, true}) {
        Opt.Verbose = Verbose;
        std::ostringstream Out, Err;
        EXPECT_EQ(Cli_Read(Opt, Real_Worker_Factory(), Out, Err), Exit_Port);
        EXPECT_NE(Err.str().find("in use by another program"), std::string::npos) << Err.str();
        EXPECT_EQ(Err.str().find("Error accessing specified device") != std::string::npos, Verbose)
            << Err.str();
    }
}

// The program itself, stopped by a signal during the read-back: it ends as on Ctrl+C, with the
// status the signal asks for, and leaves no temporary read-back file behind. A closed terminal or
// a lost remote session hangs up.
TEST_F(CliE2E, SignalDuringTheReadBackEndsTheProgramCleanly) {
    TSimOptions Paced;
    Paced.Pace = true; // as slow as the line, so the read-back is still running when the signal comes
    Restart_Sim(Paced);
    Opt.Image = Image(8 * 1024);
    const std::uint32_t Blocks = 8 * 1024 / 128;
    const struct {
        int Signal;
        int Exit;
    } Cases[] = {{SIGHUP, Exit_Hung_Up}, {SIGTERM, Exit_Interrupted}, {SIGINT, Exit_Interrupted}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Signal);
        const std::uint32_t Reads0 = Sim->Counters().Reads.load(), Writes0 = Sim->Counters().Writes.load();
        const std::uint32_t Closes0 = Sim->Counters().Closes.load();
        int Out[2];
        ASSERT_EQ(::pipe(Out), 0);
        posix_spawn_file_actions_t Actions;
        posix_spawn_file_actions_init(&Actions);
        posix_spawn_file_actions_adddup2(&Actions, Out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&Actions, Out[0]);
        posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> Args = {SW_CLI_PROGRAM, "--ports-dir", Opt.Ports_Dir, "--port",  "COM7",
                                         "--json",       "update",      Opt.Image,     "--verify"};
        std::vector<char*> Argv;
        for (auto& A : Args)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        pid_t Program = 0;
        ASSERT_EQ(::posix_spawn(&Program, SW_CLI_PROGRAM, &Actions, nullptr, Argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&Actions);
        ::close(Out[1]);
        // The protection read, the whole image, then a few blocks of the read-back.
        const bool Reading_Back = Sim->Wait_For(
            [&](const TSimCounters& N) { return N.Writes >= Writes0 + Blocks && N.Reads >= Reads0 + 1 + 4; },
            60s);
        ::kill(Program, C.Signal);
        int Status = 0;
        ASSERT_EQ(::waitpid(Program, &Status, 0), Program);
        std::string Printed;
        char Buffer[4096];
        for (ssize_t N; (N = ::read(Out[0], Buffer, sizeof Buffer)) > 0;)
            Printed.append(Buffer, static_cast<std::size_t>(N));
        ::close(Out[0]);
        ASSERT_TRUE(Reading_Back);
        ASSERT_TRUE(WIFEXITED(Status)) << "ended by signal " << WTERMSIG(Status);
        EXPECT_EQ(WEXITSTATUS(Status), C.Exit) << Printed;
        EXPECT_NE(Printed.find("during the read-back"), std::string::npos) << Printed;
        for (const auto& Entry : fs::directory_iterator(Dir))
            EXPECT_NE(Entry.path().extension(), ".b79") << "read-back left behind";
        ASSERT_TRUE(Sim->Wait_For([&](const TSimCounters& N) { return N.Closes > Closes0; }, 60s));
    }
}

// Another program reading the port without a lock takes the converter's answers: the missing
// answer names it, still with the status of a missing answer.
TEST_F(CliE2E, AReaderOnThePortIsNamedWhenTheAnswerIsMissing) {
    TSimOptions Silent;
    Silent.Fault_Plan = Fault_Plan({"silent@1-"});
    Restart_Sim(Silent);
    std::vector<std::string> Args = {"cat", Sim->Slave_Path()};
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Reader = 0;
    ASSERT_EQ(posix_spawnp(&Reader, "cat", &Actions, nullptr, Argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&Actions);
    struct TReap {
        pid_t Pid;
        ~TReap() {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, nullptr, 0);
        }
    } Reap{Reader};
    ASSERT_TRUE(Eventually([&] {
        const auto Found = Port_Holders(Sim->Slave_Path());
        return !Found.empty() && Found.front().Pid == Reader && Found.front().Name == "cat";
    }));

    EXPECT_EQ(Run(Cli_Read), Exit_Read_Failed);
    EXPECT_EQ(Result["holder"]["pid"], Reader);
    EXPECT_EQ(Result["holder"]["name"], "cat");
    EXPECT_EQ(Result["holders"][0], Result["holder"]);
    const std::string Named = "cat, process " + std::to_string(Reader);
    EXPECT_NE(Result["message"].get<std::string>().find(Named), std::string::npos) << Result.dump();

    Opt.Json = false;
    std::ostringstream Out, Err;
    EXPECT_EQ(Cli_Read(Opt, Real_Worker_Factory(), Out, Err), Exit_Read_Failed);
    EXPECT_NE(Err.str().find(Named), std::string::npos) << Err.str();
}

// The doctor through the program: a path that is no terminal is no serial device, a problem; the
// simulator's own pseudo-terminal is none, though the simulator keeps it open.
TEST_F(CliE2E, DoctorSaysWhatIsNoSerialDevice) {
    const TProgramEnd Null = Run_Program({"--json", "--port", "/dev/null", "doctor"});
    ASSERT_EQ(Null.Status, Exit_Problem) << Null.Out;
    json Findings = json::parse(Null.Out)["findings"];
    std::vector<std::string> Of_Port;
    for (const json& F : Findings)
        if (F["port"] == "/dev/null")
            Of_Port.push_back(F["id"].get<std::string>() + " " + F["status"].get<std::string>());
    EXPECT_EQ(Of_Port, std::vector<std::string>{"not-serial problem"});

    const TProgramEnd Pty = Run_Program({"--json", "--ports-dir", Opt.Ports_Dir, "--port", "COM7", "doctor"});
    Findings = json::parse(Pty.Out)["findings"];
    bool Examined = false;
    for (const json& F : Findings)
        if (F["port"] == "COM7") {
            Examined = true;
            EXPECT_NE(F["status"], "problem") << F.dump();
        }
    EXPECT_TRUE(Examined) << Pty.Out;
}

// Output that never reached its reader is no success: the status says so.
TEST_F(CliE2E, OutputThatCannotBeWrittenIsAFailure) {
    const std::vector<std::string> Read = {"--ports-dir", Opt.Ports_Dir, "--port", "COM7", "--json", "read"};
    const std::vector<std::string> Ports = {"--ports-dir", Opt.Ports_Dir, "ports"};
    for (const auto& Args : {Read, Ports})
        for (const std::string Stdout : {"/dev/full", "-"}) {
            SCOPED_TRACE(Args.back() + " > " + Stdout);
            EXPECT_EQ(Run_Program(Args, Stdout).Status, Exit_Output);
        }
    EXPECT_EQ(Run_Program(Read).Status, Exit_Ok);
}

// A stop that comes before the program could catch it (held back here by a blocked mask, as it is
// in the moment before the handlers are set) still ends the command as a stop.
TEST_F(CliE2E, AStopAtTheStartEndsAsAStop) {
    const struct {
        int Signal;
        int Exit;
    } Cases[] = {{SIGTERM, Exit_Interrupted}, {SIGINT, Exit_Interrupted}, {SIGHUP, Exit_Hung_Up}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Signal);
        const TProgramEnd End =
            Run_Program({"--ports-dir", Opt.Ports_Dir, "--port", "COM7", "--json", "read"}, "", {C.Signal},
                        [&](pid_t Program) { ::kill(Program, C.Signal); });
        EXPECT_EQ(End.Status, C.Exit) << End.Out;
    }
}

} // namespace
