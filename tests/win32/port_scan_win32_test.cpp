// The Windows port list from device records: a made-up system of typical adapters (numbers,
// identities, descriptions, keys, the command-line tool's JSON), and the identity read from the
// instance ids the drivers make.

#include "cli_commands.h"
#include "exit_codes.h"
#include "test_folder.h"
#include "win_devices.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// One made-up device record: the name of its file under the root's devices folder and that file's
// text, one key=value field per line.
struct TMadeUpDevice {
    const char* File;
    const char* Lines;
};

// The system the cases below are about: on COM1 a port on the main board, on COM3 an FTDI with a
// serial number (also named by the registry's map), on COM4 a Bluetooth link, on COM5 a CH340
// without a serial number, on COM7 the interface of a USB CDC device, on COM10 a port only the map
// names; a CH340 whose driver did not install (no port) and an FTDI that is remembered on COM8
// but not plugged in are not listed.
const TMadeUpDevice System[] = {
    {"board", "instance_id=ACPI\\PNP0501\\0\nfriendly_name=Communications Port (COM1)\nservice=Serial\n"
              "mfg=(Standard port types)\nport_name=COM1\n"},
    {"ftdi",
     "instance_id=FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000\nparent_id=USB\\VID_0403&PID_6001\\A50285BI\n"
     "friendly_name=USB Serial Port (COM3)\nservice=FTDIBUS\nmfg=FTDI\n"
     "location=PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)\nport_name=COM3\n"},
    {"ftdi-map", "port_name=COM3\n"},
    {"bluetooth",
     "instance_id=BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\"
     "7&1A2B3C4D&0&001122334455_C00000000\n"
     "friendly_name=Standard Serial over Bluetooth link (COM4)\nservice=BTHMODEM\nmfg=Microsoft\n"
     "port_name=COM4\n"},
    {"ch340",
     "instance_id=USB\\VID_1A86&PID_7523\\5&1F2E3D4C&0&2\nfriendly_name=USB-SERIAL CH340 (COM5)\n"
     "service=CH341SER_A64\nmfg=wch.cn\nlocation=PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)\nport_name=COM5\n"},
    {"ch340-no-driver", "instance_id=USB\\VID_1A86&PID_7523\\5&1F2E3D4C&0&4\nbus_description=USB Serial\n"
                        "location=PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(4)\nproblem=28\n"},
    {"cdc",
     "instance_id=USB\\VID_2341&PID_8036&MI_00\\6&3A1B2C3D&0&0000\nparent_id=USB\\VID_2341&PID_8036\\HIDPC\n"
     "friendly_name=USB Serial Device (COM7)\nbus_description=Arduino Leonardo\nservice=usbser\n"
     "mfg=Microsoft\nlocation=Port_#0003.Hub_#0001\nport_name=COM7\n"},
    {"ftdi-gone",
     "instance_id=FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000\nfriendly_name=USB Serial Port (COM8)\n"
     "service=FTDIBUS\nmfg=FTDI\nport_name=COM8\npresent=0\n"},
    {"map-only", "port_name=COM10\n"},
};

// Builds the made-up system once per test in a fresh folder, so each test reads the records from
// disk as the listing code does, never the machine's own devices.
class MadeUpWindows : public ::testing::Test {
protected:
    // Each device record becomes one file of key=value lines, named after its entry, under
    // devices.
    MadeUpWindows() : Root("sw_win_system") {
        fs::create_directories(Root / "devices");
        for (const TMadeUpDevice& Device : System)
            std::ofstream(Root / "devices" / Device.File) << Device.Lines;
    }

    // Passing the folder's path as the system root makes the listing read the made-up records
    // instead of the machine's.
    std::vector<TPortEntry> List() { return List_Ports("unused", Root.string()); }

    TTestFolder Root;
};

