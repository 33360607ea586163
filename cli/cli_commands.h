#pragma once
// The commands of sw40815-cli, callable in-process so that tests can run them.

#include "arm_usb.h"
#include "port_doctor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

struct TCliOptions {
    std::string Port;               // "COMn" or a device path
    std::vector<std::string> Ports; // batch: every port named
    std::string Ports_Dir;          // the PORTS folder that pins COMn names
    std::string System_Root = "/";  // tests point it at a made-up system
    // The waits sleep and read the time through this; tests give a virtual one.
    TLinkClock* Clock = &System_Clock();
    bool Json = false;
    bool Verbose = false; // also print the port component's own message and code
    // read / write
    std::string MBus_Baud;   // a text of the M-Bus baud-rate table
    std::string MBus_Parity; // a text of the parity table
    // read: where to save the values read as a profile; write: the profile to write instead of
    // the M-Bus values (batch too); compare: the profile to compare with
    std::string Profile;
    std::string Compare_Profile; // batch: the profile each converter is compared with
    // update
    std::string Image;
    bool Verify = false;
    // Give up when a transfer has made no progress for this long.
    int Stall_Seconds = 60;
    // Progress display: a bar redrawn in place (terminal) or a line per 10 percent.
    bool Progress_Bar = false;
    // batch: Port's device path, looked up before the workers start, as the system's device database
    // is not to be read from several threads at once; empty for a name that stands for no port.
    bool Port_Looked_Up = false;
    std::string Port_Device;
    bool All_Adapters = false; // every USB adapter and pinned port of the port list
    std::string Report_Path;   // .json or .csv
    bool Redraw = false;       // the display may move the cursor back to draw its lines again
};

// Makes the link worker for a device path; tests give a factory of their own.
using TWorkerFactory = std::function<std::unique_ptr<Tarm_SER>()>;
TWorkerFactory Real_Worker_Factory();

// Set from a signal handler to stop a running command; the command then ends with
// Cli_Interrupt_Status, which the handler stores first.
extern std::atomic<bool> Cli_Interrupted;
extern std::atomic<int> Cli_Interrupt_Status;

int Cli_Ports(const TCliOptions& Options, std::ostream& Out);
// Exit_Ok when no finding is a problem, Exit_Problem otherwise.
int Cli_Doctor(const TCliOptions& Options, std::ostream& Out);

int Cli_Read(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err);
int Cli_Write(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err);
// Exit_Ok when the converter holds the profile's four values, Exit_Differs when it does not.
int Cli_Compare(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err);
int Cli_Update(const TCliOptions& Options, const TWorkerFactory& Make, std::ostream& Out, std::ostream& Err);
