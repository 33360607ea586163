// The connection doctor on Windows: on a made-up system of typical field troubles (a CH340 without
// its driver, a PL2303 with a problem code, a port held by another program, the FTDI latency
// timer, an adapter that is not plugged in, a name that is no port), through the command-line tool
// in text and JSON, and on Wine's own ports against the simulated converter.

#include "cli_commands.h"
#include "comm_int.h"
#include "eventually.h"
#include "exit_codes.h"
#include "port_doctor.h"
#include "sim_converter.h"
#include "test_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;
using enum TFindingKind;

namespace {

struct TMadeUpDevice {
    const char* File;
    const char* Lines;
};

// COM3 an FTDI with a serial number and the driver's default latency timer; COM4 a Bluetooth link;
// COM5 a CH340 without a serial number that another program holds; COM6 an FTDI set to 1 ms;
// COM11 a PL2303 whose driver refuses to start it (code 10); a CH340 whose driver is not
// installed (code 28, no port); an FTDI that Windows remembers on COM8 but that is not plugged in.
const TMadeUpDevice System[] = {
    {"ftdi",
     "instance_id=FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000\nparent_id=USB\\VID_0403&PID_6001\\A50285BI\n"
     "friendly_name=USB Serial Port (COM3)\nservice=FTDIBUS\nmfg=FTDI\nport_name=COM3\nlatency=16\n"},
    {"bluetooth",
     "instance_id=BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1A2B&0&001122334455_"
     "C00000000\n"
     "friendly_name=Standard Serial over Bluetooth link (COM4)\nservice=BTHMODEM\nport_name=COM4\n"},
    {"ch340",
     "instance_id=USB\\VID_1A86&PID_7523\\5&1F2E3D4C&0&2\nfriendly_name=USB-SERIAL CH340 (COM5)\n"
     "service=CH341SER_A64\nmfg=wch.cn\nlocation=Port_#0002.Hub_#0001\nport_name=COM5\nopen_error=5\n"},
    {"ftdi-fast",
     "instance_id=FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000\nfriendly_name=USB Serial Port (COM6)\n"
     "service=FTDIBUS\nmfg=FTDI\nport_name=COM6\nlatency=1\n"},
    {"pl2303", "instance_id=USB\\VID_067B&PID_2303\\5&1F2E3D4C&0&5\nfriendly_name=Prolific USB-to-Serial "
               "Comm Port (COM11)\n"
               "service=Ser2pl\nmfg=Prolific\nport_name=COM11\nproblem=10\n"},
    {"ch340-no-driver",
     "instance_id=USB\\VID_1A86&PID_7523\\5&1F2E3D4C&0&4\nbus_description=USB Serial\nproblem=28\n"},
    {"ftdi-gone",
     "instance_id=FTDIBUS\\VID_0403+PID_6001+FT9ZZZZZA\\0000\nfriendly_name=USB Serial Port (COM8)\n"
     "service=FTDIBUS\nport_name=COM8\npresent=0\n"},
};

const std::string Missing_Driver = "- driver-missing device=USB Serial id=1a86:7523 maker=WCH";

// A finding's identifier with its parameters, but the port's own name again and a maker's web page:
// "COM3 latency-timer ms=16 name=USB Serial Port (COM3)".
std::string render(const TFinding& F) {
    std::string Text = (F.Port.empty() ? "-" : F.Port) + " " + std::string(Finding_Info(F.Kind).Id);
    for (std::string_view Name : Finding_Info(F.Kind).Params)
        if (Name != "site" && F.Param(Name) != F.Port && !F.Param(Name).empty())
            Text += " " + std::string(Name) + "=" + F.Param(Name);
    return Text;
}

std::vector<std::string> rendered(const std::vector<TFinding>& Findings) {
    std::vector<std::string> Lines;
    for (const TFinding& F : Findings)
        Lines.push_back(render(F));
    return Lines;
}

class WindowsDoctor : public ::testing::Test {
protected:
    WindowsDoctor() : Root("sw_win_doctor") {
        fs::create_directories(Root / "devices");
        for (const TMadeUpDevice& Device : System)
            std::ofstream(Root / "devices" / Device.File) << Device.Lines;
    }

    std::vector<std::string> Found(const std::string& Port, bool Opened = false,
                                   std::optional<std::int32_t> Open_Error = std::nullopt) {
        return rendered(Examine_Ports({Port, "unused", Root.string(), std::nullopt, Opened, Open_Error}));
    }

