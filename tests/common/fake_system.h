#pragma once
// A made-up Linux system in a temporary folder, laid out as the real one: sysfs devices with
// their class and bus links, udev's records and /dev links, device nodes (plain files with the
// node's mode), /proc entries, /etc/group and /etc/passwd, udev rules and lock files. The port
// listing and the doctor read it when given the folder as their system root.

#include "fake_node.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

struct TFakeUsb {
    std::string Driver = "ftdi_sio"; // ftdi_sio, ch341, cp210x, pl2303 (usb-serial) or cdc_acm
    std::string Vendor = "0403", Product_Id = "6001";
    std::string Maker = "FTDI", Product = "FT232R USB UART", Serial = "A50285BI";
    std::string Socket = "1-1";          // the USB device's name, which is its place on the bus
    std::string Latency;                 // the latency_timer attribute of an FTDI port; none when empty
    std::vector<std::string> Links;      // udev's links below /dev: "serial/by-id/…"
    std::vector<std::string> Properties; // udev's record of the tty: "ID_MM_DEVICE_IGNORE=1", "G:uaccess"
    std::vector<std::string> Device_Properties; // udev's properties of the USB device

    // An FT232R as it comes from the box: its serial number, the latency its driver starts with
    // and udev's stable links by id and by place.
    static TFakeUsb Ftdi(const std::string& Socket = "1-1", const std::string& Serial = "A50285BI") {
        TFakeUsb Usb;
        Usb.Socket = Socket;
        Usb.Serial = Serial;
        Usb.Latency = "16";
        Usb.Links = {"serial/by-id/usb-FTDI_FT232R_USB_UART_" + Serial + "-if00-port0",
                     "serial/by-path/pci-0000:00:14.0-usb-0:" + Socket.substr(Socket.find('-') + 1) +
                         ":1.0-port0"};
        return Usb;
    }
    // A CH340: no serial number and no maker's name, so only its socket tells two apart; udev
    // made no stable link for it.
    static TFakeUsb Ch340(const std::string& Socket = "1-1") {
        TFakeUsb Usb;
        Usb.Driver = "ch341";
        Usb.Vendor = "1a86";
        Usb.Product_Id = "7523";
        Usb.Maker = "";
        Usb.Product = "USB Serial";
        Usb.Serial = "";
        Usb.Socket = Socket;
        return Usb;
    }
};

class TFakeSystem {
public:
    explicit TFakeSystem(const std::string& Name)
        : TFakeSystem(std::filesystem::temp_directory_path() / (Name + "_" + std::to_string(::getpid())),
                      false) {}
    // In the folder At, which is emptied first; with Keep it stays when this object goes, for a
    // program to look at.
    TFakeSystem(const std::filesystem::path& At, bool Keep) : Root(At), FKeep(Keep) {
        std::filesystem::remove_all(Root);
        std::filesystem::create_directories(Root / "sys/devices");
        std::filesystem::create_directories(Root / "dev");
        std::filesystem::create_directories(Root / "proc");
    }
    ~TFakeSystem() {
        std::error_code Ec;
        if (!FKeep) std::filesystem::remove_all(Root, Ec);
    }
    TFakeSystem(const TFakeSystem&) = delete;
    TFakeSystem& operator=(const TFakeSystem&) = delete;

    std::string Path(const std::string& Inside) const { return (Root / Inside).string(); }
    std::string Node(const std::string& Tty) const { return Path("dev/" + Tty); }

    // A USB adapter whose port is Tty; ttyUSB ports hang below a usb-serial port device.
    void Usb_Adapter(const std::string& Tty, const TFakeUsb& Usb, mode_t Mode = 0660) {
        const std::filesystem::path Interface = Usb_Device(Usb);
        std::filesystem::path Above = Interface;
        if (Usb.Driver != "cdc_acm") {
            Above = Interface / Tty;
            Device_Dir(Above, "bus/usb-serial", "");
            Link(Above / "driver", Root / "sys/bus/usb-serial/drivers" / Usb.Driver);
            Write(Above / "port_number", "0");
            if (!Usb.Latency.empty()) Write(Above / "latency_timer", Usb.Latency);
        }
        Tty_Device(Tty, Above / "tty" / Tty, Usb.Driver == "cdc_acm" ? 166 : 188, Mode, Usb.Links,
                   Usb.Properties);
    }

    // A USB device with its interface and no port (another driver, or none, has it); returns the
    // interface's folder.
    std::filesystem::path Usb_Device(const TFakeUsb& Usb) {
        namespace fs = std::filesystem;
        const fs::path Device = Root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / Usb.Socket;
        Device_Dir(Device, "bus/usb", "DEVTYPE=usb_device\n");
        Write(Device / "idVendor", Usb.Vendor);
        Write(Device / "idProduct", Usb.Product_Id);
        if (!Usb.Maker.empty()) Write(Device / "manufacturer", Usb.Maker);
        if (!Usb.Product.empty()) Write(Device / "product", Usb.Product);
        if (!Usb.Serial.empty()) Write(Device / "serial", Usb.Serial);
        Link(Root / "sys/bus/usb/devices" / Usb.Socket, Device);
        if (!Usb.Device_Properties.empty()) {
            std::string Record;
            for (const std::string& P : Usb.Device_Properties)
                Record += "E:" + P + "\n";
            Write(Root / "run/udev/data" / ("+usb:" + Usb.Socket), Record);
        }

        const fs::path Interface = Device / (Usb.Socket + ":1.0");
        Device_Dir(Interface, "bus/usb", "DEVTYPE=usb_interface\n");
        Write(Interface / "bInterfaceNumber", "00");
        Link(Interface / "driver", Root / "sys/bus/usb/drivers" / Usb.Driver);
        return Interface;
    }

