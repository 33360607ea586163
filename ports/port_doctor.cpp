// The doctor's finding kinds, the same on every platform.

#include "port_doctor.h"

#include <algorithm>

using enum TFindingKind;
using enum TFindingStatus;

// Each row must sit at the position of its kind's enumerator, because Finding_Info indexes this
// table by the enum's value; a row out of order would give later kinds the wrong identifier,
// status and parameter names. For example, fkAccessRoot is the fourth enumerator (value 3), so
// Finding_Kinds[3] must be the "access-root" row. Unused parameter slots are left empty.
const std::array<TFindingKindInfo, 36> Finding_Kinds = {{
    {fkPortUnknown, "port-unknown", fsProblem, {"port"}},
    {fkDeviceMissing, "device-missing", fsProblem, {"port", "device"}},
    {fkNoPorts, "no-ports", fsProblem, {}},
    {fkAccessRoot, "access-root", fsOk, {"device"}},
    {fkAccessOk, "access-ok", fsOk, {"device", "user"}},
    {fkAccessRelogin, "access-relogin", fsProblem, {"device", "user", "group"}},
    {fkAccessGroup, "access-group", fsProblem, {"device", "user", "group", "command"}},
    {fkAccessSeat, "access-seat", fsProblem, {"device", "user"}},
    {fkAccessNobody, "access-nobody", fsProblem, {"device", "user", "owner", "group", "mode"}},
    {fkBrlttyNone, "brltty-none", fsOk, {}},
    {fkBrlttyRules, "brltty-rules", fsWarning, {"rules", "ids"}},
    {fkBrlttyTook, "brltty-took", fsProblem, {"id", "product", "rules"}},
    {fkModemManagerOff, "modemmanager-off", fsOk, {}},
    {fkModemManagerIgnores, "modemmanager-ignores", fsOk, {"device"}},
    {fkModemManagerProbes, "modemmanager-probes", fsWarning, {"device", "pid"}},
    {fkNotHeld, "not-held", fsOk, {"device"}},
    {fkHeldLocked, "held-locked", fsProblem, {"device", "pid", "program", "lock"}},
    {fkHeldOpen, "held-open", fsProblem, {"device", "pid", "program"}},
    {fkStaleLock, "stale-lock", fsWarning, {"device", "lock", "pid"}},
    {fkLatencyLow, "latency-low", fsOk, {"device", "ms"}},
    {fkLatencyAsked, "latency-asked", fsOk, {"device", "ms"}},
    {fkLatencyHigh, "latency-high", fsWarning, {"device", "ms", "attribute"}},
    {fkLatencyRefused, "latency-refused", fsWarning, {"device", "ms", "attribute"}},
    {fkPinned, "pinned", fsOk, {"device", "link", "entry"}},
    {fkStablePath, "stable-path", fsOk, {"device", "link", "entry"}},
    {fkNoStablePath, "no-stable-path", fsWarning, {"device"}},
    {fkNotSerial, "not-serial", fsProblem, {"port", "device"}},
    {fkHeldOpenToo, "held-open-too", fsWarning, {"device", "pid", "program"}},
    {fkDriverMissing, "driver-missing", fsProblem, {"device", "id", "maker", "site"}},
    {fkDriverProblem, "driver-problem", fsProblem, {"device", "id", "code"}},
    {fkAdapterGone, "adapter-gone", fsProblem, {"port", "name"}},
    {fkNoComPorts, "no-com-ports", fsProblem, {}},
    {fkHeldUnnamed, "held-unnamed", fsProblem, {"device", "code"}},
    {fkLatencyTimer, "latency-timer", fsWarning, {"device", "ms", "name"}},
    {fkSerialKey, "serial-number", fsOk, {"device", "serial"}},
    {fkNoSerialKey, "no-serial-number", fsWarning, {"device"}},
}};

const TFindingKindInfo& Finding_Info(TFindingKind Kind) {
    // There is no range check: Kind must be one of the 36 enumerators.
    return Finding_Kinds[static_cast<std::size_t>(Kind)];
}

std::string_view Status_Id(TFindingStatus Status) {
    // Ordered as TFindingStatus's enumerators, so fsOk (0) gives "ok", fsWarning (1) "warning" and
    // fsProblem (2) "problem".
    static constexpr std::string_view Ids[] = {"ok", "warning", "problem"};
    return Ids[static_cast<int>(Status)];
}

// Finds the name's position in the kind's list of parameter names and returns the finding's value
// at that position. For fkAccessGroup, Param("group") returns Params[2].
std::string TFinding::Param(std::string_view Name) const {
    const auto& Names = Finding_Info(Kind).Params;
    // The loop stops at the shorter of the two lists, so a finding with fewer values than names
    // gives empty for the missing ones, as for a name the kind lacks.
    for (std::size_t I = 0; I < Names.size() && I < Params.size(); ++I)
        if (Names[I] == Name) return Params[I];
    return {};
}

// Each finding's status comes from its kind's row in the table, so a kind marked as a warning
// never makes this true.
bool Any_Problem(const std::vector<TFinding>& Findings) {
    return std::any_of(Findings.begin(), Findings.end(),
                       [](const TFinding& F) { return F.Status() == fsProblem; });
}
