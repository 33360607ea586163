#pragma once
// Why a worker's port did not open, in words for the user from the string table: the cause with
// the device path, then the port's own message for whoever needs the detail.

#include "arm_usb.h"

#include <QString>

#include <chrono>

// Allowance: how long the caller waited; a worker still opening is described by it.
QString Port_Open_Reason(const Tarm_SER& Arm, std::chrono::milliseconds Allowance);