    // An on-board UART (serial-core port: it has a "type", 0 when no UART answers).
    void Uart(const std::string& Tty, const std::string& Type = "4", mode_t Mode = 0660) {
        const std::filesystem::path Device = Root / "sys/devices/pnp0/00:01";
        Device_Dir(Device, "bus/pnp", "");
        Link(Device / "driver", Root / "sys/bus/pnp/drivers/serial");
        const auto Port = Device / "tty" / Tty;
        Tty_Device(Tty, Port, 4, Mode, {}, {});
        Write(Port / "type", Type);
    }

    // A tty with no device behind it (a virtual console).
    void Virtual_Tty(const std::string& Tty) {
        Tty_Device(Tty, Root / "sys/devices/virtual/tty" / Tty, 4, 0620, {}, {});
    }

    // Pulls the adapter on Socket: its devices, nodes, links and records go.
    void Unplug(const std::string& Socket) {
        namespace fs = std::filesystem;
        const fs::path Device = Root / "sys/devices/pci0000:00/0000:00:14.0/usb1" / Socket;
        std::error_code Ec;
        for (fs::recursive_directory_iterator It(Device, Ec), End; !Ec && It != End; It.increment(Ec))
            if (It->path().parent_path().filename() == "tty") {
                const std::string Tty = It->path().filename().string();
                fs::remove(Root / "sys/class/tty" / Tty, Ec);
                fs::remove(Root / "dev" / Tty, Ec);
            }
        for (const auto& Record : Records)
            if (Record.second == Socket) fs::remove(Record.first, Ec);
        fs::remove(Root / "sys/bus/usb/devices" / Socket, Ec);
        fs::remove_all(Device, Ec);
        std::vector<fs::path> Dangling; // udev's links to the nodes that went
        for (fs::recursive_directory_iterator It(Root / "dev/serial", Ec), End; !Ec && It != End;
             It.increment(Ec))
            if (It->is_symlink() && !fs::exists(It->path())) Dangling.push_back(It->path());
        for (const fs::path& Link : Dangling)
            fs::remove(Link, Ec);
    }

    void Process(int Pid, const std::string& Name) {
        std::filesystem::create_directories(Root / "proc" / std::to_string(Pid));
        Write(Root / "proc" / std::to_string(Pid) / "comm", Name);
    }

    // Program (process Pid) holds the port Tty under a lock file, as minicom does.
    void Held_By(const std::string& Tty, int Pid, const std::string& Program) {
        Process(Pid, Program);
        std::string Pid_Text = std::to_string(Pid);
        File("run/lock/LCK.." + Tty,
             std::string(10 - std::min<std::size_t>(10, Pid_Text.size()), ' ') + Pid_Text);
    }

    void File(const std::string& Inside, const std::string& Text) { Write(Root / Inside, Text); }

    const std::filesystem::path Root;

private:
    static void Write(const std::filesystem::path& Path, const std::string& Text) {
        std::filesystem::create_directories(Path.parent_path());
        std::ofstream(Path) << Text << (Text.empty() || Text.back() == '\n' ? "" : "\n");
    }
    static void Link(const std::filesystem::path& Link, const std::filesystem::path& Target) {
        std::filesystem::create_directories(Link.parent_path());
        std::filesystem::create_directories(Target);
        std::error_code Ec;
        std::filesystem::remove(Link, Ec);
        std::filesystem::create_directory_symlink(Target, Link);
    }
    void Device_Dir(const std::filesystem::path& Dir, const std::string& Subsystem,
                    const std::string& Event) {
        std::filesystem::create_directories(Dir);
        Write(Dir / "uevent", Event);
        Link(Dir / "subsystem", Root / "sys" / Subsystem);
    }
    void Tty_Device(const std::string& Tty, const std::filesystem::path& Dir, int Major, mode_t Mode,
                    const std::vector<std::string>& Links, const std::vector<std::string>& Properties) {
        namespace fs = std::filesystem;
        std::size_t Digits = Tty.find_first_of("0123456789");
        const int Minor = Digits == std::string::npos ? 0 : std::stoi(Tty.substr(Digits));
        const std::string Number = std::to_string(Major) + ":" + std::to_string(Minor);
        Device_Dir(Dir, "class/tty",
                   "MAJOR=" + std::to_string(Major) + "\nMINOR=" + std::to_string(Minor) +
                       "\nDEVNAME=" + Tty + "\n");
        Write(Dir / "dev", Number);
        Link(Root / "sys/class/tty" / Tty, Dir);
        Write(Root / "dev" / Tty, "");
        Make_Fake_Node(Root / "dev" / Tty, Mode);
        std::string Record;
        for (const std::string& L : Links) {
            Record += "S:" + L + "\n";
            const fs::path Link_Path = Root / "dev" / L;
            fs::create_directories(Link_Path.parent_path());
            std::error_code Ec;
            fs::remove(Link_Path, Ec);
            fs::create_symlink(fs::relative(Root / "dev" / Tty, Link_Path.parent_path()), Link_Path);
        }
        for (const std::string& P : Properties)
            Record += (P.rfind("G:", 0) == 0 ? "" : "E:") + P + "\n";
        const fs::path Record_Path = Root / "run/udev/data" / ("c" + Number);
        Write(Record_Path, Record);
        const std::string Socket =
            Dir.string().find("/usb1/") != std::string::npos
                ? fs::relative(Dir, Root / "sys/devices/pci0000:00/0000:00:14.0/usb1").begin()->string()
                : "";
        Records.push_back({Record_Path, Socket});
    }

    const bool FKeep;
    std::vector<std::pair<std::filesystem::path, std::string>> Records;
};