// Six ports are expected, in ascending number: the device without a driver (no port_name) and the
// one marked present=0 are left out, and COM3, named both by its record and by the map entry,
// appears once.
TEST_F(MadeUpWindows, ListsThePresentPortsOnWindowsNumbers) {
    const struct {
        int Number;
        const char* Driver;
        const char* Vendor_Id;
        const char* Product_Id;
        const char* Serial;
        const char* Product;
        const char* Description;
        const char* Key;
    } Expected[] = {
        {1, "Serial", "", "", "", "", "Serial", "tty:COM1"},
        {3, "FTDIBUS", "0403", "6001", "A50285BI", "USB Serial Port", "FTDI USB Serial Port (A50285BI)",
         "usb:0403:6001:A50285BI::A"},
        {4, "BTHMODEM", "", "", "", "", "BTHMODEM", "tty:COM4"},
        {5, "CH341SER_A64", "1A86", "7523", "", "USB-SERIAL CH340", "wch.cn USB-SERIAL CH340",
         "usb-at:PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)::"},
        {7, "usbser", "2341", "8036", "HIDPC", "Arduino Leonardo", "Microsoft Arduino Leonardo (HIDPC)",
         "usb:2341:8036:HIDPC:00:"},
        {10, "", "", "", "", "", "", "tty:COM10"},
    };
    const std::vector<TPortEntry> Ports = List();
    // Asserted first so that Expected[I] can be indexed for every listed port.
    ASSERT_EQ(Ports.size(), std::size(Expected));
    for (std::size_t I = 0; I < Ports.size(); ++I) {
        const TPortEntry& P = Ports[I];
        const auto& E = Expected[I];
        SCOPED_TRACE(P.Name);
        EXPECT_EQ(P.Number, E.Number);
        EXPECT_EQ(P.Name, "COM" + std::to_string(E.Number));
        EXPECT_EQ(P.Path, "\\\\.\\COM" + std::to_string(E.Number));
        // Ports found in the device records are never pinned.
        EXPECT_FALSE(P.Pinned);
        EXPECT_EQ(P.Adapter.Tty, P.Name);
        EXPECT_EQ(P.Adapter.Device, P.Path);
        EXPECT_EQ(P.Adapter.Driver, E.Driver);
        EXPECT_EQ(P.Adapter.Vendor_Id, E.Vendor_Id);
        EXPECT_EQ(P.Adapter.Product_Id, E.Product_Id);
        EXPECT_EQ(P.Adapter.Serial, E.Serial);
        EXPECT_EQ(P.Adapter.Product, E.Product);
        // The expected descriptions show how one is formed: maker, product and serial in brackets
        // where known, e.g. "FTDI USB Serial Port (A50285BI)"; without a product it falls back to
        // the driver ("Serial"); a port named only by the map has none.
        EXPECT_EQ(Adapter_Description(P.Adapter), E.Description);
        // The COM3 key shows how the serial is read: the instance id holds A50285BIA, the serial
        // is A50285BI, and the dropped last letter ends the key as "::A". The COM5 device has no
        // serial, so its key is built from its location instead.
        EXPECT_EQ(P.Adapter.Key, E.Key);
    }
}

// The device list keeps records the port list drops: a device with a problem code but no port
// name, and one that is absent.
TEST_F(MadeUpWindows, RecordsTheDevicesThatHaveNoPort) {
    const std::vector<TWinPortDevice> Devices = Windows_Devices(Root.string())->Port_Devices();
    const auto Find = [&](const std::string& Instance_Id) {
        return std::find_if(Devices.begin(), Devices.end(),
                            [&](const TWinPortDevice& D) { return D.Instance_Id == Instance_Id; });
    };
    const auto No_Driver = Find("USB\\VID_1A86&PID_7523\\5&1F2E3D4C&0&4");
    ASSERT_NE(No_Driver, Devices.end());
    // The problem number is only checked to be carried over exactly as the record gives it.
    EXPECT_EQ(No_Driver->Problem, 28u);
    EXPECT_TRUE(No_Driver->Present);
    EXPECT_EQ(No_Driver->Port_Name, "");
    const auto Gone = Find("FTDIBUS\\VID_0403+PID_6015+DN01ABCDA\\0000");
    ASSERT_NE(Gone, Devices.end());
    EXPECT_FALSE(Gone->Present);
    // An identity is read even for an absent device: DN01ABCDA gives the serial DN01ABCD, and its
    // last letter ends the key.
    EXPECT_EQ(Read_Adapter(*Gone).Key, "usb:0403:6015:DN01ABCD::A");
}

