// Port numbering and adapter identity against a made-up system and PORTS folder.

#include "fake_system.h"
#include "port_list.h"
#include "port_scan.h"
#include "sys_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh fake root and an empty PORTS folder; a pin is a link in that folder named
// as the port.
class PortList : public ::testing::Test {
protected:
    PortList() : Sys("sw_ports"), Ports(Sys.Root / "PORTS") { fs::create_directories(Ports); }

    // The target need not exist, which lets tests pin unplugged devices.
    void Pin(const std::string& Name, const fs::path& Target) { fs::create_symlink(Target, Ports / Name); }

    // Renders each entry as Name=Path#Number so whole lists compare in one check.
    static std::vector<std::string> Lines(const std::vector<TPortEntry>& Entries) {
        std::vector<std::string> Lines;
        for (const TPortEntry& Entry : Entries)
            Lines.push_back(Entry.Name + "=" + Entry.Path + "#" + std::to_string(Entry.Number));
        return Lines;
    }
    // A fresh List_Ports on every call, with no memory of earlier numbers, unlike a TPortList.
    std::vector<std::string> Listed() { return Lines(List_Ports(Ports.string(), Sys.Root.string())); }

    TFakeSystem Sys;
    fs::path Ports;
};

// Socket and serial number are what tell these adapters apart.
TFakeUsb usb(const std::string& Socket, const std::string& Serial) {
    TFakeUsb Usb;
    Usb.Socket = Socket;
    Usb.Serial = Serial;
    return Usb;
}

TEST_F(PortList, MachineDevicesTakeTheNumbersThatNoPinnedEntryHolds) {
    // Virtual terminals such as tty0 and ptmx get no port, and neither does ttyS1 below.
    Sys.Virtual_Tty("tty0");
    Sys.Virtual_Tty("ptmx");
    Sys.Uart("ttyS0");
    Sys.Uart("ttyS1", "0"); // configured UART that is not there
    Sys.Usb_Adapter("ttyUSB10", usb("1-1", "A"));
    Sys.Usb_Adapter("ttyUSB2", usb("1-2", "B"));
    TFakeUsb Acm = usb("1-3", "C");
    Acm.Driver = "cdc_acm";
    Sys.Usb_Adapter("ttyACM0", Acm);

    const fs::path Present = Sys.Root / "sim-pty";
    std::ofstream(Present) << "";
    Pin("COM1", "/dev/no-such-pts/7"); // adapter unplugged: holds its number, not listed
    Pin("COM3", Present);
    Pin("COM5", Sys.Node("ttyUSB2")); // pinned machine device: no second number
    // COM0, COM03 and COMX are not taken as pins and claim no number; none of them appears below.
    Pin("COM0", Present);
    Pin("COM03", Present);
    Pin("COMX", Present);
    // A plain file in PORTS is ignored too.
    std::ofstream(Ports / "README") << "";

    // Free numbers go to the unpinned machine devices in turn: 2 to ttyACM0, 4 to ttyS0, 6 to
    // ttyUSB10, and the list comes out by number.
    const std::vector<std::string> Expected = {
        "COM2=" + Sys.Node("ttyACM0") + "#2", "COM3=" + Present.string() + "#3",
        "COM4=" + Sys.Node("ttyS0") + "#4", "COM5=" + Sys.Node("ttyUSB2") + "#5",
        "COM6=" + Sys.Node("ttyUSB10") + "#6"};
    EXPECT_EQ(Listed(), Expected);
}

TEST_F(PortList, PortPathResolvesNamesAndPassesPaths) {
    Sys.Usb_Adapter("ttyUSB0", usb("1-1", "A"));
    // A relative link resolves against the PORTS folder, here to Sys.Root/devices/missing, and
    // Port_Path returns it even though nothing is there.
    Pin("COM1", "../devices/missing"); // relative link, device absent
    struct TCase {
        std::string Port;
        std::optional<std::string> Path;
    };
    // com2 is matched ignoring case and is ttyUSB0's free number since COM1 is pinned; an absolute
    // path passes through unchecked; an unknown COM name, a bare tty name and an empty string give
    // no path.
    const TCase Cases[] = {
        {"COM1", (Sys.Root / "devices" / "missing").string()},
        {"com2", Sys.Node("ttyUSB0")},
        {"/dev/ttyS7", "/dev/ttyS7"},
        {"COM3", std::nullopt},
        {"ttyUSB0", std::nullopt},
        {"", std::nullopt},
    };
    for (const TCase& Case : Cases)
        EXPECT_EQ(Port_Path(Case.Port, Ports.string(), Sys.Root.string()), Case.Path) << Case.Port;
}

