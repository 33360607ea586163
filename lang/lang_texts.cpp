// The built-in English texts and the filling of their parameters.

#include "lang_texts.h"

#include <iterator>

namespace {

// Blanks at either end are part of some texts; they are written here exactly as shown.
constexpr const char* Default_Strings[] = {
    "Information",
    "Options",
    "Close Configurator",
    " Select COM Port ",
    "COM Port:",
    "Refresh COM Port List",
    "Connect",
    "Disconnect",
    "Initialized",
    "Error in Init",
    " Serial Parameters ",
    "SERIAL Parameters",
    "Baudrate",
    "Parity",
    "M-BUS parameters",
    "Baudrate",
    "Parity",
    "Write Data",
    "Read Data",
    "Read Parameters",
    "Baudrate",
    "Parity",
    "Baudrate",
    "Parity",
    " Update Firmware ",
    "Update Firmware",
    "Read Firmware after write",
    "Progress:",
    "Software Options",
    "Software Options",
    "Language",
    "Connection Options",
    "Selected Language : ",
    "Page ",
    " / ",
    "Previous",
    "Next",
    "Enable Internet Connection",
    "Check Software Update at Start of Program",
    "Check Available Update",
    "OK",
    "Cancel",
    "New Version Available. Click Here for more Details",
    "No Update Available",
    "Do you want to change the Language from ",
    " to ",
    "?",
    "Disconnected",
    "Protection",
    "Error in Read Data!",
    "Error Firmware file don't exists. Reinstall the software",
    "Write Firmware",
    "Error in Write Firmware",
    "Read Firmware",
    "Error in Read Firmware",
    "Update Done",
    "Error after read",
    "New Version Available. Click Here for more Details",
    "Parameters written",
    "The converter did not acknowledge the parameters",
    "The converter does not answer",
    "Writing firmware: %1 of %2 blocks",
    "Writing firmware: %1 of %2 blocks, %3 left",
    "Reading back: %1 of %2 blocks",
    "Reading back: %1 of %2 blocks, %3 left",
    "Writing firmware: the converter has not answered for %1 s (%2 of %3 blocks)",
    "Reading back: the converter has not answered for %1 s (%2 of %3 blocks)",
    "Update failed: the converter stopped answering. Check the cable and the power supply, then repeat "
    "the update",
    "Read-back failed: the converter stopped answering. The firmware was written but not checked",
    "Update interrupted: the converter holds an incomplete firmware. Repeat the update",
    "Read-back interrupted: the firmware was written but not checked",
    "The adapter was disconnected. Plug it in again, press Connect and repeat the command; an "
    "interrupted firmware update must be repeated.",
    "A firmware update is running. Stopping it now leaves the converter with an incomplete firmware "
    "that must be written again. Stop the update?",
    "The firmware is being read back for checking. Stop the check?",
    "Could not ask the update server. Check the internet connection and try again later",
    "Version %1 is available. Click here for more details",
    "The settings file %1 cannot be read (%2). It has been kept as %3. The program starts with its "
    "default settings.",
    "The settings file %1 cannot be read (%2) and could not be set aside; it will be replaced at the "
    "next save. The program starts with its default settings.",
    "Firmware file not found. Place the firmware image here: %1",
    "There is no port %1.",
    "Choose one of the ports present; the list of ports shows them.",
    "%1 stands for %2, which does not exist.",
    "Plug the adapter in. If it is plugged in, see the findings about brltty.",
    "The machine has no serial port.",
    "Running as root, which may open %1.",
    "Run the doctor as the user who uses the program to check that user's access.",
    "%2 may open %1.",
    "%2 was added to the group %3, which may open %1, after this login session began.",
    "Log out and in again.",
    "%2 may not open %1: the group %3 may, and %2 is not in it.",
    "Add %2 to the group, then log out and in again: %4",
    "%2 may not open %1: udev gives it only to the user logged in at the machine itself (uaccess).",
    "Log in at the machine itself, or give serial devices to the group dialout with a udev rule "
    "(GROUP=\"dialout\", MODE=\"0660\") and add %2 to it: sudo usermod -aG dialout %2",
    "%2 may not open %1: it belongs to %3 and the group %4 with mode %5, which lets no group read and write "
    "it.",
    "Give serial devices to the group dialout with a udev rule in /etc/udev/rules.d (SUBSYSTEM==\"tty\", "
    "GROUP=\"dialout\", MODE=\"0660\"), add %2 to it (sudo usermod -aG dialout %2) and log in again.",
    "No brltty rules claim USB serial adapters.",
    "brltty's udev rules (%1) claim USB serial adapters with the ids %2: brltty takes such an adapter from "
    "its serial driver as soon as it is plugged in.",
    "Without a braille display, remove brltty: sudo apt remove brltty. To keep it, switch the rules off with "
    "a link of the same name to /dev/null in /etc/udev/rules.d.",
    "A USB serial adapter (%1, %2) is plugged in but has no serial port: brltty's rules (%3) claim it.",
    "Remove brltty (sudo apt remove brltty), then pull the adapter out and plug it in again.",
    "ModemManager is not running.",
    "ModemManager runs and leaves %1 alone.",
    "ModemManager (process %2) runs and may send modem commands to %1 when it appears, which disturbs the "
    "converter and holds the port for a while.",
    "Tell ModemManager to leave the adapter alone with a udev rule that sets ENV{ID_MM_DEVICE_IGNORE}=\"1\", "
    "or stop it if no modem is used: sudo systemctl disable --now ModemManager",
    "No other program holds %1.",
    "%3 (process %2) holds %1 with the lock file %4.",
    "Close %3, then try again.",
    "%3 (process %2) has %1 open.",
    "The lock file %2 is left over from a program that no longer runs.",
    "Remove it: sudo rm %2",
    "The driver passes received bytes on after %2 ms.",
    "The FTDI driver holds received bytes back for up to %2 ms, and goes to 1 ms when asked for low latency, "
    "as this program asks while it has the port open.",
    "The FTDI driver holds received bytes back for up to %2 ms. This program asks it for 1 ms while it has "
    "the port open; whether the driver takes that was not tried, since the port is held or may not be "
    "opened.",
    "Set it to 1 ms until the adapter is pulled: echo 1 | sudo tee %3. For good, a udev rule: "
    "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"",
    "The FTDI driver holds received bytes back for up to %2 ms and does not go to 1 ms when asked for low "
    "latency, which slows every answer of the converter.",
    "%3 pins the port to the adapter by its stable path %2.",
    "The adapter's stable path is %2.",
    "To keep this number for this adapter in any socket: ln -s %2 %3",
    "udev made no stable path (/dev/serial/by-id) for %1, so its number may change when it comes back.",
    "Check that udev runs: systemctl status systemd-udevd",
    "Error in Init: %1",
    "%1 \u2014 %2",
    "The settings could not be saved in %1: %2. The file was left as it was.",
    "The settings file %1 cannot be read (%2). The program starts with its default settings.",
    "%2 is not a serial device.",
    "%1 is in use by another program; close that program and try again.",
    "%1 is in use by another program (%2); close that program and try again.",
    "%1, process %2",
    "process %1",
    "There is no device at %1; check that the adapter is plugged in and the port is the right one.",
    "%1 is not a serial device.",
    "Access to %1 is denied; your user must be a member of the serial devices' group: on Debian run 'sudo "
    "adduser $USER dialout' and log in again.",
    "%1 cannot be opened.",
    "%1 did not open within %2 ms.",
    "There is no port selected.",
    "Initialized: the converter answers",
    "Initialized: no converter answers on this port",
    "Initialized: the converter answers but its protection word %1 does not admit this configurator",
    "Protection: the converter's protection word %1 does not admit this configurator",
    "The converter's answers are garbled. Check that the port is the converter's and that no other program "
    "uses it",
    "Image: %1, %2 bytes, %3",
    "The firmware image %1 is empty. Nothing was written",
    "The firmware image %1 has %2 bytes; the converter's program region holds at most %3 bytes. Nothing was "
    "written",
    "Error after read: %1 of %2 blocks differ from the image, the first at address %3. Repeat the update",
    "Reading back: %1 blocks that differ are read again",
    "Asking the update server\u2026",
    "The update server answered with an error (HTTP %1). Try again later",
    "No web browser could be opened. Copy this address into a browser: %1",
    "About",
    "Software Code:",
    "Version:",
    "Document Code:",
    "Connection state",
    "Result of Write Data and Read Data",
    "Firmware update status",
    "Firmware update progress",
    "%3 (process %2) has %1 open as well; it may take the converter's answers before this program sees them.",
    "The system's error code: %1.",
    "Initialized: the answers on this port are garbled",
    "%1 (USB id %2) is plugged in, but its driver is not installed, so it has no COM port.",
    "Install the driver of %3 for it from %4, then pull the adapter out and plug it in again.",
    "Windows reports problem code %3 for %1 (%2), so it has no working COM port.",
    "Open the Device Manager (devmgmt.msc): the device's properties explain code %3. Reinstall or update its "
    "driver, or enable the device, then plug the adapter in again.",
    "%1 belongs to %2, which is not plugged in.",
    "Plug the adapter in; Windows gives it %1 again.",
    "Windows lists no COM port.",
    "Plug the adapter in. If it is plugged in and has no COM port, see the findings about its driver.",
    "Another program has %1 open: Windows denies this program access (system error %2) and does not say "
    "which program has it.",
    "Close the program that uses the port (a terminal, another configurator, a modem or synchronisation "
    "tool), then try again.",
    "The FTDI driver holds received bytes back for up to %2 ms (the adapter's latency timer), which slows "
    "every answer of the converter.",
    "Set it to 1 ms in the Device Manager: Ports (COM & LPT) \u203a %3 \u203a Properties \u203a Port "
    "Settings \u203a Advanced \u203a Latency Timer (msec). This program does not change it.",
    "Windows keeps %1 for the adapter with the serial number %2, in any USB socket.",
    "The adapter on %1 has no serial number: Windows keeps its number only while it stays in this USB "
    "socket, and gives it a new one in another.",
    "Plug it into the same socket each time, or choose its new port after moving it.",
    "Save Profile",
    "Load Profile",
    "Profiles (%1)",
    "Profile saved: %1",
    "Profile loaded: %1. Write Data writes its M-Bus parameters",
    "The profile could not be saved in %1: %2. The file was left as it was.",
    "The profile %1 cannot be used: %2. Nothing was changed.",
    "the file does not exist",
    "the file cannot be read (%1)",
    "it is larger than %1 bytes, which no profile is",
    "it is damaged: its text is not JSON",
    "it is not a profile of this configurator",
    "it was made by a newer version of the configurator (profile version %1)",
    "it is damaged: the value %1 is missing",
    "it is damaged: the value %1 is \"%2\", which the converter does not know",
    "its serial side is %1 baud, parity %2, but the configurator always gives the converter 115200 baud without parity",
};
// The texts are found by position, so the list must follow the enum's order from entry 0 with no
// gaps: Default_Strings[44] is "Do you want to change the Language from " because
// leLang_Confirm_From is 44. This assert compares only the counts: 190 texts against
// Lang_Entry_Count, which is leProfile_Serial_Side (189) plus one. A new entry without its text,
// or a text without its entry, therefore stops the build, but the order itself is kept by hand.
static_assert(std::size(Default_Strings) == Lang_Entry_Count);

} // namespace

