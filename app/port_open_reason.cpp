#include "port_open_reason.h"

#include "ULanguage.h"
#include "port_open.h"

namespace {

QString entry(TLang_Entry Entry) {
    return Lang_Strings.value(Entry);
}

QString holders_text(const std::vector<TPortHolder>& Holders) {
    QStringList Names;
    for (const TPortHolder& Holder : Holders)
        Names << (Holder.Name.empty() ? entry(leOpen_Holder_Unnamed).arg(QString::number(Holder.Pid))
                                      : entry(leOpen_Holder).arg(QString::fromStdString(Holder.Name), QString::number(Holder.Pid)));
    return Names.join(QStringLiteral("; "));
}

QString fault_text(const TPortOpenError& Error, const QString& Path) {
    switch (Error.Kind) {
    case TPortFault::pfInUse:
        return Error.Holders.empty() ? entry(leOpen_In_Use).arg(Path)
                                     : entry(leOpen_In_Use_By).arg(Path, holders_text(Error.Holders));
    case TPortFault::pfNoDevice:
        return entry(leOpen_No_Device).arg(Path);
    case TPortFault::pfNotSerial:
        return entry(leOpen_Not_Serial).arg(Path);
    case TPortFault::pfAccessDenied:
        return entry(leOpen_Access_Denied).arg(Path);
    case TPortFault::pfOther:
        break;
    }
    return entry(leOpen_Other).arg(Path);
}

} // namespace

QString Port_Open_Reason(const Tarm_SER& Arm, std::chrono::milliseconds Allowance) {
    const QString Path = QString::fromStdString(Arm.Com_Port.Get());
    // Open_Error belongs to the worker until it says the open has finished.
    if (Arm.InitDone() == 0)
        return Path.isEmpty() ? entry(leOpen_No_Port)
                              : entry(leOpen_Slow).arg(Path, QString::number(Allowance.count()));
    const QString Cause = Path.isEmpty() ? entry(leOpen_No_Port)
                                         : fault_text(Describe_Port_Open_Error(Path.toStdString(), Arm.Open_Error_Code), Path);
    return Cause + QStringLiteral("\n(") + QString::fromStdString(Arm.Open_Error) + QLatin1Char(')');
}
