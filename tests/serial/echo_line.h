#pragma once
// A line whose far end sends back every byte it receives, for tests that run the same on a
// pseudo-terminal and on a real serial driver.
//
// By default the line is a pseudo-terminal whose master a thread of the test echoes. When the
// environment names a device in SW_SERIAL_DEVICE, the line is that device, and whoever runs the
// test has wired its far end to an echo (the hardware-in-the-loop run does).

#include "pty_fixture.h"

#include <memory>
#include <string>
#include <thread>

class TEcho_Line {
public:
    TEcho_Line();
    ~TEcho_Line();
    TEcho_Line(const TEcho_Line&) = delete;
    TEcho_Line& operator=(const TEcho_Line&) = delete;

    const std::string& Path() const { return FPath; }
    // A device named from outside rather than the pseudo-terminal.
    bool Device() const { return !FPty; }

private:
    void Echo();

    std::string FPath;
    std::unique_ptr<TPty> FPty;
    int FOwn_Slave = -1; // keeps the master from seeing a hang-up between the port's openings
    int FStop = -1;
    std::thread FThread;
};
