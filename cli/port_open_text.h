#pragma once
// The command-line tool's words for why a port did not open and who holds it.

#include "port_open.h"

#include <string>
#include <vector>

// The holders of a port as a message names them: "cat, process 4711; sleep, process 4712".
std::string Holders_Text(const std::vector<TPortHolder>& Holders);

// What a technician does about Error, in English, without the port's name.
std::string Port_Open_Text(const TPortOpenError& Error);
