#include "UTessaroFirmWare.h"
#include "UTessaroFirmWare_parts.h"

#include "UComon.h"
#include "comm_int.h"
#include "finding_texts.h"
#include "lang_texts.h"
#include "path_wrap.h"
#include "port_fault.h"
#include "port_open_reason.h"
#include "ui_dispatcher.h"
#include "ui_seam.h"

#include <QComboBox>
#include <QLabel>
#include <QMetaObject>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace main_window;

namespace {

// The open gets this long, frozen window and all; the worker's first 200 ms are a pause.
constexpr std::chrono::milliseconds Connect_Allowance{700};

// A finding's words in the interface language: what was seen, or what to do.
QString finding_words(const TFinding& Finding, bool Seen) {
    const TFindingWords Words = Finding_Words(Finding_Info(Finding.Kind).Id, Finding.Params,
                                              [](TLang_Entry Entry) { return lang(Entry).toStdString(); });
    return QString::fromStdString(Seen ? Words.Seen : Words.Action);
}

// A text of the tooltip as markup, its paths broken only after a separator.
QString tip_text(const QString& Text) {
    return Keep_Paths_Whole(Text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

// Each finding as a paragraph of the tooltip, with what to do in italics. Rich text, so that a
// long sentence wraps in the tooltip rather than running off the screen.
QString findings_paragraphs(const std::vector<TFinding>& Findings) {
    QString Tip;
    for (const TFinding& Finding : Findings) {
        Tip += QStringLiteral("<p>") + tip_text(finding_words(Finding, true));
        if (const QString Action = finding_words(Finding, false); !Action.isEmpty())
            Tip += QStringLiteral("<br><i>") + tip_text(Action) + QStringLiteral("</i>");
        Tip += QStringLiteral("</p>");
    }
    return Tip;
}

} // namespace

void TFTessaroFirmWare::Examine_Connect(const QString& Port, bool Opened,
                                        std::optional<std::int32_t> Open_Error) {
    FConnect_Findings.clear();
    for (TFinding& Finding : Examine_Ports(
             {Port.toStdString(), FPorts_Dir.toStdString(), FSystem_Root, std::nullopt, Opened, Open_Error}))
        if (Finding.Status() != TFindingStatus::fsOk) FConnect_Findings.push_back(std::move(Finding));
    // Problems first, the port's own before the system's: the first of them is the one the label
    // names.
    const auto rank = [](const TFinding& F) {
        return F.Status() != TFindingStatus::fsProblem ? 2 : F.Port.empty();
    };
    std::stable_sort(FConnect_Findings.begin(), FConnect_Findings.end(),
                     [&](const TFinding& A, const TFinding& B) { return rank(A) < rank(B); });
}

void TFTessaroFirmWare::Show_Connect_Failure() {
    L_Con_Res->setToolTip(QStringLiteral("<qt>") + findings_paragraphs(FConnect_Findings) +
                          QStringLiteral("<p>") + tip_text(Port_Open_Reason(*FConnect_Detail)) +
                          QStringLiteral("</p></qt>"));
    if (!FConnect_Findings.empty() && FConnect_Findings.front().Status() == TFindingStatus::fsProblem)
        Say(L_Con_Res, leCon_Init_Error_Seen, {finding_words(FConnect_Findings.front(), true)});
    else
        Say(L_Con_Res, leCon_Init_Error);
    // The label has room for two lines; a longer text ends in an ellipsis there and stands whole
    // in the tooltip.
    const int Width = L_Con_Res->contentsRect().width();
    if (!L_Con_Res->isVisible() || Width <= 0) return;
    QString Text = L_Con_Res->text();
    while (L_Con_Res->heightForWidth(Width) > L_Con_Res->minimumHeight()) {
        const qsizetype Space = Text.lastIndexOf(QLatin1Char(' '));
        if (Space <= 0) break;
        Text.truncate(Space);
        L_Con_Res->setText(Text + QChar(0x2026));
    }
}

void TFTessaroFirmWare::Show_Connect_Warnings() {
    L_Con_Res->setToolTip(FConnect_Findings.empty()
                              ? QString()
                              : QStringLiteral("<qt>") + findings_paragraphs(FConnect_Findings) +
                                    QStringLiteral("</qt>"));
}

void TFTessaroFirmWare::Release_Worker() {
    T_Auto->stop();
    arm.reset();
    Do_init = false;
    Set_Command_Buttons();
    // What was read from or written to a converter no longer connected may no longer be so.
    Clear_Read_Values();
    Blank(L_SP_Status);
}

void TFTessaroFirmWare::Connect_COM_Port() {
    if (FCommand_Running) return; // its button is disabled meanwhile
    Clear_Firmware_Group();
    const auto Buttons_At_End = qScopeGuard([this] { Set_Command_Buttons(); });
    Release_Worker();
    Do_init = true;
    const std::uint64_t Link = ++FLink;
    arm = std::make_shared<Tarm_SER>(true, [this, Link] {
        // The port's line events are handed to the interface thread, as for any window's control.
        auto Port = Make_Port();
        Port->SetDispatcher(FLine_Events->Dispatcher());
        // Queued once more: the worker, and with it the port, may go, which cannot happen inside
        // the port's own dispatch.
        Port->SetOnGone([this, Link](TCustomComm*) {
            QMetaObject::invokeMethod(
                this, [this, Link] { Port_Gone(Link); }, Qt::QueuedConnection);
        });
        return Port;
    });
    // The name is resolved now: an adapter plugged in again may have come back under another
    // device than at the last refresh.
    const int Selected = CB_ComPort->currentIndex();
    const QString Port = Selected_Port();
    std::string Path;
    if (Selected >= 0 && Selected < static_cast<int>(FPorts.size())) {
        Last_ComPort = Port;
        const auto Now = FPort_List->Path_Of(Port.toStdString());
        Path = Now ? *Now : FPorts[Selected].Path;
        QStringList Tip = CB_ComPort->itemData(Selected, Qt::ToolTipRole).toString().split(QLatin1Char('\n'));
        Tip.first() = QString::fromStdString(Path);
        CB_ComPort->setItemData(Selected, Tip.join(QLatin1Char('\n')), Qt::ToolTipRole);
    }
    arm->Com_Port = Path;
    arm->Start();
    // The window stays frozen for the allowance, but a finished open ends the wait at once.
    const auto Deadline = std::chrono::steady_clock::now() + Connect_Allowance;
    while (arm->InitDone() == 0 && std::chrono::steady_clock::now() < Deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    FConnect_Findings.clear();
    FConnect_Detail.reset();
    if (arm->InitDone() == 1 && arm->res_connessione() == 1) {
        Say(L_Con_Res, leCon_Initialized);
        L_Con_Res->setToolTip(QString());
        Probe_Converter(Port);
        return;
    }
    const bool Known_Tty =
        Selected >= 0 && Selected < static_cast<int>(FPorts.size()) && !FPorts[Selected].Adapter.Tty.empty();
    Explain_Failed_Connect(Port, Known_Tty);
    if (arm->InitDone() == 0) Explain_When_Open_Ends(Link, Port, Known_Tty);
    // The failed worker stays until the next Disconnect or Connect.
    Do_init = false;
}

void TFTessaroFirmWare::Explain_Failed_Connect(const QString& Port, bool Known_Tty) {
    // What stands between the user and the port, from the doctor, then the port's own words.
    FConnect_Detail = Port_Open_Facts(*arm, Connect_Allowance);
    FConnect_Findings.clear();
    // The doctor's latency probe would take the port the worker is still opening, and either
    // open could then fail as busy. A path that is no serial device at all (a PORTS entry naming
    // a file or /dev/null) has nothing the doctor could explain: the cause says it all.
    if (arm->InitDone() == 1 && (Known_Tty || FConnect_Detail->Error.Kind != TPortFault::pfNotSerial))
        Examine_Connect(Port, false,
                        FConnect_Detail->Code > 0 ? std::optional(FConnect_Detail->Code) : std::nullopt);
    Show_Connect_Failure();
}

void TFTessaroFirmWare::Explain_When_Open_Ends(std::uint64_t Link, const QString& Port, bool Known_Tty) {
    auto* Watch = new QTimer(this);
    connect(Watch, &QTimer::timeout, this, [this, Watch, Link, Port, Known_Tty] {
        const bool Same = Link == FLink && arm;
        if (Same && arm->InitDone() == 0) return;
        Watch->stop();
        Watch->deleteLater();
        if (Same && arm->res_connessione() != 1) Explain_Failed_Connect(Port, Known_Tty);
    });
    Watch->start(20);
}

void TFTessaroFirmWare::Disconnect_COM_Port() {
    if (Leave_Transfer()) End_Connection();
}

void TFTessaroFirmWare::Port_Gone(std::uint64_t Link) {
    if (Link != FLink || !arm) return;
    // A running command holds the worker to its end, where it tells the loss in a box.
    if (FCommand_Running) return Show_Link_Gone();
    End_Connection();
}

void TFTessaroFirmWare::Show_Link_Gone() {
    FLink_Gone = true;
    Do_init = false;
    Set_Command_Buttons();
    Say(L_Con_Res, leCon_Disconnected);
    L_Con_Res->setToolTip(QString());
    if (FStep == TStep::None) return;
    T_Auto->stop();
    Say(L_Status, FStep == TStep::Write ? leWrite_Interrupted : leRead_Interrupted);
}

void TFTessaroFirmWare::End_Connection() {
    Release_Worker();
    FConnect_Findings.clear();
    FConnect_Detail.reset();
    Say(L_Con_Res, leCon_Disconnected);
    L_Con_Res->setToolTip(QString());
}

bool TFTessaroFirmWare::Leave_Transfer() {
    if (FStep == TStep::None) return true;
    // Both leave the converter half-written or unchecked, so Enter keeps the transfer; it runs
    // on while the question is open. An adapter pulled meanwhile ends it, and the question with
    // it: the window then stays, to tell the loss.
    TQuestion Question(lang(FStep == TStep::Write ? leConfirm_Stop_Write : leConfirm_Stop_Read));
    Question.Keeps_Work = true;
    // The progress timer and the port's monitor run meanwhile and say the loss (Show_Link_Gone)
    // before the box goes.
    Question.Withdrawn = [this] { return FLink_Gone || !arm; };
    return Ui_Seam().Ask_Yes_No(this, Question);
}
