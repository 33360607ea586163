/*
 * Turns a worker's failed port open into words from the string table. Port_Open_Facts records the
 * path and the time waited, and, only once the worker reports its open finished, the described
 * error and the system code. Port_Open_Reason builds the text from those facts alone, so the same
 * facts can be worded again after a change of language.
 */
#include "port_open_reason.h"

#include "ULanguage.h"

namespace {

QString entry(TLang_Entry Entry) {
    return Lang_Strings.value(Entry);
}

// Each holder reads as its name and pid, or as the pid alone when its name is empty. Holders are
// joined with "; ", so an empty list gives an empty string.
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
        // With no known holders, the text falls back to the plain in-use wording.
        return Error.Holders.empty() ? entry(leOpen_In_Use).arg(Path)
                                     : entry(leOpen_In_Use_By).arg(Path, holders_text(Error.Holders));
    case TPortFault::pfNoDevice:
        return entry(leOpen_No_Device).arg(Path);
    case TPortFault::pfNotSerial:
        return entry(leOpen_Not_Serial).arg(Path);
    case TPortFault::pfAccessDenied:
        return entry(leOpen_Access_Denied).arg(Path);
    // pfOther leaves the switch and gets the generic text below.
    case TPortFault::pfOther:
        break;
    }
    return entry(leOpen_Other).arg(Path);
}

} // namespace

TPortOpenFacts Port_Open_Facts(const Tarm_SER& Arm, std::chrono::milliseconds Allowance) {
    TPortOpenFacts Facts;
    Facts.Path = QString::fromStdString(Arm.Com_Port.Get());
    Facts.Allowance = Allowance;
    // Open_Error_Code belongs to the worker until it says the open has finished.
    Facts.Ended = Arm.InitDone() != 0;
    if (Facts.Ended) {
        Facts.Error = Describe_Port_Open_Error(Facts.Path.toStdString(), Arm.Open_Error_Code);
        Facts.Code = Arm.Open_Error_Code;
    }
    return Facts;
}

QString Port_Open_Reason(const TPortOpenFacts& Facts) {
    // While the open has not ended, no error is known yet. The text then says either that no port
    // was named or that the open was slow, giving the allowance in milliseconds.
    if (!Facts.Ended)
        return Facts.Path.isEmpty() ? entry(leOpen_No_Port)
                                    : entry(leOpen_Slow).arg(Facts.Path, QString::number(Facts.Allowance.count()));
    const QString Cause = Facts.Path.isEmpty() ? entry(leOpen_No_Port) : fault_text(Facts.Error, Facts.Path);
    // A code of 0 or below adds nothing. A code of 13, for example, adds a second line with 13
    // filled in.
    return Facts.Code > 0 ? Cause + QLatin1Char('\n') + entry(leOpen_Code).arg(Facts.Code) : Cause;
}
