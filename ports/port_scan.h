#pragma once
// The platform's part of the port listing.

#include "port_list.h"
#include "sys_devices.h"

#include <vector>

// The serial devices the machine has, with what the system knows of each, in a stable order.
std::vector<TAdapter> Machine_Serial_Devices(const TSysDevices& Devices);

// What the system knows of the device behind one tty.
TAdapter Read_Adapter(const TSysDevice& Tty);
