#pragma once
// Profiles: the converter's four line parameters in a small JSON file, which the window keeps in
// its PROJECTS folder and the command-line tool saves, writes and compares. The values are the
// texts of the code tables, so a person can read and edit the file:
//
//     {"format": "sw40815-profile", "version": 1,
//      "serial": {"baud": "115200", "parity": "NONE"}, "mbus": {"baud": "2400", "parity": "EVEN"}}
//
// Reading refuses anything it cannot vouch for, each with its own reason; writing replaces the
// file whole or leaves the old one.

#include "converter.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

inline constexpr std::string_view Profile_Format = "sw40815-profile";
inline constexpr int Profile_Version = 1;
inline constexpr std::string_view Profile_Extension = ".json";
// A profile is a few hundred bytes; a larger file is not read at all.
inline constexpr std::uintmax_t Profile_Max_Bytes = 64 * 1024;

// The four values by the names a profile and the tool's JSON give them, in the order the window and
// the command-line tool show them.
inline constexpr std::array<std::string_view, 4> Profile_Fields = {"serial.baud", "serial.parity",
                                                                   "mbus.baud", "mbus.parity"};

// The texts of the four values in the order of Profile_Fields; a code outside its table reads
// "Error".
std::array<std::string_view, 4> Param_Texts(const TLineParams& Params);

enum class TProfile_Fault {
    None,
    Missing,       // nothing stands at the path
    Unreadable,    // it cannot be opened or read (Error says why), or it is no plain file
    Too_Large,     // larger than Profile_Max_Bytes
    Not_Json,      // its bytes are no JSON text
    Foreign,       // JSON, but no profile of this configurator
    Newer,         // a profile of a later version than Profile_Version (Value: its version)
    Missing_Field, // a value is not there (Field: which)
    Bad_Value,     // a value outside its code table, or of the wrong kind (Field, Value)
};

struct TProfile_Read {
    TProfile_Fault Fault = TProfile_Fault::None;
    TLineParams Params;    // the profile's codes, when Fault is None
    std::string Field;     // "mbus.baud", "version": the value a fault is about
    std::string Value;     // what stood there, shortened to a line
    std::error_code Error; // the system's reason, for Unreadable
};

// Reads the profile at Path; nothing larger than Profile_Max_Bytes is read.
TProfile_Read Read_Profile(const std::string& Path);

// The profile's text for Params, whose codes must all stand in their tables (Params_Known).
std::string Profile_Text(const TLineParams& Params);

// Writes the profile of Params to Path through a file made beside it, which replaces Path only once
// every byte and the flush went through. False with Error set when it did not; Path is then as it
// was.
bool Write_Profile(const std::string& Path, const TLineParams& Params, std::error_code& Error);

// True when the serial side is the fixed one that a parameter write gives the converter: only such
// a profile can be written whole.
bool Serial_Side_Fixed(const TLineParams& Params);

// True when all four codes are the same.
bool Same_Params(const TLineParams& A, const TLineParams& B);
