#pragma once
// The connection doctor: what on this system stands between the user and a serial port, as a list
// of findings. It reads and explains; it changes nothing. It opens a port for one thing only: to
// see whether the driver of an FTDI adapter takes the request for low latency that the serial port
// makes, and only a port that no program holds and this user may open (opening raises its modem
// lines for that moment). It gives the driver its setting back at once.
//
// Each finding is a kind with a fixed status and its parameters. The kinds and their parameter
// names are the table Finding_Kinds; a kind's identifier never changes, so the window can map it
// to its string-table entry and fill the parameters in, and scripts can rely on it. The words
// themselves are the caller's: the command-line tool has its English sentences, the window its
// string table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TFindingStatus { fsOk, fsWarning, fsProblem };

enum class TFindingKind {
    fkPortUnknown,         // port: a port name that is neither a COMn present nor a path
    fkDeviceMissing,       // port, device: the port's device does not exist (adapter pulled, link broken)
    fkNoPorts,             // (none): the machine has no serial port at all
    fkAccessRoot,          // device: running as root, which may open every device
    fkAccessOk,            // device, user: the user may open the device
    fkAccessRelogin,       // device, user, group: the user was added to the group after logging in
    fkAccessGroup,         // device, user, group, command: the group may open it, the user is not in it
    fkAccessSeat,          // device, user: udev gives it to the user at the machine's seat only (uaccess)
    fkAccessNobody,        // device, user, owner, group, mode: only its owner may open it
    fkBrlttyNone,          // (none): no brltty rules claim USB serial adapters
    fkBrlttyRules,         // rules, ids: brltty's udev rules claim USB serial adapters of these ids
    fkBrlttyTook,          // id, product, rules: an adapter is plugged in without a port; brltty claims it
    fkModemManagerOff,     // (none): ModemManager is not running
    fkModemManagerIgnores, // device: ModemManager runs and was told to leave the device alone
    fkModemManagerProbes,  // device, pid: ModemManager runs and may probe the device as a modem
    fkNotHeld,             // device: no other program holds the port
    fkHeldLocked,          // device, pid, program, lock: another program holds it with a lock file
    fkHeldOpen,            // device, pid, program: another program has it open
    fkStaleLock,           // device, lock, pid: a lock file of a program that no longer runs
    fkLatencyLow,          // device, ms: the driver passes received bytes on at once (1 ms)
    fkLatencyAsked,        // device, ms: up to ms by default, 1 ms when asked for low latency (tried)
    fkLatencyHigh,         // device, ms, attribute: up to ms; the request was not tried (port held)
    fkLatencyRefused,      // device, ms, attribute: up to ms, and the driver does not take the request
    fkPinned,              // device, link, entry: a PORTS entry pins the port by a stable path
    fkStablePath,          // device, link, entry: a stable path to pin the port with, and the entry to make
    fkNoStablePath,        // device: a USB adapter without a stable path (udev made none)
    fkNotSerial,           // port, device: the path is no serial device (a file, a folder, /dev/null)
    fkHeldOpenToo,         // device, pid, program: another program has open the port this program opened
    // Windows' own
    fkDriverMissing, // device, id, maker, site: a USB serial adapter is plugged in, its driver is not
                     // installed
    fkDriverProblem, // device, id, code: the device manager reports a problem code for the device
    fkAdapterGone,   // port, name: the adapter Windows gave the port is not plugged in
    fkNoComPorts,    // (none): Windows lists no COM port
    fkHeldUnnamed,   // device, code: another program has the port open; Windows does not say which
    fkLatencyTimer,  // device, ms, name: the FTDI driver's latency timer, as its registry settings hold it
    fkSerialKey,     // device, serial: Windows keeps the port's number for the adapter's serial number
    fkNoSerialKey,   // device: a USB adapter without a serial number keeps its number in its socket only
};

struct TFindingKindInfo {
    TFindingKind Kind;
    std::string_view Id; // stable: "access-group"
    TFindingStatus Status;
    std::array<std::string_view, 5> Params; // the parameters' names, in their order
};

// Every kind, in the order of TFindingKind.
extern const std::array<TFindingKindInfo, 36> Finding_Kinds;

const TFindingKindInfo& Finding_Info(TFindingKind Kind);
std::string_view Status_Id(TFindingStatus Status); // "ok", "warning", "problem"

struct TFinding {
    TFindingKind Kind;
    std::string Port;                // "COM3"; empty for what concerns the whole system
    std::vector<std::string> Params; // in the order Finding_Kinds names them

    TFindingStatus Status() const { return Finding_Info(Kind).Status; }
    // A parameter by its name; empty when the kind has none of that name.
    std::string Param(std::string_view Name) const;
};

// Whose access to the ports is examined.
struct TUserIdentity {
    std::uint32_t Uid = 0;
    std::uint32_t Gid = 0;
    std::vector<std::uint32_t> Groups; // the groups this login session has
    std::string Name;
};

TUserIdentity Current_User();

struct TDoctorScope {
    std::string Port;      // "COMn" or a device path; empty: every port present
    std::string Ports_Dir; // the PORTS folder that pins COMn names
    std::string System_Root = "/";
    std::optional<TUserIdentity> User; // empty: the user running the program
    // This program has the port open: another program holding it did not stop that, so it is
    // a warning, and the port is not opened again for the latency request.
    bool Opened = false;
    // The system's error code of this program's open of the port that just failed. Where the system
    // names no holder of a port (Windows), it tells whether another program holds it, and the port
    // is not opened again to find out.
    std::optional<std::int32_t> Open_Error = std::nullopt;
};

// The findings about the system as a whole, then those of each port examined, each port's in a
// fixed order: whether it can be had, then how it behaves, then how it keeps its name.
std::vector<TFinding> Examine_Ports(const TDoctorScope& Scope);

// Whether any finding is a problem.
bool Any_Problem(const std::vector<TFinding>& Findings);
