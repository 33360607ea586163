#pragma once
// Why a port did not open, in words a technician acts on. The window shows the text as the
// tooltip of a failed connect and the command-line tool prints it; both keep the port's own
// message and code for whoever needs the detail.

#include "port_fault.h"

#include <cstdint>
#include <string>
#include <vector>

struct TPortOpenError {
    TPortFault Kind = TPortFault::pfOther;
    std::vector<TPortHolder> Holders; // for pfInUse: the programs found holding the port
    std::string Text;                 // English, without the port's name
};

// The holders of a port as a message names them: "cat, process 4711; sleep, process 4712".
std::string Holders_Text(const std::vector<TPortHolder>& Holders);

// Describes the error code that opening Device_Path raised.
TPortOpenError Describe_Port_Open_Error(const std::string& Device_Path, std::int32_t ErrorCode);