    TTestFolder Root;
};

// Every port without opening any: what the records tell. An open that failed concerns the one
// port it was of, not every port.
TEST_F(WindowsDoctor, EveryPortFromTheRecordsAlone) {
    EXPECT_EQ(Found("", false, 2), Found(""));
    EXPECT_EQ(Found(""),
              (std::vector<std::string>{
                  Missing_Driver,
                  "COM3 latency-timer ms=16 name=USB Serial Port (COM3)",
                  "COM3 serial-number serial=A50285BI",
                  "COM5 no-serial-number",
                  "COM6 latency-low ms=1",
                  "COM6 serial-number serial=DN01ABCD",
                  "COM11 driver-problem device=Prolific USB-to-Serial Comm Port (COM11) id=067b:2303 code=10",
              }));
}

// One port asked about: it is opened once to see whether another program holds it, unless this
// program's own open already said so or this program has it open.
TEST_F(WindowsDoctor, OnePort) {
    const struct {
        const char* Port;
        bool Opened;
        std::optional<std::int32_t> Open_Error;
        std::vector<std::string> Expected; // after the driver that did not install
    } Cases[] = {
        {"COM3",
         false,
         std::nullopt,
         {"COM3 not-held", "COM3 latency-timer ms=16 name=USB Serial Port (COM3)",
          "COM3 serial-number serial=A50285BI"}},
        {"COM3",
         false,
         32, // ERROR_SHARING_VIOLATION, from the window's failed open
         {"COM3 held-unnamed code=32", "COM3 latency-timer ms=16 name=USB Serial Port (COM3)",
          "COM3 serial-number serial=A50285BI"}},
        {"com5", false, std::nullopt, {"COM5 held-unnamed code=5", "COM5 no-serial-number"}},
        {"\\\\.\\COM5", false, std::nullopt, {"COM5 held-unnamed code=5", "COM5 no-serial-number"}},
        {"COM5", true, std::nullopt, {"COM5 no-serial-number"}},
        {"COM4", false, std::nullopt, {"COM4 not-held"}},
        {"COM4", false, 2, {"COM4 adapter-gone name=Standard Serial over Bluetooth link (COM4)"}},
        {"COM11",
         false,
         std::nullopt,
         {"COM11 driver-problem device=Prolific USB-to-Serial Comm Port (COM11) id=067b:2303 code=10"}},
        {"COM8", false, std::nullopt, {"COM8 adapter-gone name=USB Serial Port (COM8)"}},
        {"COM42", false, std::nullopt, {"COM42 port-unknown"}},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Port);
        std::vector<std::string> Expected{Missing_Driver};
        Expected.insert(Expected.end(), Case.Expected.begin(), Case.Expected.end());
        EXPECT_EQ(Found(Case.Port, Case.Opened, Case.Open_Error), Expected);
    }
}

TEST(WindowsDoctorEmpty, NoComPortAtAll) {
    TTestFolder Root("sw_win_doctor_empty");
    fs::create_directories(Root / "devices");
    const std::vector<TFinding> Findings = Examine_Ports({"", "unused", Root.string(), std::nullopt});
    EXPECT_EQ(rendered(Findings), std::vector<std::string>{"- no-com-ports"});
    EXPECT_TRUE(Any_Problem(Findings));
}

// The command-line tool: the maker's driver page and the Device Manager's path in the words, the
// same exit status as on Linux.
TEST_F(WindowsDoctor, CommandLine) {
    TCliOptions Options;
    Options.Ports_Dir = "unused";
    Options.System_Root = Root.string();
    Options.Port = "COM5";
    Options.Json = true;
    std::ostringstream Out;
    EXPECT_EQ(Cli_Doctor(Options, Out), Exit_Problem);
    const json J = json::parse(Out.str());
    EXPECT_EQ(J["ok"], false);
    EXPECT_EQ(J["exit_code"], Exit_Problem);
    const auto Find = [&](const char* Id) {
        const auto It = std::find_if(J["findings"].begin(), J["findings"].end(),
                                     [&](const json& F) { return F["id"] == Id; });
        return It == J["findings"].end() ? json() : *It;
    };
    const json Held = Find("held-unnamed");
    EXPECT_EQ(Held["status"], "problem");
    EXPECT_EQ(Held["port"], "COM5");
    EXPECT_EQ(Held["params"], (json{{"device", "COM5"}, {"code", "5"}}));
    EXPECT_EQ(Held["seen"],
              "Another program has COM5 open: Windows denies this program access (system error 5) "
              "and does not say which program has it.");
    const json Driver = Find("driver-missing");
    EXPECT_EQ(Driver["params"]["site"], "https://www.wch-ic.com/downloads/CH341SER_EXE.html");
    EXPECT_EQ(Driver["action"], "Install the driver of WCH for it from https://www.wch-ic.com/downloads/"
                                "CH341SER_EXE.html, then pull the adapter out and plug it in again.");

    Options.Json = false;
    Options.Port = "COM3";
    std::ostringstream Text;
    EXPECT_EQ(Cli_Doctor(Options, Text), Exit_Problem); // the CH340 without its driver
    EXPECT_NE(Text.str().find("COM3:\n  ok      No other program holds COM3.\n"
                              "  warning The FTDI driver holds received bytes back for up to 16 ms"),
              std::string::npos)
        << Text.str();
    EXPECT_NE(Text.str().find("Ports (COM & LPT) \u203a USB Serial Port (COM3) \u203a Properties"),
              std::string::npos)
        << Text.str();
}

// On Wine's own ports: the doctor of every port opens none of them (the simulator counts the
// sessions on its terminal), the doctor of one port opens it once and finds it free. (Wine lets
// any number of programs open a serial device, so a port that another program holds is a case of
// the made-up system above.)
TEST(WindowsDoctorWine, OpensOnlyThePortAskedAbout) {
    TSimConverter Sim;
    Sim.Start();
    const auto Of = [](const std::string& Port) {
        std::vector<std::string> Lines;
        for (const TFinding& F : Examine_Ports({Port, "unused", "/", std::nullopt}))
            if (F.Port == "COM9") Lines.push_back(render(F));
        return Lines;
    };
    EXPECT_EQ(Of(""), std::vector<std::string>{});
    EXPECT_EQ(Of("COM9"), std::vector<std::string>{"COM9 not-held"});
    ASSERT_TRUE(Eventually([&] { return Sim.Counters().Closes >= 1; }));
    EXPECT_EQ(Of(""), std::vector<std::string>{});
    // A session of our own ends the count: had a listing opened the port, it would show here.
    TComm Port;
    Port.SetDeviceName(Sim.Slave_Path());
    Port.Open();
    Port.Close();
    ASSERT_TRUE(Eventually([&] { return Sim.Counters().Closes >= 2; }));
    EXPECT_EQ(Sim.Counters().Closes, 2u);
    Sim.Stop();
}

} // namespace
