#include "UTessaroFirmWare.h"
#include "UTessaroFirmWare_parts.h"

#include "UComon.h"
#include "comm_int.h"
#include "converter.h"
#include "profile.h"
#include "ui_seam.h"
#include "working_folders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <filesystem>
#include <optional>
#include <tuple>
#include <utility>

using namespace main_window;

namespace {

// A time left as minutes and seconds, with the hours in front when there are any.
QString time_text(std::int64_t Milliseconds) {
    const std::int64_t Seconds = (Milliseconds + 999) / 1000;
    const auto two = [](std::int64_t V) { return QStringLiteral("%1").arg(V, 2, 10, QLatin1Char('0')); };
    if (Seconds < 3600) return QStringLiteral("%1:%2").arg(Seconds / 60).arg(two(Seconds % 60));
    return QStringLiteral("%1:%2:%3").arg(Seconds / 3600).arg(two(Seconds / 60 % 60), two(Seconds % 60));
}

} // namespace

// Marks a command as running for as long as it lives. The buttons that would start another
// command are disabled meanwhile, so no status line is ever overwritten by a refusal.
class TFTessaroFirmWare::TCommand_Scope {
public:
    explicit TCommand_Scope(TFTessaroFirmWare& Window) : FWindow(Window) {
        FWindow.FCommand_Running = true;
        FWindow.FLink_Gone = false;
        FFocus = FWindow.focusWidget();
        FWindow.Set_Command_Buttons();
    }
    ~TCommand_Scope() {
        FWindow.FCommand_Running = false;
        if (std::exchange(FWindow.FLink_Gone, false) && FWindow.arm) FWindow.End_Connection();
        FWindow.Set_Command_Buttons();
        // A disabled button gives its focus away; a keyboard user gets it back, or, when the
        // command's button went with the connection, finds Connect, the next step.
        if (FFocus && FWindow.focusWidget() != FFocus)
            (FFocus->isEnabled() ? FFocus.data() : FWindow.Btn_Connect)->setFocus();
    }
    TCommand_Scope(const TCommand_Scope&) = delete;
    TCommand_Scope& operator=(const TCommand_Scope&) = delete;

private:
    TFTessaroFirmWare& FWindow;
    QPointer<QWidget> FFocus;
};

// One run of a converter command, holding its worker to the end. The three commands open alike:
// nothing while not connected or while another runs; otherwise their status line blanked and the
// protection gate, whose refusal is told here, in that line and a box, the same for every command.
class TFTessaroFirmWare::TCommand {
public:
    enum class TOpened {
        Ended,     // it did not run, or its worker went (told already)
        Refused,   // told already
        No_Answer, // no protection word to judge, the command's to tell: Why() says why
        Passed
    };
    TCommand(TFTessaroFirmWare& Window, QLabel* Status)
        : Worker(Window.arm), FWindow(Window), FStatus(Status) {}
    TOpened Open() {
        if (!FWindow.Do_init || FWindow.Busy()) return TOpened::Ended;
        FScope.emplace(FWindow);
        FWindow.Clear_Firmware_Group();
        FWindow.Blank(FStatus);
        const TGate Gate = Protection_Gate(*Worker, Events, System_Clock(), Cancel);
        if (FWindow.Command_Ended(Worker)) return TOpened::Ended;
        if (Gate == TGate::Refused) {
            const QString Word = qt(Protection_Word_Text(Worker->Protection.load()));
            FWindow.Say(FStatus, leProtection_Why, {Word});
            Ui_Seam().Message(&FWindow, lang(leProtection_Why).arg(Word), TBox_Icon::Error);
            return TOpened::Refused;
        }
        if (Gate == TGate::Passed) return TOpened::Passed;
        FWhy = Gate == TGate::Garbled ? leAnswer_Garbled : leNo_Answer;
        return TOpened::No_Answer;
    }
    // Why the protection word could not be judged.
    TLang_Entry Why() const { return FWhy; }

    std::shared_ptr<Tarm_SER> Worker;
    const TProcessEvents Events = [] { QCoreApplication::processEvents(); };
    const TCancel Cancel = [this] { return FWindow.Worker_Left(Worker); };

private:
    TFTessaroFirmWare& FWindow;
    QLabel* FStatus;
    std::optional<TCommand_Scope> FScope;
    TLang_Entry FWhy = leNo_Answer;
};

