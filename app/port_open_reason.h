#pragma once
// Why a worker's port did not open, in words for the user from the string table: the cause with
// the device path, then the system's error code for whoever needs the detail. The port's own
// message is not shown: it is English whatever the interface language.

#include "arm_usb.h"
#include "port_open.h"

#include <QString>

#include <chrono>

// What is known of a failed open, kept so that its words can be said again in another language.
struct TPortOpenFacts {
    QString Path;
    std::chrono::milliseconds Allowance{0}; // how long the caller waited
    bool Ended = false;                     // false: the worker was still opening
    TPortOpenError Error;
    std::int32_t Code = 0; // the system's error code; 0 or below: none
};

TPortOpenFacts Port_Open_Facts(const Tarm_SER& Arm, std::chrono::milliseconds Allowance);
QString Port_Open_Reason(const TPortOpenFacts& Facts);
