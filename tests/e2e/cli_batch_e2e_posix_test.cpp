// sw40815-cli batch through the program itself against several simulated converters at once: each
// converter's row in the report, the exit status the worst of theirs, and Ctrl+C in the middle.

#include "cli_program_posix.h"
#include "eventually.h"
#include "exit_codes.h"
#include "fault_plan.h"
#include "sim_converter.h"
#include "test_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Runs sw40815-cli with Args, its standard output read here; Then runs once it has started.
TProgramEnd run_cli(const std::vector<std::string>& Args, const std::function<void(pid_t)>& Then = {}) {
    return Run_Program(Args, "", {}, Then);
}

class CliBatchE2E : public ::testing::Test {
protected:
    // The PORTS directory has to exist before Add_Sim puts a link there, and Batch_Args passes it
    // to the program as --ports-dir.
    void SetUp() override { fs::create_directories(Dir / "PORTS"); }
    void TearDown() override {
        // This stops every simulator Add_Sim created, including when a failed ASSERT ended the
        // test early.
        for (auto& [Port, Sim] : Sims)
            Sim->Stop();
    }
    // A simulated converter pinned as Port.
    TSimConverter& Add_Sim(const std::string& Port, TSimOptions Options = {}, std::uint32_t Protection = 0) {
        // The simulator's link sits in Dir/PORTS under the port's own name, so the "--port COM1"
        // style arguments refer to it by that name.
        Options.Link = (Dir / "PORTS" / Port).string();
        auto Sim = std::make_unique<TSimConverter>(Options);
        // Protection is set before Start, so the value is in place before the program can ask for
        // it; COM3's 0x55 is expected to end with Exit_Protection.
        Sim->Set_Protection(Protection);
        Sim->Start();
        // The map owns the simulator, and the returned reference stays valid while that map entry
        // is not replaced.
        return *(Sims[Port] = std::move(Sim));
    }
    std::vector<std::uint8_t> Make_Image(std::size_t N) {
        std::vector<std::uint8_t> Bytes(N);
        for (std::size_t I = 0; I < N; ++I)
            Bytes[I] = static_cast<std::uint8_t>(I * 7 + 3);
        std::ofstream Out(Image, std::ios::binary);
        Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        return Bytes;
    }
    std::vector<std::string> Batch_Args(const std::vector<std::string>& Ports, const std::string& Report) {
        // Global options come before the "batch" subcommand, and each port gets its own --port.
        std::vector<std::string> Args = {"--ports-dir", (Dir / "PORTS").string(), "--json", "batch"};
        for (const auto& P : Ports) {
            Args.push_back("--port");
            Args.push_back(P);
        }
        // Every batch built here updates with Image, verifies, and reports to Dir/Report. The
        // second run shows that a .csv name gives CSV rather than JSON.
        for (const std::string& A : std::vector<std::string>{"--update", Image.string(), "--verify",
                                                             "--report", (Dir / Report).string()})
            Args.push_back(A);
        return Args;
    }
    json Read_Report(const std::string& Name) {
        std::ifstream In(Dir / Name);
        return json::parse(In);
    }
    std::size_t Readbacks_Left() {
        std::size_t N = 0;
        // directory_iterator does not recurse, so only .b79 files directly in Dir are counted; the
        // tests expect none to be left after a run.
        for (const auto& Entry : fs::directory_iterator(Dir))
            N += Entry.path().extension() == ".b79";
        return N;
    }
    static std::map<std::string, json> Rows_By_Port(const json& Report) {
        std::map<std::string, json> Rows;
        for (const json& Row : Report["converters"])
            Rows[Row["port"].get<std::string>()] = Row;
        return Rows;
    }
    static std::string Step_Result(const json& Row, const std::string& Step) {
        // The first step with that name decides the result. A row without the step gives "absent",
        // which compares unequal to "ok", so its before or after must then be null.
        for (const json& S : Row["steps"])
            if (S["step"] == Step) return S["result"];
        return "absent";
    }

    // Dir is declared before Image because members initialise in declaration order, and Image is
    // built from Dir.
    const TTestFolder Dir{"sw40815-batch"};
    const fs::path Image = Dir / "Sim40815.sim";
    std::map<std::string, std::unique_ptr<TSimConverter>> Sims;
};