// The command-line tool prints the same fields as on Linux; By_Id holds the instance id and
// By_Path the socket.
TEST_F(MadeUpWindows, CommandLinePorts) {
    // The ports folder points inside the made-up root, so the command reads no folder of the
    // machine's own.
    TCliOptions Options;
    Options.Ports_Dir = (Root / "PORTS").string();
    Options.System_Root = Root.string();
    std::ostringstream Text;
    ASSERT_EQ(Cli_Ports(Options, Text), Exit_Ok);
    // In text form each port has a line of name, path and description separated by tabs, followed
    // by indented adapter fields; the check runs up to the start of the COM4 line, so it also
    // fixes the order of the entries.
    EXPECT_NE(
        Text.str().find("COM3\t\\\\.\\COM3\tFTDI USB Serial Port (A50285BI)\n"
                        "  driver: FTDIBUS\n  USB id: 0403:6001\n  maker: FTDI\n  product: USB Serial Port\n"
                        "  serial: A50285BI\n  by-id: FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000\n"
                        "  by-path: PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)\nCOM4\t"),
        std::string::npos)
        << Text.str();
    // COM10 has no description, so its line ends straight after the path.
    EXPECT_NE(Text.str().find("\nCOM10\t\\\\.\\COM10\n"), std::string::npos) << Text.str();

    Options.Json = true;
    std::ostringstream Out;
    ASSERT_EQ(Cli_Ports(Options, Out), Exit_Ok);
    const json J = json::parse(Out.str());
    // The JSON holds the same six ports in the same order: index 1 is COM3 because COM1 comes
    // first, and index 5 is COM10.
    ASSERT_EQ(J["ports"].size(), 6u);
    const json& Ftdi = J["ports"][1];
    EXPECT_EQ(Ftdi["name"], "COM3");
    EXPECT_EQ(Ftdi["path"], "\\\\.\\COM3");
    EXPECT_EQ(Ftdi["pinned"], false);
    EXPECT_EQ(Ftdi["description"], "FTDI USB Serial Port (A50285BI)");
    // The adapter object is compared whole, so a field added or renamed fails this test; maker
    // comes from the record's mfg line.
    const json Adapter = {{"tty", "COM3"},
                          {"device", "\\\\.\\COM3"},
                          {"driver", "FTDIBUS"},
                          {"vendor_id", "0403"},
                          {"product_id", "6001"},
                          {"maker", "FTDI"},
                          {"product", "USB Serial Port"},
                          {"serial", "A50285BI"},
                          {"by_id", "FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000"},
                          {"by_path", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)"}};
    EXPECT_EQ(Ftdi["adapter"], Adapter);
    EXPECT_EQ(J["ports"][5]["name"], "COM10");
    EXPECT_EQ(J["ports"][5]["description"], "");
}

// Cases trace how the identity is read: hex ids come out in upper case; a third part containing
// '&' gives no serial; for an interface (MI_00) the serial comes from the parent id; a short
// vendor id, a hub, a board port or a missing third part give no identity at all.
TEST(WindowsAdapterIdentity, FromTheInstanceId) {
    const struct {
        const char* Instance_Id;
        const char* Parent_Id;
        const char* Vendor_Id;
        const char* Product_Id;
        const char* Serial;
    } Cases[] = {
        {"USB\\VID_0403&PID_6001\\A50285BI", "", "0403", "6001", "A50285BI"},
        {"usb\\vid_10c4&pid_ea60\\0001", "", "10C4", "EA60", "0001"},
        {"FTDIBUS\\VID_0403+PID_6011+FT4XYZB\\0000", "", "0403", "6011", "FT4XYZ"},
        {"FTDIBUS\\VID_0403+PID_6001+5&2A6A3B6C&0&2\\0000", "", "0403", "6001", ""},
        {"USB\\VID_067B&PID_2303\\5&2A6A3B6C&0&1", "", "067B", "2303", ""},
        {"USB\\VID_2341&PID_8036&MI_00\\6&3A1B&0&0000", "USB\\VID_2341&PID_8036\\HIDPC", "2341", "8036",
         "HIDPC"},
        {"USB\\VID_2341&PID_8036&MI_00\\6&3A1B&0&0000", "USB\\VID_2341&PID_8036\\5&77&0&3", "2341", "8036",
         ""},
        {"USB\\VID_04&PID_6001\\X1", "", "", "", ""},
        {"USB\\ROOT_HUB30\\4&1B2C&0&0", "", "", "", ""},
        {"ACPI\\PNP0501\\1", "", "", "", ""},
        {"USB\\VID_0403&PID_6001", "", "", "", ""},
    };
    for (const auto& Case : Cases) {
        TWinPortDevice Device;
        Device.Instance_Id = Case.Instance_Id;
        Device.Parent_Id = Case.Parent_Id;
        Device.Port_Name = "COM3";
        const TAdapter Adapter = Read_Adapter(Device);
        SCOPED_TRACE(Case.Instance_Id);
        EXPECT_EQ(Adapter.Vendor_Id, Case.Vendor_Id);
        EXPECT_EQ(Adapter.Product_Id, Case.Product_Id);
        EXPECT_EQ(Adapter.Serial, Case.Serial);
    }
}

// A device Windows remembers and the one plugged in now may hold the same number (the map also
// names it): the one present wins, and its device record rather than the map's bare name.
TEST(WindowsPortNumbers, OnePortPerNumber) {
    // Present has a lower-case name, so this also checks that numbers match regardless of case and
    // that the listed name is upper case.
    TWinPortDevice Gone, Present, Map;
    Gone.Instance_Id = "USB\\VID_0403&PID_6001\\OLD1";
    Gone.Port_Name = "COM3";
    Gone.Present = false;
    Present.Instance_Id = "USB\\VID_0403&PID_6001\\NEW2";
    Present.Port_Name = "com3";
    Map.Port_Name = "COM3";
    // Both orders must give the same single port, so the choice depends on presence and on which
    // record it is, not on position.
    for (const std::vector<TWinPortDevice>& Devices :
         {std::vector{Gone, Map, Present}, std::vector{Present, Map, Gone}}) {
        const std::vector<TPortEntry> Ports = Windows_Ports(Devices);
        ASSERT_EQ(Ports.size(), 1u);
        EXPECT_EQ(Ports[0].Name, "COM3");
        EXPECT_EQ(Ports[0].Adapter.Serial, "NEW2");
    }
}

} // namespace
