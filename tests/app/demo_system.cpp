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
    Sys.Usb_Adapter("ttyUSB0", TFakeUsb::Ftdi());
    TFakeUsb Ch340 = TFakeUsb::Ch340("1-2");
    Ch340.Device_Properties = {"ID_VENDOR_FROM_DATABASE=QinHeng Electronics"};
    Ch340.Links = {"serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"};
    Sys.Usb_Adapter("ttyUSB1", Ch340);
    Sys.Held_By("ttyUSB1", 4321, "minicom");
    Sys.Process(812, "ModemManager");
    Sys.File("usr/lib/udev/rules.d/85-brltty.rules",
             "ENV{PRODUCT}==\"1a86/7523/*\", ENV{BRLTTY_BRAILLE_DRIVER}=\"bm\", GOTO=\"brltty_usb_run\"\n");
    std::printf("%s\n", Sys.Root.c_str());
    return 0;
}