TEST_F(CliBatchE2E, EachConverterHasItsRightRowAndTheStatusIsTheWorst) {
    // That is 8 * 1024 bytes, which the hangup note below counts as 64 blocks.
    const auto Bytes = Make_Image(8 * 1024);
    TSimOptions Silent, Pulled, Wrong_Byte;
    Silent.Fault_Plan = Fault_Plan({"silent@1-"});
    Pulled.Fault_Plan = Fault_Plan({"hangup@20"}); // in the middle of the 64 blocks
    Wrong_Byte.Fault_Plan = Fault_Plan({"flip@2"});
    Add_Sim("COM1");
    Add_Sim("COM2", Silent);
    Add_Sim("COM3", {}, 0x55);
    Add_Sim("COM4", Pulled);
    Add_Sim("COM5", Wrong_Byte);

    // All five ports go through one run. The expected status is COM4's Exit_Link_Lost, the worst
    // among the codes in the table below.
    const TProgramEnd End = run_cli(Batch_Args({"COM1", "COM2", "COM3", "COM4", "COM5"}, "run.json"));
    EXPECT_EQ(End.Status, Exit_Link_Lost) << End.Out;
    const json Report = Read_Report("run.json");
    // With --json the standard output must be the same JSON as the report file.
    EXPECT_EQ(json::parse(End.Out), Report);
    EXPECT_EQ(Report["exit_code"], Exit_Link_Lost);
    auto Rows = Rows_By_Port(Report);
    // This has to hold before the loop, because Rows[C.Port] on a missing port would insert a null
    // row.
    ASSERT_EQ(Rows.size(), 5u) << Report.dump(2);

    const struct {
        const char* Port;
        const char* Result;
        int Exit;
        const char* Failed_Step; // the one step that did not succeed, or ""
        const char* Converter;
        // Verified is true, false or null; it is null where the verify step never ran.
        json Verified;
        json Applied;
    } Cases[] = {
        {"COM1", "ok", Exit_Ok, "", "written", true, {"firmware"}},
        {"COM2", "failed", Exit_Read_Failed, "protection", "untouched", nullptr, json::array()},
        {"COM3", "failed", Exit_Protection, "protection", "untouched", nullptr, json::array()},
        {"COM4", "failed", Exit_Link_Lost, "update", "half-written", nullptr, json::array()},
        {"COM5", "failed", Exit_Verify_Failed, "verify", "written", false, {"firmware"}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Port);
        const json& Row = Rows[C.Port];
        EXPECT_EQ(Row["result"], C.Result) << Row.dump(2);
        EXPECT_EQ(Row["exit_code"], C.Exit);
        EXPECT_EQ(Row["converter"], C.Converter);
        EXPECT_EQ(Row["verified"], C.Verified);
        EXPECT_EQ(Row["applied"], C.Applied);
        EXPECT_EQ(Row["image"], "Sim40815.sim");
        EXPECT_EQ(Row["path"], Sims[C.Port]->Slave_Path());
        // Every step before the failed one succeeded, none after it ran.
        bool Past_Failure = false;
        // Example: for COM5, with "verify" as the failed step, every step before verify must be
        // "ok", verify must be "failed" and later steps "not-run". For COM1 the empty name never
        // matches, so every step must be "ok".
        for (const json& S : Row["steps"]) {
            const std::string Expected = Past_Failure                 ? "not-run"
                                         : S["step"] == C.Failed_Step ? "failed"
                                                                      : "ok";
            EXPECT_EQ(S["result"], Expected) << S.dump();
            if (S["step"] == C.Failed_Step) Past_Failure = true;
        }
        // A named failed step must actually appear among the row's steps, and COM1 must have no
        // failure.
        EXPECT_EQ(Past_Failure, *C.Failed_Step != '\0');
        // The message is empty exactly when the row's exit code is Exit_Ok.
        EXPECT_EQ(Row["message"].get<std::string>().empty(), C.Exit == Exit_Ok) << Row["message"];
        // Parameters are claimed only where they were read.
        EXPECT_EQ(Row["before"].is_null(), Step_Result(Row, "read-before") != "ok");
        EXPECT_EQ(Row["after"].is_null(), Step_Result(Row, "read-after") != "ok");
    }
    // These are the serial settings the default simulator reports.
    EXPECT_EQ(Rows["COM1"]["before"]["serial"], (json{{"baud", "115200"}, {"parity", "NONE"}}));
    EXPECT_EQ(Rows["COM5"]["blocks_repeated"], 1) << "the differing block is read once more";
    // COM1 must hold the exact image bytes starting at 0x4000.
    EXPECT_EQ(Sims["COM1"]->Read_Memory(0x4000, Bytes.size()), Bytes);
    // COM2 and COM3 stopped at protection, so not a single write reached them.
    EXPECT_EQ(Sims["COM2"]->Counters().Writes.load(), 0u);
    EXPECT_EQ(Sims["COM3"]->Counters().Writes.load(), 0u);
    // Every row names the same image by the same checksum.
    EXPECT_EQ(Rows["COM1"]["image_crc32"].get<std::string>().size(), 8u);
    for (const auto& [Port, Row] : Rows)
        EXPECT_EQ(Row["image_crc32"], Rows["COM1"]["image_crc32"]) << Port;
    EXPECT_EQ(Readbacks_Left(), 0u);

    // The same rows as CSV; a port twice over is refused before anything starts.
    const TProgramEnd Csv = run_cli(Batch_Args({"COM1", "COM3"}, "run.csv"));
    EXPECT_EQ(Csv.Status, Exit_Protection) << Csv.Out;
    std::ifstream In(Dir / "run.csv");
    std::vector<std::string> Lines;
    for (std::string Line; std::getline(In, Line);)
        Lines.push_back(Line);
    // The file holds one header line plus one line for each port.
    ASSERT_EQ(Lines.size(), 3u);
    // The first comma comes directly before COM1, which makes the port the second column.
    EXPECT_EQ(Lines[1].find(",COM1,"), Lines[1].find(',')) << Lines[1];
    EXPECT_NE(Lines[2].find(",failed,4,untouched,"), std::string::npos) << Lines[2];
    // This read count is taken before the duplicate run so it can show that run never touched
    // COM1.
    const std::uint32_t Reads = Sims["COM1"]->Counters().Reads.load();
    // COM1 is given once by name and once by its slave path; both resolve to the same converter,
    // so the run ends with Exit_Usage.
    EXPECT_EQ(run_cli(Batch_Args({"COM1", Sims["COM1"]->Slave_Path()}, "twice.json")).Status, Exit_Usage);
    EXPECT_EQ(Sims["COM1"]->Counters().Reads.load(), Reads);
    // Because the run was refused before it started, no report file is written.
    EXPECT_FALSE(fs::exists(Dir / "twice.json"));
}

