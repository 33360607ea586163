#pragma once
// Why a port did not open, as far as the platform can tell, and which other program holds a
// port that is in use. Callers turn these into words; nothing here prints.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class TPortFault {
    pfOther,        // anything else: only the port's own message says more
    pfInUse,        // another program holds the port
    pfNoDevice,     // there is no device at the path (unplugged, or a wrong name)
    pfNotSerial,    // the path is something other than a serial device
    pfAccessDenied, // the user may not open the device
};

// The kind of an error code that the port's Open raised.
TPortFault Port_Fault_Of(std::int32_t ErrorCode);

struct TPortHolder {
    std::int64_t Pid = 0; // 0: no holder found
    std::string Name;     // the program's name as the system lists it
};

// No more holders than this are looked for; a message names them all.
inline constexpr std::size_t Max_Port_Holders = 8;

// The other processes that hold Device_Path: the holder of a lock on it first, then every process
// that has it open, lock or none, in the order of their numbers. A program that opened the port
// without a lock is found as well. The program at the far end of a pseudo-terminal (a simulator
// keeping its terminal open) is not one of them.
std::vector<TPortHolder> Port_Holders(const std::string& Device_Path);
