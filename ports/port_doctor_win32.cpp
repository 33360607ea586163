// The connection doctor on Windows knows only whether a port name means anything: the causes it
// looks for on Linux (groups, brltty, ModemManager, lock files, sysfs) do not exist there.

#include "port_doctor.h"
#include "port_list.h"

TUserIdentity Current_User() {
    return {};
}

std::vector<TFinding> Examine_Ports(const TDoctorScope& Scope) {
    std::vector<TFinding> Findings;
    if (!Scope.Port.empty() && !Port_Path(Scope.Port, Scope.Ports_Dir, Scope.System_Root))
        Findings.push_back({TFindingKind::fkPortUnknown, Scope.Port, {Scope.Port}});
    return Findings;
}