// A profile written into every converter and each compared with a profile: the rows say what was
// applied and what the converters hold; a profile that differs is the status 15, and one that
// cannot be read stops the batch before any converter is touched.
TEST_F(CliBatchE2E, ProfilesAreWrittenAndComparedPerConverter) {
    Add_Sim("COM1");
    Add_Sim("COM2");
    // This writes a profile with fixed serial settings and the given mbus baud and parity, and
    // returns its path.
    const auto Profile = [&](const std::string& Name, const std::string& Baud, const std::string& Parity) {
        std::ofstream(Dir / Name) << json{{"format", "sw40815-profile"},
                                          {"version", 1},
                                          {"serial", {{"baud", "115200"}, {"parity", "NONE"}}},
                                          {"mbus", {{"baud", Baud}, {"parity", Parity}}}}
                                         .dump();
        return (Dir / Name).string();
    };
    const std::string Site = Profile("site.json", "2400", "EVEN");
    // Site and Other differ only in their mbus settings.
    const std::string Other = Profile("other.json", "9600", "NONE");
    const auto Args = [&](const std::vector<std::string>& Steps, const std::string& Report) {
        std::vector<std::string> A = {
            "--ports-dir", (Dir / "PORTS").string(), "--json", "batch", "--port", "COM1", "--port", "COM2"};
        A.insert(A.end(), Steps.begin(), Steps.end());
        A.insert(A.end(), {"--report", (Dir / Report).string()});
        return A;
    };

    // Writing Site and then comparing against Site must succeed, and each row records "profile" as
    // applied.
    const TProgramEnd Same = run_cli(Args({"--profile", Site, "--compare", Site}, "same.json"));
    EXPECT_EQ(Same.Status, Exit_Ok) << Same.Out;
    for (const auto& [Port, Row] : Rows_By_Port(Read_Report("same.json"))) {
        SCOPED_TRACE(Port);
        EXPECT_EQ(Row["applied"], json{"profile"});
        EXPECT_EQ(Step_Result(Row, "write-profile"), "ok");
        EXPECT_EQ(Step_Result(Row, "compare"), "ok");
        EXPECT_EQ(Row["after"]["mbus"], (json{{"baud", "2400"}, {"parity", "EVEN"}})) << Row.dump(2);
    }

    // The simulators keep Site's mbus settings from the previous run, so comparing with Other
    // fails without anything being written.
    const TProgramEnd Differs = run_cli(Args({"--compare", Other}, "differs.json"));
    EXPECT_EQ(Differs.Status, Exit_Differs) << Differs.Out;
    for (const auto& [Port, Row] : Rows_By_Port(Read_Report("differs.json"))) {
        SCOPED_TRACE(Port);
        EXPECT_EQ(Row["exit_code"], Exit_Differs);
        EXPECT_EQ(Step_Result(Row, "compare"), "failed");
        EXPECT_EQ(Row["applied"], json::array());
    }

    // The profile is cut off mid-object, so it cannot be parsed.
    std::ofstream(Dir / "damaged.json") << "{\"format\": \"sw40815-profile\", ";
    const std::uint32_t Writes = Sims["COM1"]->Counters().Writes.load();
    const TProgramEnd Damaged =
        run_cli(Args({"--profile", (Dir / "damaged.json").string()}, "damaged-run.json"));
    EXPECT_EQ(Damaged.Status, Exit_Profile) << Damaged.Out;
    // COM1's write count is unchanged and no report exists, so the batch stopped before it reached
    // any converter.
    EXPECT_EQ(Sims["COM1"]->Counters().Writes.load(), Writes);
    EXPECT_FALSE(fs::exists(Dir / "damaged-run.json"));
}

