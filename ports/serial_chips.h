#pragma once
// The makers of the chips inside USB serial adapters, by USB vendor id, and where each offers the
// Windows driver for its chips. Most field adapters carry one of these; a braille display may too,
// which is why brltty on Linux claims some of their ids.

#include <optional>
#include <string_view>

struct TSerialChipMaker {
    std::string_view Vendor_Id; // four hex digits, lower case
    std::string_view Maker;
    std::string_view Driver_Site;
};

inline constexpr TSerialChipMaker Serial_Chip_Makers[] = {
    {"0403", "FTDI", "https://ftdichip.com/drivers/vcp-drivers/"},
    {"067b", "Prolific", "https://www.prolific.com.tw"},
    {"10c4", "Silicon Labs", "https://www.silabs.com/developers/usb-to-uart-bridge-vcp-drivers"},
    {"1a86", "WCH", "https://www.wch-ic.com/downloads/CH341SER_EXE.html"},
};

// The maker whose vendor id Vendor_Id is, in either case; empty for any other.
constexpr std::optional<TSerialChipMaker> Serial_Chip_Maker(std::string_view Vendor_Id) {
    if (Vendor_Id.size() != 4) return std::nullopt;
    for (const TSerialChipMaker& Chip : Serial_Chip_Makers) {
        bool Same = true;
        for (std::size_t I = 0; I < 4; ++I) {
            const char C = Vendor_Id[I];
            Same = Same && (C >= 'A' && C <= 'F' ? static_cast<char>(C - 'A' + 'a') : C) == Chip.Vendor_Id[I];
        }
        if (Same) return Chip;
    }
    return std::nullopt;
}