// Gives an entry's built-in English text. The pointer refers to a string literal, so it stays
// valid for the program's whole run and the caller need neither copy nor free it. For example,
// Default_Text(45) gives " to " with both blanks, and Default_Text(leBtn_Info) gives
// "Information".
const char* Default_Text(std::int32_t Entry) {
    // Entry is a plain 32-bit number here rather than the enum, so a caller can pass any value.
    // Both ends are checked: -1 or 190 gives the empty literal instead of an index outside the
    // array.
    return Entry >= 0 && Entry < Lang_Entry_Count ? Default_Strings[Entry] : "";
}

// Fills a text's places in one pass from left to right: %1 takes Params[0], %2 takes Params[1],
// and so on up to %9. Inserted parameters go straight into Out and are never scanned again, so a
// parameter that itself holds "%1" arrives unchanged. A place with no parameter stays as written:
// "Writing firmware: %1 of %2 blocks" with {"3", "40"} gives "Writing firmware: 3 of 40 blocks",
// with {"3"} alone it gives "Writing firmware: 3 of %2 blocks", and with no parameters the text
// comes back whole.
std::string Fill_Params(std::string_view Text, const std::vector<std::string>& Params) {
    // Out starts empty and only grows by appends, so an empty Text gives an empty string.
    std::string Out;
    // The text is walked byte by byte. Bytes of 0x80 and above never equal '%' or an ASCII digit,
    // so a character that UTF-8 writes as several such bytes passes through whole.
    for (std::size_t I = 0; I < Text.size(); ++I) {
        // Next is the byte after this one, or '\0' past the end, so a '%' that ends the text fails
        // the digit test and is copied like any other byte.
        const char Next = I + 1 < Text.size() ? Text[I + 1] : '\0';
        // Only one digit is read, and '0' is not a place: in "%12" the place is %1 followed by a
        // plain "2", and "%0" stays literal. Number is worked out for every byte, but it counts
        // only when this byte is '%'.
        const std::size_t Number = Next >= '1' && Next <= '9' ? static_cast<std::size_t>(Next - '0') : 0;
        // There is no escape for a literal percent sign: "%%1" with {"x"} gives "%x", because the
        // first '%' is followed by no digit and is copied, and the second then fills its place. A
        // percent sign followed by a space, as in "50% done", is copied as it stands.
        if (Text[I] == '%' && Number >= 1 && Number <= Params.size()) {
            // Places are numbered from one in the texts and indexed from zero here, so %3 reads
            // Params[2]. The test Number <= Params.size() keeps the index inside the vector.
            Out += Params[Number - 1];
            // Skips the digit. The loop's own increment then moves past it, so both bytes of the
            // place are consumed and the digit never reaches Out.
            ++I;
        } else {
            // Every byte that is not part of a filled place, including a lone or unfilled '%', is
            // copied unchanged.
            Out += Text[I];
        }
    }
    // The result's length is the text's length, less two bytes for each filled place, plus the
    // lengths of the parameters put in. For example, "%1 of %2" (8 bytes) with {"3", "40"} gives
    // "3 of 40" (7 bytes).
    return Out;
}
