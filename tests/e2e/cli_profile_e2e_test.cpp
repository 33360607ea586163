// Profiles through the command-line tool, against the simulated converter: saved from a read,
// compared, written and read back; a file that is no usable profile changes nothing.

#include "cli_e2e_fixture.h"
#include "memory_map.h"
#include "profile.h"

namespace {

using namespace cli_e2e;

// The converter's four-byte parameter block. The tests' expected values bear out the byte order as
// serial baud code, serial parity code, M-Bus baud code and M-Bus parity code; for example {9, 0,
// 7, 2} reads back as M-Bus 38400, ODD.
constexpr std::uint32_t Params_Address = 0x24000;

// Extends the fixture with helpers that read and set the parameter block directly in the
// simulator's memory, bypassing the tool, and that place profile files in the test folder.
class CliProfileE2E : public CliE2E {
protected:
    std::vector<std::uint8_t> Params() const { return Sim->Read_Memory(Params_Address, 4); }
    // Stands in for another program changing the converter. The final test sets the block this way
    // and still expects zero counted writes.
    void Set_Params(std::vector<std::uint8_t> Bytes) { Sim->Write_Memory(Params_Address, Bytes); }
    std::string File(const char* Name) const { return (Dir / Name).string(); }
};

TEST_F(CliProfileE2E, SavedProfileComparesSameThenDifferent) {
    Set_Params({9, 0, 3, 1});
    Opt.Profile = File("bench.json");
    // With Opt.Profile set, a successful read also saves the settings to that file and names the
    // file in Result["profile"].
    ASSERT_EQ(Run(Cli_Read), Exit_Ok);
    EXPECT_EQ(Result["profile"], Opt.Profile);
    const TProfile_Read Saved = Read_Profile(Opt.Profile);
    ASSERT_EQ(Saved.Fault, TProfile_Fault::None);
    EXPECT_TRUE(Same_Params(Saved.Params, {9, 0, 3, 1}));

    // Codes outside the tables are no setting a profile could hold: nothing is saved over it.
    Set_Params({9, 0, 8, 1});
    // Code 8 is outside the M-Bus baud table, so the read fails and the file saved above still
    // holds {9, 0, 3, 1}.
    EXPECT_EQ(Run(Cli_Read), Exit_Unknown_Codes);
    EXPECT_TRUE(Same_Params(Read_Profile(Opt.Profile).Params, {9, 0, 3, 1}));
    Set_Params({9, 0, 3, 1});

    ASSERT_EQ(Run(Cli_Compare), Exit_Ok);
    EXPECT_TRUE(Result["same"].get<bool>());
    EXPECT_EQ(Result["values"]["mbus"]["baud"]["converter"], "2400");

    // Another program changed the M-Bus side meanwhile.
    Set_Params({9, 0, 5, 2});
    // Taken after Set_Params, so the later check counts only frames that the compare itself sent.
    const auto Writes_Before = Sim->Counters().Writes.load();
    EXPECT_EQ(Run(Cli_Compare), Exit_Differs);
    EXPECT_EQ(Result["error"], "differs");
    EXPECT_EQ(Result["exit_code"], Exit_Differs);
    EXPECT_EQ(Result["differing"], (json::array({"mbus.baud", "mbus.parity"})));
    EXPECT_EQ(Result["values"]["mbus"]["baud"],
              (json{{"profile", "2400"}, {"converter", "9600"}, {"same", false}}));
    EXPECT_TRUE(Result["values"]["serial"]["parity"]["same"].get<bool>());
    // Comparing only reads.
    EXPECT_EQ(Sim->Counters().Writes.load(), Writes_Before);

    // The text output marks the lines that differ, and only those.
    Opt.Json = false;
    std::ostringstream Out, Err;
    EXPECT_EQ(Cli_Compare(Opt, Real_Worker_Factory(), Out, Err), Exit_Differs);
    std::istringstream Lines(Out.str());
    // Counts the text lines containing "differs". Each must begin with "M-Bus", and there must be
    // two, one per differing field.
    int Marked = 0;
    for (std::string Line; std::getline(Lines, Line);)
        if (Line.find("differs") != std::string::npos) {
            ++Marked;
            EXPECT_EQ(Line.rfind("M-Bus", 0), 0u) << Line;
        }
    EXPECT_EQ(Marked, 2) << Out.str();
    EXPECT_NE(Err.str().find("differ"), std::string::npos) << Err.str();
}

TEST_F(CliProfileE2E, WritingAProfileWritesItsMBusSideAndReadsItBack) {
    std::error_code Error;
    // Code 7 is the M-Bus baud that reads back as "38400", and 2 is the parity that reads back as
    // "ODD".
    ASSERT_TRUE(Write_Profile(File("p.json"), {9, 0, 7, 2}, Error));
    Opt.Profile = File("p.json");
    ASSERT_EQ(Run(Cli_Write), Exit_Ok);
    EXPECT_EQ(Params(), (std::vector<std::uint8_t>{9, 0, 7, 2}));
    EXPECT_EQ(Result["read_back"]["mbus"]["baud"], "38400");
    EXPECT_EQ(Result["read_back"]["mbus"]["parity"], "ODD");
    // The converter now matches the profile, so the compare succeeds.
    EXPECT_EQ(Run(Cli_Compare), Exit_Ok);
}

TEST_F(CliProfileE2E, AReadBackThatDiffersFailsTheWrite) {
    // A converter that acknowledges the write but keeps a wrong first byte: the serial baud rate.
    TSimOptions Options;
    // Flips a byte of the first write frame, which is the block write, so the converter stores a
    // serial baud code that reads back as 57600.
    Options.Fault_Plan = Fault_Plan({"flip@1"});
    Restart_Sim(Options);
    std::error_code Error;
    ASSERT_TRUE(Write_Profile(File("p.json"), {9, 0, 3, 1}, Error));
    Opt.Profile = File("p.json");
    EXPECT_EQ(Run(Cli_Write), Exit_Write_Failed);
    EXPECT_EQ(Result["error"], "read-back");
    EXPECT_EQ(Result["read_back"]["serial"]["baud"], "57600");
    EXPECT_NE(Result["message"].get<std::string>().find("serial.baud 57600 instead of 115200"),
              std::string::npos)
        << Result["message"];
}

TEST_F(CliProfileE2E, AProfileThatCannotBeUsedChangesNothing) {
    Set_Params({9, 0, 3, 1});
    std::error_code Error;
    // A valid file whose serial side ({5, 1}) differs from the converter's ({9, 0}). The write
    // refuses it, but the compare still uses it.
    ASSERT_TRUE(Write_Profile(File("serial-9600.json"), {5, 1, 7, 2}, Error));
    std::ofstream(Dir / "damaged.json") << R"({"format": "sw40815-profile", "version": 1, "serial": )";
    std::ofstream(Dir / "foreign.json") << R"({"name": "another program's settings"})";
    std::ofstream(Dir / "newer.json") << R"({"format": "sw40815-profile", "version": 7})";
    std::ofstream(Dir / "bad-value.json")
        << R"({"format": "sw40815-profile", "version": 1, "serial": {"baud": "115200", "parity": "NONE"},)"
        << R"( "mbus": {"baud": "2401", "parity": "NONE"}})";
    const struct {
        const char* File;
        const char* Reason;
        const char* Says;
    } Cases[] = {
        {"missing.json", "missing", "not found"},
        {"damaged.json", "not-json", "no JSON"},
        {"foreign.json", "foreign", "no SW40815 profile"},
        {"newer.json", "newer", "version 7"},
        {"bad-value.json", "bad-value", "mbus.baud is \"2401\""},
        {"serial-9600.json", "serial-side", "serial side 9600 baud, parity EVEN"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        Opt.Profile = File(C.File);
        // Run parses standard output as JSON, so JSON output is set again on each pass.
        Opt.Json = true;
        EXPECT_EQ(Run(Cli_Write), Exit_Profile);
        EXPECT_EQ(Result["reason"], C.Reason);
        EXPECT_NE(Result["message"].get<std::string>().find(C.Says), std::string::npos) << Result["message"];
        // The serial side is no damage: such a profile is still compared.
        if (std::string_view(C.Reason) != "serial-side") {
            EXPECT_EQ(Run(Cli_Compare), Exit_Profile);
        }
    }
    // No case sent a write frame, and the block is unchanged.
    EXPECT_EQ(Sim->Counters().Writes.load(), 0u);
    EXPECT_EQ(Params(), (std::vector<std::uint8_t>{9, 0, 3, 1}));
    Opt.Profile = File("serial-9600.json");
    EXPECT_EQ(Run(Cli_Compare), Exit_Differs);
    // All four bytes differ: 9 against 5, 0 against 1, 3 against 7 and 1 against 2.
    EXPECT_EQ(Result["differing"].size(), 4u);
}

} // namespace
