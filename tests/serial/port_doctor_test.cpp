// The connection doctor against made-up systems: each check, case by case.

#include "eventually.h"
#include "fake_system.h"
#include "port_doctor.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <set>

#include <spawn.h>
#include <sys/acl.h>
#include <sys/wait.h>

// Declared here so posix_spawn below can hand the simulator this test's own environment.
extern char** environ;

namespace fs = std::filesystem;
using enum TFindingKind;

namespace {

// The uid that the fake system's device nodes are owned by; each etc/passwd written in this file
// names it root, so refusals render owner=root.
const std::uint32_t Owner = Fake_Node_Owner();
// The test process's own group, which the expected group names show is the node's group here; each
// etc/group written below gives this gid the name a case needs: root in the fixture, dialout in
// the access cases.
const std::uint32_t My_Group = ::getgid();
// Offset from Owner so alice is never the node's owner, and only group, other or access-list bits
// can let her in.
const std::uint32_t Other_Uid = Owner + 1000;
// A gid this process does not have, named plugdev in the fixture's etc/group; it reaches a node
// only through an access-list entry.
const std::uint32_t Plugdev = My_Group + 4242;

// A user who is neither root nor the owner; uid and primary gid are both Other_Uid, so only the
// supplementary Groups passed in can match the node's group.
TUserIdentity alice(std::vector<std::uint32_t> Groups = {}) {
    return {Other_Uid, Other_Uid, std::move(Groups), "alice"};
}

// A finding's identifier with the parameters asked for, in the kind's order:
// "COM1 access-group group=dialout".
std::string render(const TFinding& F, const std::vector<std::string>& Shown) {
    // Machine-wide findings have no port and render with "-" in its place, as in "- brltty-none".
    std::string Text = (F.Port.empty() ? "-" : F.Port) + " " + std::string(Finding_Info(F.Kind).Id);
    // Parameters come out in the order Finding_Info declares, not the order of Shown, and empty
    // ones are dropped, so asking for "owner" on an access-ok finding adds nothing.
    for (std::string_view Name : Finding_Info(F.Kind).Params)
        if (std::find(Shown.begin(), Shown.end(), Name) != Shown.end() && !F.Param(Name).empty())
            Text += " " + std::string(Name) + "=" + F.Param(Name);
    return Text;
}

// Each test gets a fresh fake root with an empty PORTS folder, and name tables that call My_Group
// and the owner root and call Plugdev plugdev.
class Doctor : public ::testing::Test {
protected:
    Doctor() : Sys("sw_doctor"), Ports(Sys.Root / "PORTS") {
        // Tests make pins as links inside this folder, so it has to exist before any of them runs.
        fs::create_directories(Ports);
        // Since the node's group My_Group is named root here, access findings made through this
        // fixture show group=root.
        Sys.File("etc/group",
                 "root:x:" + std::to_string(My_Group) + ":\nplugdev:x:" + std::to_string(Plugdev) + ":\n");
        Sys.File("etc/passwd",
                 "root:x:" + std::to_string(Owner) + ":" + std::to_string(My_Group) + "::/root:/bin/sh\n");
    }

    // The findings of the kinds asked for, rendered with the parameters asked for.
    std::vector<std::string> Found(const std::set<TFindingKind>& Kinds,
                                   const std::vector<std::string>& Shown = {}, const std::string& Port = "",
                                   TUserIdentity User = alice(), bool Opened = false) {
        // An empty Port examines every numbered port; Opened says whether this program already has
        // the port open itself.
        TDoctorScope Scope{Port, Ports.string(), Sys.Root.string(), User, Opened};
        // Every finding is kept, not just the filtered ones, so Any_Problem can be asked of the
        // whole result afterwards.
        Last = Examine_Ports(Scope);
        std::vector<std::string> Lines;
        for (const TFinding& F : Last)
            if (Kinds.count(F.Kind)) Lines.push_back(render(F, Shown));
        return Lines;
    }