void TFTessaroFirmWare::Set_Command_Buttons() {
    QWidget* Had = focusWidget();
    Btn_Connect->setEnabled(!FCommand_Running);
    for (QPushButton* Button : {Btn_WriteData, Btn_ReadData, Btn_UpdateFirm})
        Button->setEnabled(!FCommand_Running && Do_init);
    // Loading a profile only sets the M-Bus choices, which need no converter; saving one saves
    // what Read Data read, so it waits for a read of this connection.
    Btn_LoadProfile->setEnabled(!FCommand_Running);
    Btn_SaveProfile->setEnabled(!FCommand_Running && Do_init && FLast_Read.has_value());
    // Qt hands the focus of a disabled button to the next in the Tab order, which may be far
    // off; a command button gone with the connection leaves it at Connect, the next step. Inside
    // a command the command gives it back at its end.
    if (!FCommand_Running && Had && !Had->isEnabled()) Btn_Connect->setFocus();
}

void TFTessaroFirmWare::Clear_Firmware_Group() {
    Blank(L_Status);
    GPB->setValue(0);
}

void TFTessaroFirmWare::Process_Events() {
    // The pause serves the window's events as they come instead of sleeping through them, so a
    // click or a repaint during a transfer never waits for it. processEvents rather than a local
    // event loop: inside QEventLoop::exec Qt fires timers only while no other event waits.
    const QDeadlineTimer End(10, Qt::PreciseTimer);
    QTimer Wake;
    Wake.setSingleShot(true);
    Wake.setTimerType(Qt::PreciseTimer);
    for (qint64 Left = End.remainingTime(); Left > 0; Left = End.remainingTime()) {
        Wake.start(static_cast<int>(Left));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

bool TFTessaroFirmWare::Busy() const {
    return FCommand_Running || arm->stato.load(std::memory_order_acquire) != St_Idle;
}

TFTessaroFirmWare::TLink TFTessaroFirmWare::Check_Link(const std::shared_ptr<Tarm_SER>& Worker) {
    // Let go by Disconnect or the close of the window; a Yes to a question that no longer stood,
    // its adapter gone, does not hide the loss.
    if (arm != Worker) return Link_Gone(*Worker) ? TLink::Lost : TLink::Released;
    if (!Link_Gone(*Worker)) return TLink::Kept;
    End_Connection();
    return TLink::Lost;
}

bool TFTessaroFirmWare::Link_Gone(const Tarm_SER& Worker) const {
    return FLink_Gone || Worker.LinkLost() != 0;
}

void TFTessaroFirmWare::Say_Link_Lost() {
    Ui_Seam().Message(this, lang(leAdapter_Lost), TBox_Icon::Error);
}

bool TFTessaroFirmWare::Worker_Left(const std::shared_ptr<Tarm_SER>& Worker) const {
    return arm != Worker || Link_Gone(*Worker);
}

bool TFTessaroFirmWare::Command_Ended(const std::shared_ptr<Tarm_SER>& Worker) {
    const TLink Link = Check_Link(Worker);
    if (Link == TLink::Lost) Say_Link_Lost();
    return Link != TLink::Kept;
}

void TFTessaroFirmWare::Probe_Converter(const QString& Port) {
    const std::shared_ptr<Tarm_SER> Worker = arm;
    const TCommand_Scope Scope(*this);
    const TGate Gate = Protection_Gate(
        *Worker, [] { QCoreApplication::processEvents(); }, System_Clock(),
        [this, &Worker] { return Worker_Left(Worker); });
    // A Disconnect, the close of the window or a pulled adapter during the wait has said its word.
    if (Check_Link(Worker) != TLink::Kept) return;
    if (Gate == TGate::Passed) return Say(L_Con_Res, leCon_Init_Answered);
    if (Gate == TGate::Refused)
        return Say(L_Con_Res, leCon_Init_Refuses, {qt(Protection_Word_Text(Worker->Protection.load()))});
    // The link stays: the converter may be switched on later. Another program on the port may be
    // what takes its answers, or part of them.
    Say(L_Con_Res, Gate == TGate::Garbled ? leCon_Init_Garbled : leCon_Init_Silent);
    Examine_Connect(Port, true);
    Show_Connect_Warnings();
}

void TFTessaroFirmWare::Clear_Read_Values() {
    FLast_Read.reset();
    for (QLabel* Value : {L_SP_R_Ser_Baud_Val, L_SP_R_Ser_Par_Val, L_SP_R_MBus_Baud_Val, L_SP_R_MBus_Par_Val})
        Value->setText(QStringLiteral(" "));
}

void TFTessaroFirmWare::Write_Data() {
    TCommand Command(*this, L_SP_Status);
    auto [Worker, Events, Cancel] = std::tie(Command.Worker, Command.Events, Command.Cancel);
    if (const TCommand::TOpened Opened = Command.Open(); Opened != TCommand::TOpened::Passed) {
        // Without a judged protection word nothing is written.
        if (Opened == TCommand::TOpened::No_Answer) Say(L_SP_Status, Command.Why());
        return;
    }
    const TCmdResult Written =
        Write_Params(*Worker, static_cast<std::uint8_t>(CB_Baud_MBus->currentIndex()),
                     static_cast<std::uint8_t>(CB_Par_MBus->currentIndex()), Events, System_Clock(), Cancel);
    if (Command_Ended(Worker)) return;
    Say(L_SP_Status, Written == TCmdResult::Done        ? leParams_Written
                     : Written == TCmdResult::Timed_Out ? leNo_Answer
                     : Written == TCmdResult::Garbled   ? leAnswer_Garbled
                                                        : leParams_Not_Acknowledged);
}

void TFTessaroFirmWare::Read_Data() {
    TCommand Command(*this, L_SP_Status);
    auto [Worker, Events, Cancel] = std::tie(Command.Worker, Command.Events, Command.Cancel);
    // Values that this read cannot confirm do not stay on show as if it had.
    const auto Failed = [&](TLang_Entry Why) {
        Clear_Read_Values();
        Say(L_SP_Status, Why);
        Ui_Seam().Message(this, lang(Why), TBox_Icon::Error);
    };
    switch (Command.Open()) {
    case TCommand::TOpened::Ended:
        return;
    case TCommand::TOpened::Refused:
        return Clear_Read_Values();
    // A converter that gave no valid protection word is not read on: its values would be guesses.
    case TCommand::TOpened::No_Answer:
        return Failed(Command.Why());
    case TCommand::TOpened::Passed:
        break;
    }
    TLineParams Params;
    const TCmdResult Read = Read_Params(*Worker, Params, Events, System_Clock(), Cancel);
    if (Command_Ended(Worker)) return;
    switch (Read) {
    case TCmdResult::Done:
        break;
    case TCmdResult::Failed:
    case TCmdResult::Timed_Out:
        return Failed(leNo_Answer);
    case TCmdResult::Garbled:
        return Failed(leAnswer_Garbled);
    case TCmdResult::Busy:
    case TCmdResult::Refused:
    case TCmdResult::Cancelled:
        return Failed(leRead_Data_Error);
    }
    L_SP_R_Ser_Baud_Val->setText(qt(Serial_Baud_Text(Params.Ser_Baud)));
    L_SP_R_Ser_Par_Val->setText(qt(Parity_Text(Params.Ser_Par)));
    L_SP_R_MBus_Baud_Val->setText(qt(MBus_Baud_Text(Params.MBus_Baud)));
    L_SP_R_MBus_Par_Val->setText(qt(Parity_Text(Params.MBus_Par)));
    // Codes outside the tables show as "Error": no profile could hold them.
    if (Params_Known(Params))
        FLast_Read = Params;
    else
        FLast_Read.reset();
}

QString TFTessaroFirmWare::Profile_Start() const {
    // A name alone lies in PROJECTS; a profile kept elsewhere is remembered by its whole path.
    return Last_Project.isEmpty() ? Path_Projects : QDir(Path_Projects).filePath(Last_Project);
}

void TFTessaroFirmWare::Remember_Profile(const QString& File) {
    const QFileInfo Info(File);
    Last_Project = Info.absolutePath() == QFileInfo(Path_Projects).absoluteFilePath()
                       ? Info.fileName()
                       : Info.absoluteFilePath();
}

namespace {

QString profile_filter() {
    return lang(leProfile_Filter).arg(QLatin1Char('*') + qt(Profile_Extension));
}

// A path as the file functions below the window take it: in the system's own encoding.
std::string file_path(const QString& File) {
    return QFile::encodeName(File).toStdString();
}

// Why a profile cannot be loaded, in the language's words.
QString profile_fault_text(const TProfile_Read& Read) {
    switch (Read.Fault) {
    case TProfile_Fault::None:
    case TProfile_Fault::Missing:
        break;
    case TProfile_Fault::Unreadable:
        return lang(leProfile_Unreadable).arg(QString::fromLocal8Bit(Read.Error.message()));
    case TProfile_Fault::Too_Large:
        return lang(leProfile_Too_Large).arg(Profile_Max_Bytes);
    case TProfile_Fault::Not_Json:
        return lang(leProfile_Not_Json);
    case TProfile_Fault::Foreign:
        return lang(leProfile_Foreign);
    case TProfile_Fault::Newer:
        return lang(leProfile_Newer).arg(qt(Read.Value));
    case TProfile_Fault::Missing_Field:
        return lang(leProfile_No_Value).arg(qt(Read.Field));
    case TProfile_Fault::Bad_Value:
        return lang(leProfile_Bad_Value).arg(qt(Read.Field), qt(Read.Value));
    }
    return lang(leProfile_Missing);
}

} // namespace

void TFTessaroFirmWare::Save_Profile() {
    if (FCommand_Running || !FLast_Read) return; // its button is disabled then
    const TLineParams Params = *FLast_Read;
    QString File = Ui_Seam().Save_File_Name(this, lang(leBtn_SaveProfile), Profile_Start(), profile_filter());
    if (File.isEmpty()) return;
    if (QFileInfo(File).suffix().isEmpty()) File += qt(Profile_Extension);
    std::error_code Why;
    if (!Write_Profile(file_path(File), Params, Why)) {
        Ui_Seam().Message(this,
                          lang(leProfile_Not_Saved)
                              .arg(QDir::toNativeSeparators(File), QString::fromLocal8Bit(Why.message())),
                          TBox_Icon::Error);
        return;
    }
    Remember_Profile(File);
    Say(L_SP_Status, leProfile_Saved, {QFileInfo(File).fileName()});
}

void TFTessaroFirmWare::Load_Profile() {
    if (FCommand_Running) return; // its button is disabled then
    const QString File =
        Ui_Seam().Open_File_Name(this, lang(leBtn_LoadProfile), Profile_Start(), profile_filter());
    if (File.isEmpty()) return;
    const TProfile_Read Read = Read_Profile(file_path(File));
    const auto refuse = [&](const QString& Why) {
        Ui_Seam().Message(this, lang(leProfile_Refused).arg(QDir::toNativeSeparators(File), Why),
                          TBox_Icon::Error);
    };
    if (Read.Fault != TProfile_Fault::None) return refuse(profile_fault_text(Read));
    // Write Data gives the converter the fixed serial side; such a profile could never be applied.
    if (!Serial_Side_Fixed(Read.Params))
        return refuse(
            lang(leProfile_Serial_Side)
                .arg(qt(Serial_Baud_Text(Read.Params.Ser_Baud)), qt(Parity_Text(Read.Params.Ser_Par))));
    CB_Baud_MBus->setCurrentIndex(Read.Params.MBus_Baud);
    CB_Par_MBus->setCurrentIndex(Read.Params.MBus_Par);
    Remember_Profile(File);
    Say(L_SP_Status, leProfile_Loaded, {QFileInfo(File).fileName()});
}

void TFTessaroFirmWare::T_AutoTimer(QObject*) {
    if (!arm || !FWatch) {
        T_Auto->stop();
        return;
    }
    const TTransfer_State State = FWatch->Sample();
    GPB->setValue(State.Position);
    // Also inside a question about leaving the transfer, which waits for no transfer to end.
    if (Link_Gone(*arm)) return Show_Link_Gone();
    if (State.Done) {
        T_Auto->stop();
        return;
    }
    Show_Transfer(State);
    // The worker would repeat a block for ever; a converter silent this long is given up.
    if (State.Stalled && !FGiven_Up) {
        FGiven_Up = true;
        arm->Abort_Transfer();
    }
}

void TFTessaroFirmWare::Show_Transfer(const TTransfer_State& State) {
    const bool Writing = FStep == TStep::Write;
    const QString Done = QString::number(State.Blocks_Done);
    const QString Total = QString::number(State.Blocks_Total);
    if (State.Silent())
        Say(L_Status, Writing ? leWrite_Silent : leRead_Silent,
            {QString::number(State.Silent_ms / 1000), Done, Total});
    else if (State.Left_ms >= 0)
        Say(L_Status, Writing ? leWrite_Progress_Left : leRead_Progress_Left,
            {Done, Total, time_text(State.Left_ms)});
    else
        Say(L_Status, Writing ? leWrite_Progress : leRead_Progress, {Done, Total});
}

TFTessaroFirmWare::TTransfer_End TFTessaroFirmWare::Run_Transfer(TStep Step,
                                                                 const std::shared_ptr<Tarm_SER>& Worker) {
    FStep = Step;
    FGiven_Up = false;
    FWatch.emplace(*Worker, Stall_Limit_ms);
    GPB->setValue(0);
    Show_Transfer(FWatch->Sample());
    T_Auto->start();
    TLink Link = TLink::Kept;
    while (T_Auto->isActive() && Link == TLink::Kept) {
        Process_Events();
        Link = Check_Link(Worker);
    }
    // Left during the question, the transfer may have finished meanwhile: it still counts as left.
    if (Link == TLink::Kept) Link = Check_Link(Worker);
    T_Auto->stop();
    FWatch.reset();
    FStep = TStep::None;
    if (Link == TLink::Released) return TTransfer_End::Released;
    if (Link == TLink::Lost) return TTransfer_End::Lost;
    if (FGiven_Up) return TTransfer_End::Stalled;
    return Worker->TransferFailed() ? TTransfer_End::Failed : TTransfer_End::Done;
}

void TFTessaroFirmWare::Update_Firmware() {
    TCommand Command(*this, L_Status);
    auto [Worker, Events, Cancel] = std::tie(Command.Worker, Command.Events, Command.Cancel);
    // What is about to be written, as it stands now.
    Show_Image_Info();
    if (const TCommand::TOpened Opened = Command.Open(); Opened != TCommand::TOpened::Passed) {
        // No valid protection word: no firmware goes to a converter that was not judged.
        if (Opened == TCommand::TOpened::No_Answer) Say(L_Status, Command.Why());
        return;
    }

    const std::string Image = Firmware_Image_Path(Path_Master.toStdString());
    const QFileInfo Image_Info(QString::fromStdString(Image));
    const QString Image_Shown = QDir::toNativeSeparators(Image_Info.filePath());
    if (!Image_Info.isFile()) {
        const QString Missing = Firmware_Missing_Text(Image_Info.filePath());
        // The same words in the status line, kept as an entry so a language change retells them.
        if (Missing == lang(leFirmware_Missing))
            Say(L_Status, leFirmware_Missing);
        else
            Say(L_Status, leFirmware_Missing_At, {Image_Shown});
        Ui_Seam().Message(this, Missing, TBox_Icon::Error);
        return;
    }
    switch (Image_Fit(static_cast<std::uint64_t>(Image_Info.size()))) {
    case TImage_Fit::Fits:
        break;
    case TImage_Fit::Empty:
        Say(L_Status, leImage_Empty, {Image_Shown});
        return;
    case TImage_Fit::Too_Large:
        Say(L_Status, leImage_Too_Large,
            {Image_Shown, QString::number(Image_Info.size()), QString::number(Prg_Size)});
        return;
    }
    // The read-back file is made before anything is written, so an update that could not be
    // checked is not started; it goes however the command ends.
    std::string Readback;
    const auto Drop_Readback = [&] {
        // The worker closes the half-written file when it ends; the file itself is ours to remove.
        Worker.reset();
        std::error_code Ignored;
        if (!Readback.empty()) std::filesystem::remove(Readback, Ignored);
    };
    const auto Drop_At_End = qScopeGuard(Drop_Readback);
    std::error_code Why;
    if (CB_Firm_Read->isChecked() && (Readback = Create_Readback_File(Image, Why)).empty()) {
        Say(L_Status, leRead_Firmware_Error);
        return;
    }
    std::int32_t Dim = 0;
    if (Start_Firmware_Write(*Worker, Image, Dim) != Req_Accepted) {
        Say(L_Status, leWrite_Firmware_Error);
        return;
    }
    // How a transfer that did not run to its end is told, for each step.
    struct TStep_Texts {
        TLang_Entry Stalled, Interrupted, Failed;
    };
    const auto Ended = [&](TTransfer_End End, const TStep_Texts& Texts) {
        if (End == TTransfer_End::Done) return false;
        Say(L_Status, End == TTransfer_End::Stalled  ? Texts.Stalled
                      : End == TTransfer_End::Failed ? Texts.Failed
                                                     : Texts.Interrupted);
        if (End == TTransfer_End::Lost) Say_Link_Lost();
        return true;
    };
    if (Ended(Run_Transfer(TStep::Write, Worker),
              {leWrite_Stalled, leWrite_Interrupted, leWrite_Firmware_Error}))
        return;
    if (!CB_Firm_Read->isChecked()) {
        Say(L_Status, leUpdate_Done);
        return;
    }

    // Ticked during the write.
    if (Readback.empty()) Readback = Create_Readback_File(Image, Why);
    if (Readback.empty() || Start_Firmware_Readback(*Worker, Readback, Dim) != Req_Accepted) {
        Say(L_Status, leRead_Firmware_Error);
        return;
    }
    const TStep_Texts Read_Texts{leRead_Stalled, leRead_Interrupted, leRead_Firmware_Error};
    if (Ended(Run_Transfer(TStep::Read_Back, Worker), Read_Texts)) return;
    // The check belongs to the read-back: leaving it asks as well.
    FStep = TStep::Read_Back;
    TVerify_Facts Facts;
    const TVerify Verified = Verify_Readback(
        *Worker, Image, Readback, Events, System_Clock(), Cancel, &Facts,
        [&](const TVerify_Facts& Again) { Say(L_Status, leRead_Again, {QString::number(Again.Differing)}); });
    FStep = TStep::None;
    if (Verified == TVerify::Cancelled) {
        Ended(Check_Link(Worker) == TLink::Lost ? TTransfer_End::Lost : TTransfer_End::Released, Read_Texts);
        return;
    }
    if (Verified == TVerify::Differs) {
        Say(L_Status, leRead_Back_Differs,
            {QString::number(Facts.Differing), QString::number(Facts.Blocks),
             qt(Address_Text(Facts.First_Address))});
        return;
    }
    Say(L_Status, Verified == TVerify::Same ? leUpdate_Done : leRead_Firmware_Error);
}

void TFTessaroFirmWare::Show_Image_Info() {
    const QFileInfo Image(QString::fromStdString(Firmware_Image_Path(Path_Master.toStdString())));
    if (!FImage_Watch) {
        FImage_Watch = new QFileSystemWatcher(this);
        connect(FImage_Watch, &QFileSystemWatcher::directoryChanged, this, [this] { Show_Image_Info(); });
        connect(FImage_Watch, &QFileSystemWatcher::fileChanged, this, [this] { Show_Image_Info(); });
    }
    // The folder tells of an image made, removed or renamed; the file of one written over in place.
    // A file that was replaced is watched anew.
    if (!Path_Master.isEmpty() && !FImage_Watch->directories().contains(Path_Master))
        FImage_Watch->addPath(Path_Master);
    if (Image.isFile() && !FImage_Watch->files().contains(Image.filePath()))
        FImage_Watch->addPath(Image.filePath());
    if (!Image.isFile()) {
        L_Firm_Image->setText(QStringLiteral(" "));
        return;
    }
    const QLocale Locale = Lang_Locale(Lang_Name);
    L_Firm_Image->setText(lang(leImage_Info)
                              .arg(Image.fileName(), QString::number(Image.size()),
                                   Locale.toString(Image.lastModified(), QLocale::ShortFormat)));
}