TEST_F(PortList, MissingFoldersListNothing) {
    // Neither the PORTS folder nor the root exists; the result is an empty list, not an error.
    EXPECT_TRUE(List_Ports((Sys.Root / "none").string(), (Sys.Root / "none").string()).empty());
}

// What the port list knows of each kind of device, and the description made of it.
TEST_F(PortList, AdapterIdentityAndDescription) {
    struct TCase {
        std::string Tty, Driver, Vendor, Model, Maker, Product, Serial, Socket; // as the adapter has them
        std::string Key, Description;                                           // as the list makes them
    };
    // Traced: FTDI with serial A50285BI keys as usb:0403:6001:A50285BI:00:0 and describes as
    // maker, the product shortened to "FT232R", then the serial in brackets; with no serial the
    // key names the socket instead, and with no maker or product the description falls back to
    // "USB" and the ids.
    const TCase Cases[] = {
        {"ttyACM0", "cdc_acm", "2341", "0043", "Arduino (www.arduino.cc)", "Arduino Uno", "8593731", "1-5",
         "usb:2341:0043:8593731:00:", "Arduino (www.arduino.cc) Arduino Uno (8593731)"},
        {"ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A50285BI", "1-1",
         "usb:0403:6001:A50285BI:00:0", "FTDI FT232R (A50285BI)"},
        // No serial number, no maker string: the socket tells it from another of its kind.
        {"ttyUSB1", "ch341", "1a86", "7523", "", "USB Serial", "", "1-2", "usb-at:1-2:00:0", "USB Serial"},
        {"ttyUSB2", "cp210x", "10c4", "ea60", "Silicon Labs", "CP2102 USB to UART Bridge Controller", "0001",
         "1-3", "usb:10c4:ea60:0001:00:0", "Silicon Labs CP2102 (0001)"},
        {"ttyUSB3", "ftdi_sio", "0403", "6001", "", "", "", "1-4", "usb-at:1-4:00:0", "USB 0403:6001"},
    };
    const std::string By_Id = "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    const std::string By_Path = "serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0";
    for (const TCase& C : Cases) {
        TFakeUsb Usb;
        Usb.Driver = C.Driver;
        Usb.Vendor = C.Vendor;
        Usb.Product_Id = C.Model;
        Usb.Maker = C.Maker;
        Usb.Product = C.Product;
        Usb.Serial = C.Serial;
        Usb.Socket = C.Socket;
        // Only ttyUSB0 gets stable links, so only it may report By_Id and By_Path.
        if (C.Tty == "ttyUSB0") Usb.Links = {By_Id, By_Path};
        Sys.Usb_Adapter(C.Tty, Usb);
    }
    Sys.Uart("ttyS0");

    // Folder_Devices reads device information from files under the fake root rather than from
    // libudev.
    const std::vector<TAdapter> Adapters = Machine_Serial_Devices(*Folder_Devices(Sys.Root.string()));
    // Every USB case plus the UART.
    ASSERT_EQ(Adapters.size(), std::size(Cases) + 1);
    for (const TAdapter& A : Adapters) {
        SCOPED_TRACE(A.Tty);
        EXPECT_EQ(A.Device, Sys.Node(A.Tty));
        const auto C =
            std::find_if(std::begin(Cases), std::end(Cases), [&](const TCase& C) { return C.Tty == A.Tty; });
        if (C == std::end(Cases)) { // the UART: a driver and nothing of USB
            EXPECT_EQ(A.Tty, "ttyS0");
            EXPECT_EQ(A.Driver, "serial");
            // Concatenating checks that all these fields are empty at once.
            EXPECT_EQ(A.Vendor_Id + A.Maker + A.Product + A.Serial + A.By_Id, "");
            EXPECT_EQ(A.Key, "tty:ttyS0");
            EXPECT_EQ(Adapter_Description(A), "serial");
            continue;
        }
        EXPECT_EQ(A.Driver, C->Driver);
        EXPECT_EQ(A.Vendor_Id + ":" + A.Product_Id, C->Vendor + ":" + C->Model);
        EXPECT_EQ(A.Maker, C->Maker);
        EXPECT_EQ(A.Product, C->Product);
        EXPECT_EQ(A.Serial, C->Serial);
        EXPECT_EQ(A.By_Id, A.Tty == "ttyUSB0" ? Sys.Path("dev/" + By_Id) : "");
        EXPECT_EQ(A.By_Path, A.Tty == "ttyUSB0" ? Sys.Path("dev/" + By_Path) : "");
        EXPECT_EQ(A.Key, C->Key);
        EXPECT_EQ(Adapter_Description(A), C->Description);
    }
    // An adapter with nothing known describes as empty text.
    EXPECT_EQ(Adapter_Description(TAdapter{}), "");
}

