// demo_system FOLDER: makes a made-up system with a few serial ports in FOLDER, for pictures of the
// window (scripts/screenshots.sh points the window's port list at it): an FTDI adapter, a CH340
// adapter that minicom holds with a lock file, an on-board UART; brltty's rules claim the CH340's
// ids and ModemManager runs.

#include "fake_system.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_system FOLDER\n");
        return 2;
    }
    TFakeSystem Sys(argv[1], true);
    Sys.Uart("ttyS0");
    TFakeUsb Ftdi;
    Ftdi.Latency = "16";
    Ftdi.Links = {"serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                  "serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"};
    Sys.Usb_Adapter("ttyUSB0", Ftdi);
    TFakeUsb Ch340;
    Ch340.Driver = "ch341";
    Ch340.Vendor = "1a86";
    Ch340.Product_Id = "7523";
    Ch340.Maker = "";
    Ch340.Product = "USB Serial";
    Ch340.Serial = "";
    Ch340.Socket = "1-2";
    Ch340.Device_Properties = {"ID_VENDOR_FROM_DATABASE=QinHeng Electronics"};
    Ch340.Links = {"serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"};
    Sys.Usb_Adapter("ttyUSB1", Ch340);
    Sys.Process(4321, "minicom");
    Sys.File("run/lock/LCK..ttyUSB1", "      4321\n");
    Sys.Process(812, "ModemManager");
    Sys.File("usr/lib/udev/rules.d/85-brltty.rules",
             "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n");
    std::printf("%s\n", Sys.Root.c_str());
    return 0;
}
