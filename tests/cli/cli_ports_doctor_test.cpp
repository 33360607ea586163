// The command-line tool's ports and doctor commands on a made-up system: what they print, as text
// and as JSON, and their exit status.

#include "cli_commands.h"
#include "exit_codes.h"
#include "fake_system.h"
#include "finding_texts.h"
#include "lang_texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Each test gets its own made-up system, removed when the fixture goes, with one FTDI adapter on
// ttyUSB0 and options that point the commands at that root.
class CliSystem : public ::testing::Test {
protected:
    CliSystem() : Sys("sw_cli_system") {
        fs::create_directories(Sys.Root / "PORTS");
        Opt.Ports_Dir = Sys.Path("PORTS");
        Opt.System_Root = Sys.Root.string();
        TFakeUsb Ftdi = TFakeUsb::Ftdi();
        // Ftdi() gives two links, by id first and by place second. Keeping one leaves only by-id,
        // which is why the JSON below expects an empty by_path.
        Ftdi.Links.resize(1); // a stable link by id and none by place
        Sys.Usb_Adapter("ttyUSB0", Ftdi, 0666);
    }

    // Runs Command with Opt as it stands at the call, so a test can change Opt between runs. The
    // exit status goes to Code and the printed output is returned.
    std::string Run(int (*Command)(const TCliOptions&, std::ostream&), int& Code) {
        std::ostringstream Out;
        Code = Command(Opt, Out);
        return Out.str();
    }

    TFakeSystem Sys;
    TCliOptions Opt;
};

TEST_F(CliSystem, PortsShowWhatTheSystemKnowsOfEachAdapter) {
    int Code = -1;
    const std::string Text = Run(Cli_Ports, Code);
    EXPECT_EQ(Code, Exit_Ok);
    const std::string By_Id = Sys.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    // The text form is one tab-separated line of name, node and description, then one indented
    // line per fact. No by-path line appears because the adapter has no link by place.
    EXPECT_EQ(Text, "COM1\t" + Sys.Node("ttyUSB0") +
                        "\tFTDI FT232R (A50285BI)\n"
                        "  driver: ftdi_sio\n  USB id: 0403:6001\n  maker: FTDI\n  product: FT232R USB UART\n"
                        "  serial: A50285BI\n  by-id: " +
                        By_Id + "\n");

    Opt.Json = true;
    const json J = json::parse(Run(Cli_Ports, Code));
    ASSERT_EQ(J["ports"].size(), 1u);
    const json& Port = J["ports"][0];
    EXPECT_EQ(Port["name"], "COM1");
    EXPECT_EQ(Port["description"], "FTDI FT232R (A50285BI)");
    EXPECT_EQ(Port["pinned"], false);
    EXPECT_EQ(Port["adapter"]["driver"], "ftdi_sio");
    EXPECT_EQ(Port["adapter"]["vendor_id"], "0403");
    EXPECT_EQ(Port["adapter"]["product_id"], "6001");
    EXPECT_EQ(Port["adapter"]["serial"], "A50285BI");
    EXPECT_EQ(Port["adapter"]["by_id"], By_Id);
    // by_path is present as an empty string, not left out, when udev made no link by place.
    EXPECT_EQ(Port["adapter"]["by_path"], "");
}

// The exit status says whether anything is a problem; each finding carries its identifier,
// status, parameters and words.
TEST_F(CliSystem, DoctorReportsFindingsAndTheirStatus) {
    int Code = -1;
    // Ftdi() set the latency timer to 16, which the doctor reports only as a warning, so this
    // first run still exits with Exit_Ok.
    const std::string Text = Run(Cli_Doctor, Code);
    EXPECT_EQ(Code, Exit_Ok) << Text;
    EXPECT_NE(Text.find("COM1:\n"), std::string::npos) << Text;
    EXPECT_NE(Text.find("  warning The FTDI driver holds received bytes back for up to 16 ms"),
              std::string::npos)
        << Text;
    // The advice names the real /sys path, not one under Sys.Root, while the node paths in the
    // output carry the made-up root.
    EXPECT_NE(Text.find("echo 1 | sudo tee /sys/class/tty/ttyUSB0/device/latency_timer"), std::string::npos)
        << Text;
    EXPECT_NE(Text.find("Nothing found that keeps a port from working."), std::string::npos) << Text;

    Opt.Json = true;
    Opt.Port = "COM1";
    // Held_By writes a lock file holding process id 4321 and a /proc entry named minicom, so the
    // port now counts as held.
    Sys.Held_By("ttyUSB0", 4321, "minicom");
    const json J = json::parse(Run(Cli_Doctor, Code));
    EXPECT_EQ(Code, Exit_Problem);
    EXPECT_EQ(J["ok"], false);
    EXPECT_EQ(J["exit_code"], Exit_Problem);
    const auto Held = std::find_if(J["findings"].begin(), J["findings"].end(),
                                   [](const json& F) { return F["id"] == "held-locked"; });
    ASSERT_NE(Held, J["findings"].end()) << J.dump();
    EXPECT_EQ((*Held)["status"], "problem");
    EXPECT_EQ((*Held)["port"], "COM1");
    EXPECT_EQ((*Held)["params"]["program"], "minicom");
    // The lock file is reported at its real path under /run/lock, though Held_By wrote it below
    // Sys.Root.
    EXPECT_EQ((*Held)["params"]["lock"], "/run/lock/LCK..ttyUSB0");
    EXPECT_EQ((*Held)["seen"], "minicom (process 4321) holds " + Sys.Node("ttyUSB0") +
                                   " with the lock file /run/lock/LCK..ttyUSB0.");
    EXPECT_EQ((*Held)["action"], "Close minicom, then try again.");

    Opt.Json = false;
    // In text, a problem is marked in capitals as PROBLEM, where a warning is written in
    // lowercase.
    EXPECT_NE(Run(Cli_Doctor, Code).find("  PROBLEM minicom (process 4321)"), std::string::npos);
}

// Every kind has words, and they name only parameters the kind has: a finding whose parameters are
// all given reads with no placeholder left.
TEST(CliDoctorWords, EveryKindHasWordsWithItsOwnParameters) {
    for (const TFindingKindInfo& Info : Finding_Kinds) {
        TFinding Finding{Info.Kind, "COM1", {}};
        // Each named parameter gets the value <name>. Empty names are skipped.
        for (std::string_view Name : Info.Params)
            if (!Name.empty()) Finding.Params.push_back("<" + std::string(Name) + ">");
        const TFindingWords Words = Finding_Words(Info.Id, Finding.Params, Default_Text);
        SCOPED_TRACE(Info.Id);
        EXPECT_FALSE(Words.Seen.empty());
        // A '%' followed by a digit, such as %2, is a placeholder the words named but Params did
        // not fill. A '%' at the very end of a text is allowed.
        for (const std::string& Text : {Words.Seen, Words.Action})
            for (std::size_t At = Text.find('%'); At != std::string::npos; At = Text.find('%', At + 1))
                EXPECT_FALSE(At + 1 < Text.size() && std::isdigit(static_cast<unsigned char>(Text[At + 1])))
                    << Text;
    }
}

} // namespace