// Without pins, an adapter that comes back gets the number it had, whatever ttyUSB it comes back
// as; its number stays free meanwhile. A list made afresh numbers what is there.
TEST_F(PortList, AnAdapterThatComesBackKeepsItsNumber) {
    // Unlike List_Ports, a TPortList remembers which adapter had which number across calls to
    // List.
    TPortList List(Ports.string(), Sys.Root.string());
    Sys.Uart("ttyS0");
    Sys.Usb_Adapter("ttyUSB0", usb("1-1", "A"));
    Sys.Usb_Adapter("ttyUSB1", usb("1-2", "B"));
    EXPECT_EQ(Lines(List.List()), (std::vector<std::string>{"COM1=" + Sys.Node("ttyS0") + "#1",
                                                            "COM2=" + Sys.Node("ttyUSB0") + "#2",
                                                            "COM3=" + Sys.Node("ttyUSB1") + "#3"}));

    // A's number 2 stays reserved while it is away, so C gets 4, the next number after those in
    // use.
    Sys.Unplug("1-1"); // A goes; C comes and does not take A's number
    Sys.Usb_Adapter("ttyUSB0", usb("1-3", "C"));
    EXPECT_EQ(Lines(List.List()), (std::vector<std::string>{"COM1=" + Sys.Node("ttyS0") + "#1",
                                                            "COM3=" + Sys.Node("ttyUSB1") + "#3",
                                                            "COM4=" + Sys.Node("ttyUSB0") + "#4"}));
    EXPECT_EQ(List.Path_Of("COM2"), std::nullopt);

    Sys.Usb_Adapter("ttyUSB2", usb("1-4", "A")); // A again, in another socket
    // A is recognised by its serial rather than its socket or tty, takes COM2 back, and Path_Of
    // follows it to ttyUSB2.
    EXPECT_EQ(Lines(List.List()), (std::vector<std::string>{"COM1=" + Sys.Node("ttyS0") + "#1",
                                                            "COM2=" + Sys.Node("ttyUSB2") + "#2",
                                                            "COM3=" + Sys.Node("ttyUSB1") + "#3",
                                                            "COM4=" + Sys.Node("ttyUSB0") + "#4"}));
    EXPECT_EQ(List.Path_Of("COM2"), Sys.Node("ttyUSB2"));

    // A pin made meanwhile on a remembered number wins; the adapter moves to a free one.
    Pin("COM2", Sys.Root / "sim-pty");
    // The pin's target is created before the next listing, so COM2 is a present pin and outranks
    // A's remembered number.
    std::ofstream(Sys.Root / "sim-pty") << "";
    const auto Now = List.List();
    const auto A =
        std::find_if(Now.begin(), Now.end(), [](const TPortEntry& P) { return P.Adapter.Serial == "A"; });
    ASSERT_NE(A, Now.end());
    // A moves to COM5, the lowest number not pinned or remembered for another adapter.
    EXPECT_EQ(A->Name, "COM5");

    // A fresh list remembers nothing and numbers what is there in order around the pin: ttyS0, the
    // pin on 2, then ttyUSB0, ttyUSB1, ttyUSB2.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"COM1=" + Sys.Node("ttyS0") + "#1",
                                                  "COM2=" + (Sys.Root / "sim-pty").string() + "#2",
                                                  "COM3=" + Sys.Node("ttyUSB0") + "#3",
                                                  "COM4=" + Sys.Node("ttyUSB1") + "#4",
                                                  "COM5=" + Sys.Node("ttyUSB2") + "#5"}));
}