// Ctrl+C stops every converter; each row says whether it was left half-written or untouched, and
// no step that the stop cut short is claimed.
TEST_F(CliBatchE2E, CtrlCStopsAllAndSaysWhichWereLeftHalfWritten) {
    // The image is 32 KiB so that the paced writes are still going on when the stop arrives.
    Make_Image(32 * 1024);
    TSimOptions Paced, Slow_To_Answer;
    Paced.Pace = true; // as slow as the line, so the writes are still running when the stop comes
    Slow_To_Answer.Fault_Plan = Fault_Plan({"delay=60000@1"});
    TSimConverter& A = Add_Sim("COM1", Paced);
    TSimConverter& B = Add_Sim("COM2", Paced);
    TSimConverter& C = Add_Sim("COM3", Slow_To_Answer);
    bool Writing = false;
    // The callback runs once the program has started. It waits up to 60 s each for COM1 and COM2
    // to have four writes and for COM3 to have one read. The && stops at the first timeout, and
    // SIGINT is sent either way.
    const TProgramEnd End = run_cli(Batch_Args({"COM1", "COM2", "COM3"}, "run.json"), [&](pid_t Program) {
        const auto Started = [](const TSimCounters& N) { return N.Writes >= 4; };
        Writing = A.Wait_For(Started, 60s) && B.Wait_For(Started, 60s) &&
                  C.Wait_For([](const TSimCounters& N) { return N.Reads >= 1; }, 60s);
        ::kill(Program, SIGINT);
    });
    // If any wait timed out, the stop may have arrived before the writes began, so the checks that
    // follow would prove nothing.
    ASSERT_TRUE(Writing);
    EXPECT_EQ(End.Status, Exit_Interrupted) << End.Out;
    const json Report = Read_Report("run.json");
    EXPECT_EQ(json::parse(End.Out), Report);
    auto Rows = Rows_By_Port(Report);
    // Both paced converters were cut off inside the update, so verify never ran and nothing counts
    // as applied.
    for (const char* Port : {"COM1", "COM2"}) {
        SCOPED_TRACE(Port);
        EXPECT_EQ(Rows[Port]["result"], "interrupted") << Rows[Port].dump(2);
        EXPECT_EQ(Rows[Port]["exit_code"], Exit_Interrupted);
        EXPECT_EQ(Rows[Port]["converter"], "half-written");
        EXPECT_EQ(Step_Result(Rows[Port], "update"), "interrupted");
        EXPECT_EQ(Step_Result(Rows[Port], "verify"), "not-run");
        EXPECT_EQ(Rows[Port]["applied"], json::array());
    }
    // Its protection answer had not come: stopped there, or given up on just before, but untouched.
    EXPECT_EQ(Rows["COM3"]["converter"], "untouched") << Rows["COM3"].dump(2);
    EXPECT_EQ(Step_Result(Rows["COM3"], "update"), "not-run");
    // No write reached COM3, which is what backs up its "untouched" row.
    EXPECT_EQ(C.Counters().Writes.load(), 0u);
    // The interrupt hit every converter before verify could finish.
    for (const auto& [Port, Row] : Rows)
        EXPECT_TRUE(Row["verified"].is_null()) << Port;
    // Readback files are cleaned up even when the run is interrupted.
    EXPECT_EQ(Readbacks_Left(), 0u);
}

} // namespace