    TFakeSystem Sys;
    fs::path Ports;
    std::vector<TFinding> Last;
};

// The verdicts on whether the user may open a port; each access case below expects exactly one of
// them for its single port.
const std::set<TFindingKind> Access_Kinds = {fkAccessRoot,  fkAccessOk,   fkAccessRelogin,
                                             fkAccessGroup, fkAccessSeat, fkAccessNobody};

TEST_F(Doctor, WhoMayOpenTheDevice) {
    struct TCase {
        const char* Name;
        mode_t Mode;
        std::string Group_Line; // the node's group as /etc/group lists it
        TUserIdentity User;
        std::vector<std::string> Record; // udev's record of the tty
        std::string Expected;
    };
    const std::string G = std::to_string(My_Group);
    // Classes are tried as POSIX permission checks try them: uid 0, then owner, then group, then
    // other, and the first that matches decides; so 0606 refuses a group member though others may
    // read and write. Listed in etc/group but missing from the identity's groups gives relogin;
    // not listed at all gives access-group with the usermod command.
    const TCase Cases[] = {
        {"not in the group",
         0660,
         "dialout:x:" + G + ":bob",
         alice(),
         {},
         "COM1 access-group group=dialout command=sudo usermod -aG dialout alice"},
        {"in the group", 0660, "dialout:x:" + G + ":", alice({My_Group}), {}, "COM1 access-ok"},
        {"primary group",
         0660,
         "dialout:x:" + G + ":",
         {Other_Uid, My_Group, {}, "alice"},
         {},
         "COM1 access-ok"},
        {"added, not logged in again",
         0660,
         "dialout:x:" + G + ":bob,alice",
         alice(),
         {},
         "COM1 access-relogin group=dialout"},
        {"group may only read",
         0640,
         "dialout:x:" + G + ":",
         alice({My_Group}),
         {},
         "COM1 access-nobody owner=root group=dialout mode=0640"},
        {"only the owner",
         0600,
         "dialout:x:" + G + ":",
         alice(),
         {},
         "COM1 access-nobody owner=root group=dialout mode=0600"},
        {"the owner", 0600, "dialout:x:" + G + ":", {Owner, Plugdev, {}, "root"}, {}, "COM1 access-ok"},
        {"everyone", 0666, "dialout:x:" + G + ":", alice(), {}, "COM1 access-ok"},
        {"the group is refused, everyone else may",
         0606,
         "dialout:x:" + G + ":",
         alice({My_Group}),
         {},
         "COM1 access-nobody owner=root group=dialout mode=0606"},
        {"the seat's user", 0600, "dialout:x:" + G + ":", alice(), {"G:uaccess"}, "COM1 access-seat"},
        {"root", 0600, "dialout:x:" + G + ":", {0, 0, {}, "root"}, {}, "COM1 access-root"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // A system of its own per case, since each case needs a different etc/group line; the
        // fixture's Sys is not used here.
        TFakeSystem Own("sw_doctor_access");
        Own.File("etc/group", Case.Group_Line + "\n");
        // The owner is named root again, so refusals render owner=root.
        Own.File("etc/passwd", "root:x:" + std::to_string(Owner) + ":0::/root:/bin/sh\n");
        TFakeUsb Usb;
        // The tty's udev record; a "G:uaccess" tag in it gives access-seat even at mode 0600.
        Usb.Properties = Case.Record;
        Own.Usb_Adapter("ttyUSB0", Usb, Case.Mode);
        TDoctorScope Scope{"", (Own.Root / "PORTS").string(), Own.Root.string(), Case.User};
        std::vector<std::string> Lines;
        for (const TFinding& F : Examine_Ports(Scope))
            if (Access_Kinds.count(F.Kind)) Lines.push_back(render(F, {"group", "command", "owner", "mode"}));
        EXPECT_EQ(Lines, std::vector<std::string>{Case.Expected});
    }
}

// An access list (as logind's uaccess or an administrator sets it) grants or refuses beyond the
// mode.
TEST_F(Doctor, AccessListsCount) {
    // One node at 0600 for every case; each case's access list replaces the previous one on it.
    TFakeUsb Usb;
    Sys.Usb_Adapter("ttyUSB0", Usb, 0600);
    struct TCase {
        std::string Acl;
        TUserIdentity User;
        std::string Expected;
    };
    const std::string U = std::to_string(Other_Uid), P = std::to_string(Plugdev);
    // Traces: a named user entry rw- under mask rw- lets alice in; under mask r-- only read is
    // left, so nobody; a named plugdev entry asks alice to join plugdev, or lets her in once she
    // is in it; other rw- admits a user who matches no entry.
    const TCase Cases[] = {
        {"u::rw-,u:" + U + ":rw-,g::---,m::rw-,o::---", alice(), "COM1 access-ok"},
        {"u::rw-,u:" + U + ":rw-,g::---,m::r--,o::---", alice(),
         "COM1 access-nobody group=root"}, // the mask limits
        {"u::rw-,g::---,g:" + P + ":rw-,m::rw-,o::---", alice(), "COM1 access-group group=plugdev"},
        {"u::rw-,g::---,g:" + P + ":rw-,m::rw-,o::---", alice({Plugdev}), "COM1 access-ok"},
        {"u::rw-,g::---,g:" + P + ":rw-,m::rw-,o::rw-", alice({Plugdev + 1}), "COM1 access-ok"},
        // The owner is judged by the owner's entry alone, even when a named entry names them too.
        {"u::---,u:" + std::to_string(Owner) + ":rw-,g::---,m::rw-,o::---", {Owner, Plugdev, {}, "root"},
         "COM1 access-nobody group=root"},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Acl);
        // Parsed from the short text form, with entries joined by commas.
        acl_t Acl = ::acl_from_text(Case.Acl.c_str());
        ASSERT_NE(Acl, nullptr);
        const int Set = ::acl_set_file(Sys.Node("ttyUSB0").c_str(), ACL_TYPE_ACCESS, Acl);
        ::acl_free(Acl);
        // Some temporary file systems refuse access lists; GTEST_SKIP then ends the whole test,
        // not just this case.
        if (Set != 0) GTEST_SKIP() << "the temporary folder's file system has no access lists";
        // The node's group My_Group is named root in the fixture, hence group=root on refusals.
        EXPECT_EQ(Found(Access_Kinds, {"group"}, "", Case.User), std::vector<std::string>{Case.Expected});
    }
}

TEST_F(Doctor, BrlttyRulesThatClaimSerialAdapters) {
    // As the expected ids show, the line with no braille driver (1c71:c005) and the commented-out
    // line name no claimed chip; product "403" comes out as "0403", and the ids come out ascending
    // rather than in file order.
    const std::string Claims =
        "# Device: 1A86:7523\n"
        "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n"
        "ENV{PRODUCT}==\"403/6001/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"at,ce\", GOTO=\"brltty_usb_run\"\n"
        "ENV{PRODUCT}==\"1c71/c005/*\", GOTO=\"brltty_usb_run\"\n"
        "# ENV{PRODUCT}==\"10c4/ea60/*\"\n";
    // Rule paths are reported as on the machine itself, with no fake root in front.
    const std::string Usb_Rules = "/usr/lib/udev/rules.d/85-brltty.rules";
    struct TCase {
        const char* Name;
        std::function<void(TFakeSystem&)> Setup;
        std::vector<std::string> Expected;
    };
    const TCase Cases[] = {
        {"no brltty", [](TFakeSystem&) {}, {"- brltty-none"}},
        {"rules claim FTDI and CH340 chips",
         [&](TFakeSystem& S) { S.File("usr/lib/udev/rules.d/85-brltty.rules", Claims); },
         {"- brltty-rules rules=" + Usb_Rules + " ids=0403:6001, 1a86:7523"}},
        {"older rules by attributes, in /lib",
         [&](TFakeSystem& S) {
             // Older rules match on ATTRS; uppercase ids such as 10C4 come out lowercased.
             S.File(
                 "lib/udev/rules.d/90-brltty-device.rules",
                 "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"10C4\", ATTRS{idProduct}==\"EA60\", RUN+=\"x\"\n");
         },
         {"- brltty-rules rules=/lib/udev/rules.d/90-brltty-device.rules ids=10c4:ea60"}},
        {"switched off by an empty file in /etc",
         [&](TFakeSystem& S) {
             S.File("usr/lib/udev/rules.d/85-brltty.rules", Claims);
             // An empty file of the same name in /etc overrides the packaged one, as udev does
             // with rule files, so brltty counts as absent.
             S.File("etc/udev/rules.d/85-brltty.rules", "");
         },
         {"- brltty-none"}},
        {"a CH340 plugged in that has no port",
         [&](TFakeSystem& S) {
             S.File("usr/lib/udev/rules.d/85-brltty.rules", Claims);
             TFakeUsb Ch340 = TFakeUsb::Ch340();
             // Bound to usbfs with no tty of its own, this CH340 counts as taken, and brltty-took
             // names its id and product with the rules file responsible.
             Ch340.Driver = "usbfs";
             S.Usb_Device(Ch340);
             S.Usb_Adapter("ttyUSB0", TFakeUsb::Ftdi("1-2")); // has its port: brltty left it alone
         },
         {"- brltty-rules rules=" + Usb_Rules + " ids=0403:6001, 1a86:7523",
          "- brltty-took id=1a86:7523 product=USB Serial rules=" + Usb_Rules}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TFakeSystem Own("sw_doctor_brltty");
        Case.Setup(Own);
        TDoctorScope Scope{"", (Own.Root / "PORTS").string(), Own.Root.string(), alice()};
        std::vector<std::string> Lines;
        for (const TFinding& F : Examine_Ports(Scope))
            if (F.Kind == fkBrlttyNone || F.Kind == fkBrlttyRules || F.Kind == fkBrlttyTook)
                Lines.push_back(render(F, {"rules", "ids", "id", "product"}));
        EXPECT_EQ(Lines, Case.Expected);
    }
}

TEST_F(Doctor, ModemManagerAndTheDevicesItMustLeaveAlone) {
    struct TCase {
        const char* Name;
        bool Running;
        std::vector<std::string> Tty_Record, Device_Record;
        std::vector<std::string> Expected;
    };
    // The ignore flags count on the tty's record or on its USB device's; a value of 0 does not
    // count, so probing is reported as if no flag were set.
    const TCase Cases[] = {
        {"not running", false, {}, {}, {"- modemmanager-off"}},
        {"running, may probe", true, {}, {}, {"COM1 modemmanager-probes pid=812"}},
        {"told on the port", true, {"ID_MM_DEVICE_IGNORE=1"}, {}, {"COM1 modemmanager-ignores"}},
        {"told on the USB device", true, {}, {"ID_MM_DEVICE_IGNORE=1"}, {"COM1 modemmanager-ignores"}},
        {"told the port only", true, {"ID_MM_PORT_IGNORE=1"}, {}, {"COM1 modemmanager-ignores"}},
        {"told no", true, {"ID_MM_DEVICE_IGNORE=0"}, {}, {"COM1 modemmanager-probes pid=812"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TFakeSystem Own("sw_doctor_mm");
        // Process 1 exists in every case, so running or not differs only in the ModemManager
        // process.
        Own.Process(1, "systemd");
        // The pid given here is the one that probes findings report.
        if (Case.Running) Own.Process(812, "ModemManager");
        TFakeUsb Usb;
        Usb.Properties = Case.Tty_Record;
        Usb.Device_Properties = Case.Device_Record;
        Own.Usb_Adapter("ttyUSB0", Usb);
        TDoctorScope Scope{"", (Own.Root / "PORTS").string(), Own.Root.string(), alice()};
        std::vector<std::string> Lines;
        for (const TFinding& F : Examine_Ports(Scope))
            if (F.Kind == fkModemManagerOff || F.Kind == fkModemManagerIgnores ||
                F.Kind == fkModemManagerProbes)
                Lines.push_back(render(F, {"pid"}));
        EXPECT_EQ(Lines, Case.Expected);
    }
}

TEST_F(Doctor, WhoHoldsThePort) {
    TFakeUsb Usb;
    Sys.Usb_Adapter("ttyUSB0", Usb);
    // The program a lock may name; a lock naming pid 4321 is reported with this program's name.
    Sys.Process(4321, "minicom");
    const std::set<TFindingKind> Kinds = {fkNotHeld, fkHeldLocked, fkHeldOpen, fkStaleLock, fkHeldOpenToo};
    const std::vector<std::string> Shown = {"pid", "program", "lock"};
    struct TCase {
        const char* Name;
        std::string Folder, Content;
        std::vector<std::string> Expected;
        bool Opened = false; // this program has the port open all the same
    };
    const std::int32_t Pid = 4321;
    // The pid's four raw bytes in this machine's byte order, the binary lock form that the doctor
    // also reads.
    const std::string Binary_Pid(reinterpret_cast<const char*>(&Pid), sizeof Pid);
    // A text lock may be space-padded; a lock whose pid runs no process, or that cannot be read,
    // is stale, and the port then counts as not held; the stale finding carries a pid only when
    // one could be read.
    const TCase Cases[] = {
        {"no lock", "", "", {"COM1 not-held"}},
        {"text lock",
         "run/lock",
         "      4321\n",
         {"COM1 held-locked pid=4321 program=minicom lock=/run/lock/LCK..ttyUSB0"}},
        {"text lock in /var/lock",
         "var/lock",
         "4321\n",
         {"COM1 held-locked pid=4321 program=minicom lock=/var/lock/LCK..ttyUSB0"}},
        {"binary lock",
         "run/lock",
         Binary_Pid,
         {"COM1 held-locked pid=4321 program=minicom lock=/run/lock/LCK..ttyUSB0"}},
        {"stale lock",
         "run/lock",
         "      9999\n",
         {"COM1 stale-lock lock=/run/lock/LCK..ttyUSB0 pid=9999", "COM1 not-held"}},
        {"unreadable lock",
         "run/lock",
         "garbage",
         {"COM1 stale-lock lock=/run/lock/LCK..ttyUSB0", "COM1 not-held"}},
        {"text lock, the port open here all the same",
         "run/lock",
         "4321\n",
         {"COM1 held-open-too pid=4321 program=minicom"},
         true},
        {"no lock, the port open here", "", "", {"COM1 not-held"}, true},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        // Both lock folders are emptied each round so no earlier case's lock is left behind.
        fs::remove_all(Sys.Root / "run/lock");
        fs::remove_all(Sys.Root / "var/lock");
        if (!Case.Folder.empty()) {
            fs::create_directories(Sys.Root / Case.Folder);
            // Binary mode keeps the raw pid bytes as they are.
            std::ofstream(Sys.Root / Case.Folder / "LCK..ttyUSB0", std::ios::binary) << Case.Content;
        }
        EXPECT_EQ(Found(Kinds, Shown, "", alice(), Case.Opened), Case.Expected);
    }
}

TEST_F(Doctor, LatencyAndStablePaths) {
    TFakeUsb Slow;
    // A latency timer of 16 ms is reported as high, together with the sysfs attribute to change; 1
    // ms is reported as low, without it.
    Slow.Latency = "16";
    Slow.Links = {"serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"};
    Sys.Usb_Adapter("ttyUSB0", Slow);
    TFakeUsb Fast;
    Fast.Socket = "1-2";
    Fast.Serial = "B";
    Fast.Latency = "1";
    // Has both a by-id and a by-path link; only the by-id one appears in its findings.
    Fast.Links = {"serial/by-id/usb-FTDI_FT232R_USB_UART_B-if00-port0",
                  "serial/by-path/pci-usb-0:2:1.0-port0"};
    Sys.Usb_Adapter("ttyUSB1", Fast);
    Sys.Usb_Adapter("ttyUSB2", TFakeUsb::Ch340("1-3")); // no latency timer, no stable path
    Sys.Uart("ttyS0");
    // Pinning COM5 to ttyUSB1's by-id link turns its stable-path finding into pinned; unpinned
    // ttyUSB0 instead gets stable-path with its link and the PORTS entry for its number.
    fs::create_symlink(Sys.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B-if00-port0"), Ports / "COM5");

    const std::string Com = (Ports / "COM").string();
    // Numbering puts ttyS0 on COM1, ttyUSB0 on COM2 and the CH340 on COM3, with ttyUSB1 on its
    // pinned COM5; the UART on COM1 yields none of these kinds.
    EXPECT_EQ(Found({fkLatencyLow, fkLatencyHigh, fkPinned, fkStablePath, fkNoStablePath},
                    {"ms", "attribute", "link", "entry"}),
              (std::vector<std::string>{
                  "COM2 latency-high ms=16 attribute=/sys/class/tty/ttyUSB0/device/latency_timer",
                  "COM2 stable-path link=" +
                      Sys.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0") +
                      " entry=" + Com + "2",
                  "COM3 no-stable-path",
                  "COM5 latency-low ms=1",
                  "COM5 pinned link=" + Sys.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_B-if00-port0") +
                      " entry=" + Com + "5",
              }));
}

TEST_F(Doctor, WhichPortsAreExamined) {
    const std::set<TFindingKind> Kinds = {fkPortUnknown, fkDeviceMissing, fkNoPorts, fkAccessGroup,
                                          fkAccessOk};
    // With no devices and no pins the only finding is the machine-wide no-ports, and it counts as
    // a problem.
    EXPECT_EQ(Found(Kinds), std::vector<std::string>{"- no-ports"});
    EXPECT_TRUE(Any_Problem(Last));

    TFakeUsb Usb;
    Sys.Usb_Adapter("ttyUSB0", Usb, 0666);
    // A pin to a link that does not exist, so COM4 is reported device-missing with that path.
    fs::create_symlink(Sys.Path("dev/serial/by-id/gone"), Ports / "COM4");
    // A plain file under the fake root, openable by everyone, given by path as a port.
    const std::string Pts = Sys.Path("pts-7");
    std::ofstream(Pts) << "";
    ::chmod(Pts.c_str(), 0666);
    struct TCase {
        std::string Port;
        std::vector<std::string> Expected;
    };
    // Names are matched regardless of case and rendered in capitals; a path given as the port is
    // rendered as given; an unknown name gives port-unknown.
    const TCase Cases[] = {
        {"", {"COM1 access-ok"}},
        {"com1", {"COM1 access-ok"}},
        {Sys.Node("ttyUSB0"), {Sys.Node("ttyUSB0") + " access-ok"}},
        {"COM4", {"COM4 device-missing device=" + Sys.Path("dev/serial/by-id/gone")}},
        {"COM9", {"COM9 port-unknown"}},
        {Pts, {Pts + " access-ok"}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Port);
        // The device parameter is shown only for COM4; an empty name in Shown matches no
        // parameter.
        EXPECT_EQ(Found(Kinds, {Case.Port == "COM4" ? "device" : ""}, Case.Port), Case.Expected);
    }
    // Examining only COM1, whose node is 0666, finds nothing wrong, unlike the empty system at the
    // start.
    Found(Kinds, {}, "COM1");
    EXPECT_FALSE(Any_Problem(Last));
}

// Paths of this machine given as the port: what is no terminal is no serial device, said in one
// finding, as the serial port refuses it; a terminal is examined, and the simulator at the far end
// of its own pseudo-terminal is no other program holding it.
TEST(DoctorPaths, WhatIsNoTerminalIsNoSerialDevice) {
    // A real temporary folder with "/" as the root, so these paths are examined as on the machine
    // itself.
    const TTestFolder Dir("sw_doctor_paths");
    fs::create_directories(Dir / "folder");
    std::ofstream(Dir / "file") << "data";
    ASSERT_EQ(::mkfifo((Dir / "fifo").c_str(), 0600), 0);
    const fs::path Link = Dir / "COM9";
    // The simulator is started with a link path at which it is expected to place a link to its
    // pseudo-terminal.
    std::vector<std::string> Args = {SIM_PROGRAM, "--link", Link.string()};
    std::vector<char*> Argv;
    // posix_spawn takes mutable char pointers ending in a null pointer; these point into Args,
    // which must outlive the call.
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    pid_t Sim = 0;
    ASSERT_EQ(::posix_spawn(&Sim, SIM_PROGRAM, nullptr, nullptr, Argv.data(), environ), 0);
    // The destructor stops and reaps the simulator on every way out, including an ASSERT failure
    // that returns early.
    struct TCleanUp {
        pid_t Sim;
        ~TCleanUp() {
            ::kill(Sim, SIGTERM);
            ::waitpid(Sim, nullptr, 0);
        }
    } Clean_Up{Sim};
    // The link appears only once the simulator is running; Eventually polls until it does.
    ASSERT_TRUE(Eventually([&] { return fs::is_symlink(Link); }));

    const struct {
        std::string Port;
        bool Serial;
    } Cases[] = {
        {(Dir / "file").string(), false},
        {(Dir / "folder").string(), false},
        {(Dir / "fifo").string(), false},
        {"/dev/zero", false},
        {"/dev/null", false},
        {Link.string(), true},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Port);
        std::vector<TFinding> Of_Port;
        // No user is given; findings of other ports and machine-wide ones are left out by matching
        // the port exactly.
        for (TFinding& F : Examine_Ports({Case.Port, (Dir / "PORTS").string(), "/", std::nullopt}))
            if (F.Port == Case.Port) Of_Port.push_back(std::move(F));
        if (!Case.Serial) {
            ASSERT_EQ(Of_Port.size(), 1u);
            EXPECT_EQ(Of_Port[0].Kind, fkNotSerial);
            // The device parameter is the canonical path, so a relative or linked path is reported
            // as what it resolves to.
            EXPECT_EQ(Of_Port[0].Param("device"), fs::weakly_canonical(Case.Port).string());
            EXPECT_TRUE(Any_Problem(Of_Port));
        } else {
            // Not one finding of the pseudo-terminal may be a problem, and not-held must be among
            // them.
            for (const TFinding& F : Of_Port)
                EXPECT_NE(F.Status(), TFindingStatus::fsProblem) << Finding_Info(F.Kind).Id;
            EXPECT_TRUE(std::any_of(Of_Port.begin(), Of_Port.end(),
                                    [](const TFinding& F) { return F.Kind == fkNotHeld; }));
        }
    }
}

// Finding_Kinds is indexed by kind, so each entry's Kind must equal its position and each Id must
// be unique.
TEST(DoctorKinds, TheTableFollowsTheKindsAndItsIdentifiersAreUnique) {
    std::set<std::string_view> Ids;
    for (std::size_t I = 0; I < Finding_Kinds.size(); ++I) {
        EXPECT_EQ(static_cast<std::size_t>(Finding_Kinds[I].Kind), I);
        EXPECT_TRUE(Ids.insert(Finding_Kinds[I].Id).second) << Finding_Kinds[I].Id;
    }
    // Parameters are given by position in the kind's declared order; the third of access-group is
    // its group.
    const TFinding Finding{fkAccessGroup, "COM1", {"/dev/ttyUSB0", "alice", "dialout", "sudo …"}};
    EXPECT_EQ(Finding.Param("group"), "dialout");
    // A name the kind does not declare reads as empty.
    EXPECT_EQ(Finding.Param("pid"), "");
    // access-group counts as a problem, and that status renders as "problem".
    EXPECT_EQ(Finding.Status(), TFindingStatus::fsProblem);
    EXPECT_EQ(Status_Id(Finding.Status()), "problem");
}

} // namespace
