#pragma once
// Why a port did not open, as far as the system can tell: the kind of fault and, for a port in
// use, the programs holding it. The window and the command-line tool each put it in words.

#include "port_fault.h"

#include <cstdint>
#include <string>
#include <vector>

struct TPortOpenError {
    TPortFault Kind = TPortFault::pfOther;
    std::vector<TPortHolder> Holders; // for pfInUse: the programs found holding the port
};

// Describes the error code that opening Device_Path raised.
TPortOpenError Describe_Port_Open_Error(const std::string& Device_Path, std::int32_t ErrorCode);