// Two adapters that claim the same identity (clones sharing a serial number) both get a port.
TEST_F(PortList, ClonesWithOneSerialNumberEachGetANumber) {
    // Two adapters with one serial in different sockets: both are numbered, and the numbers hold
    // over a second round.
    TPortList List(Ports.string(), Sys.Root.string());
    Sys.Usb_Adapter("ttyUSB0", usb("1-1", "SAME"));
    Sys.Usb_Adapter("ttyUSB1", usb("1-2", "SAME"));
    for (int Round = 0; Round < 2; ++Round)
        EXPECT_EQ(Lines(List.List()), (std::vector<std::string>{"COM1=" + Sys.Node("ttyUSB0") + "#1",
                                                                "COM2=" + Sys.Node("ttyUSB1") + "#2"}))
            << Round;
}

// A pin by the adapter's stable path follows it to another socket and another ttyUSB.
TEST_F(PortList, APinByStablePathFollowsTheAdapter) {
    TFakeUsb Ftdi = usb("1-1", "A50285BI");
    const std::string By_Id = "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    Ftdi.Links = {By_Id};
    Sys.Usb_Adapter("ttyUSB0", Ftdi);
    Sys.Usb_Adapter("ttyUSB1", usb("1-2", "B"));
    // The by-id link, not ttyUSB0's node, is the pin's target and becomes the entry's Path.
    Pin("COM7", Sys.Path("dev/" + By_Id));

    // Finds the entry numbered 7, or a default entry with Number 0 when COM7 is not listed.
    auto pinned = [&] {
        for (TPortEntry& P : List_Ports(Ports.string(), Sys.Root.string()))
            if (P.Number == 7) return P;
        return TPortEntry{0, "", "", {}};
    };
    TPortEntry Entry = pinned();
    EXPECT_EQ(Entry.Path, Sys.Path("dev/" + By_Id));
    EXPECT_EQ(Entry.Adapter.Tty, "ttyUSB0");
    EXPECT_EQ(Entry.Adapter.Serial, "A50285BI");
    EXPECT_TRUE(Entry.Pinned);
    // ttyUSB1 plus the pin: ttyUSB0 is not numbered a second time.
    EXPECT_EQ(Listed().size(), 2u); // the pinned adapter has no second number

    Sys.Unplug("1-1");
    // With its adapter gone the pin is not listed, yet Port_Path still resolves COM7 to the link.
    EXPECT_EQ(pinned().Number, 0);
    EXPECT_EQ(Port_Path("COM7", Ports.string(), Sys.Root.string()), Sys.Path("dev/" + By_Id));
    Ftdi.Socket = "1-3";
    // Same serial and link in another socket and tty: the pin finds the adapter again.
    Sys.Usb_Adapter("ttyUSB2", Ftdi);
    Entry = pinned();
    EXPECT_EQ(Entry.Adapter.Tty, "ttyUSB2");
    EXPECT_EQ(Entry.Adapter.Device, Sys.Node("ttyUSB2"));
}

// libudev reads the running system; the folder reader pointed at "/" must see the same.
TEST(SysDevices, UdevAndTheFolderReaderAgreeOnThisMachine) {
    const auto Udev = Machine_Serial_Devices(*Udev_Devices());
    const auto Folder = Machine_Serial_Devices(*Folder_Devices("/"));
    // The counts must match first, so the index loop below stays in bounds for both lists.
    ASSERT_EQ(Udev.size(), Folder.size());
    for (std::size_t I = 0; I < Udev.size(); ++I) {
        SCOPED_TRACE(Udev[I].Tty);
        EXPECT_EQ(Udev[I].Tty, Folder[I].Tty);
        EXPECT_EQ(Udev[I].Device, Folder[I].Device);
        EXPECT_EQ(Udev[I].Driver, Folder[I].Driver);
        EXPECT_EQ(Udev[I].Vendor_Id, Folder[I].Vendor_Id);
        EXPECT_EQ(Udev[I].Serial, Folder[I].Serial);
        EXPECT_EQ(Udev[I].Key, Folder[I].Key);
    }
    // The generic device lists for the tty subsystem must agree as well.
    EXPECT_EQ(System_Devices("/")->Devices("tty").size(), Udev_Devices()->Devices("tty").size());
    // Under a root of "/" a path is unchanged; any other root is put in front of it.
    EXPECT_EQ(Under_Root("/", "/run/lock"), "/run/lock");
    EXPECT_EQ(Under_Root("/tmp/x", "/run/lock"), "/tmp/x/run/lock");
}

} // namespace
