/*
 * Builds and runs the configurator's main window. The constructor makes the controls and then
 * FormCreate loads the settings, the language texts, the port list and the port monitor, and
 * centres the window. A settings file that would not parse is kept as a notice and shown only
 * after the window is on screen. Closing first asks Leave_Transfer, then saves the settings and
 * releases the worker. Status labels are filled through Say, which records each entry and its
 * values so that Change_Language can retell them in the new language.
 */
#include "UTessaroFirmWare.h"
#include "UTessaroFirmWare_parts.h"

#include "UAbout.h"
#include "UComon.h"
#include "ULanguage.h"
#include "comm_int.h"
#include "lang_apply.h"
#include "lang_texts.h"
#include "path_wrap.h"
#include "ui_seam.h"
#include "update_check.h"
#include "working_folders.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <utility>

using namespace main_window;

// The destructor clears this only while it still points at the window being destroyed, so another
// window's pointer is left alone.
TFTessaroFirmWare* FTessaroFirmWare = nullptr;

namespace {

// Applied in FormCreate through setFixedSize, so the user cannot resize the window.
constexpr int Client_Width = 499;
constexpr int Client_Height = 512;

// An entry with its values in their places, all at once, so a value is never read as a place.
// A status line wraps, and a path among the values is kept from breaking inside its names.
QString status_text(TLang_Entry Entry, const QStringList& Shown_Values) {
    const QString Text = lang(Entry);
    QStringList Values;
    for (const QString& Value : Shown_Values)
        Values << Keep_Paths_Whole(Value);
    // More than three values fall to the default branch and only the first three are used: four
    // values fill %1 to %3, and the fourth is dropped.
    switch (Values.size()) {
    case 0:
        return Text;
    case 1:
        return Text.arg(Values[0]);
    case 2:
        return Text.arg(Values[0], Values[1]);
    default:
        return Text.arg(Values[0], Values[1], Values[2]);
    }
}

} // namespace

TFTessaroFirmWare::TFTessaroFirmWare(const QString& Program_Folder, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("FTessaroFirmWare"));
    // Set before FormCreate runs. A test can replace it after construction, before the first
    // Connect.
    Make_Port = [] { return std::make_unique<TComm>(); };
    Build_Controls();
    // Must follow Build_Controls, because FormCreate writes to the labels, the port box and the
    // timers those controls provide.
    FormCreate(Program_Folder);
}

TFTessaroFirmWare::~TFTessaroFirmWare() {
    // Dropped here in the body, so the window's share of the worker goes before the QWidget
    // children, the line-event dispatcher among them, are deleted. A command still holding a share
    // keeps the worker alive until it lets go.
    arm.reset();
    if (FTessaroFirmWare == this) FTessaroFirmWare = nullptr;
}

void TFTessaroFirmWare::FormCreate(const QString& Program_Folder) {
    setFixedSize(Client_Width, Client_Height);
    Lang_Strings.clear();
    Prepare_Working_Folders(
        QDir::cleanPath(Program_Folder.isEmpty() ? QCoreApplication::applicationDirPath() : Program_Folder));
    FPorts_Dir = Path_Exe + QStringLiteral("/PORTS");
    FPort_List = std::make_unique<TPortList>(FPorts_Dir.toStdString(), FSystem_Root);

    const QString Settings = Settings_Start_Path();
    QString Error;
    // Only an Unparsable load leaves a notice; any other outcome of Load is not reported here.
    if (FSettings.Load(Settings, Error) == TSettings_File::TLoad::Unparsable) {
        // The broken file is kept for the user to look at; the next save starts a new one. The
        // program folder's, read while the user has none, is not the user's to move. The notice
        // waits for the window, so that it stands over it, titled and in its language.
        const bool Own = Settings == Settings_File_Path();
        FSettings_Notice = TSettings_Notice{
            QDir::toNativeSeparators(Settings), Error,
            Own ? QDir::toNativeSeparators(TSettings_File::Set_Aside(Settings)) : QString(), Own};
    }
    // The update timer runs only while both Enable_Internet and Enable_Update are nonzero.
    Set_Update_Timer();

    SW_Title = QStringLiteral("Velmora - Configurator SW40815 - M-Bus / RS232 ");
    SW_Code = SW_Code_Const;
    SW_Desc = SW_Desc_Const;
    setWindowTitle(SW_Title);
    L_SW_Code->setText(SW_Code);
    L_SW_Desc->setText(SW_Desc);

    Load_Language(Language_Folders(), Language_Name);
    Load_Qt_Texts();
    Set_Lang();
    Show_Image_Info();
    ReFresh_ComList();
    // -1 when no port is remembered or the remembered one is not listed; the box then keeps the
    // selection ReFresh_ComList made.
    const int Remembered = Last_ComPort.isEmpty() ? -1 : CB_ComPort->findData(Last_ComPort);
    if (Remembered >= 0) CB_ComPort->setCurrentIndex(Remembered);
    Start_Port_Monitor();
    arm.reset();
    Do_init = false;
    // With Do_init false, Write, Read and Update start disabled and only Connect and Load Profile
    // are enabled.
    Set_Command_Buttons();

    // Centred on the primary screen's free area; with no screen the window stays where it was
    // placed.
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

void TFTessaroFirmWare::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    // The zero-delay timer defers the box until this show event has been handled.
    if (FSettings_Notice) QTimer::singleShot(0, this, &TFTessaroFirmWare::Show_Settings_Notice);
}

void TFTessaroFirmWare::Show_Settings_Notice() {
    if (!FSettings_Notice || !isVisible()) return;
    // Emptying the optional makes the notice appear at most once, even if the window is shown
    // again.
    const TSettings_Notice Notice = *std::exchange(FSettings_Notice, std::nullopt);
    // Three cases: a file that is not the user's gives Not_Read; the user's file with an empty
    // Kept gives Not_Kept, since setting it aside failed; otherwise Kept names where it went.
    Ui_Seam().Message(this,
                      !Notice.Own ? lang(leSettings_Not_Read).arg(Notice.File, Notice.Error)
                      : Notice.Kept.isEmpty()
                          ? lang(leSettings_Not_Kept).arg(Notice.File, Notice.Error)
                          : lang(leSettings_Kept).arg(Notice.File, Notice.Error, Notice.Kept),
                      TBox_Icon::Error);
}

void TFTessaroFirmWare::closeEvent(QCloseEvent* Event) {
    // A refusal ignores the event, so the window stays open and nothing is saved.
    if (!Leave_Transfer()) {
        Event->ignore();
        return;
    }
    FormClose();
    Event->accept();
}

void TFTessaroFirmWare::FormClose() {
    Save_Setting();
    Release_Worker();
}

void TFTessaroFirmWare::Btn_Click(QObject* Sender) {
    if (Sender == Btn_Close) {
        close();
    } else if (Sender == Btn_Info) {
        if (FAbout) FAbout->exec();
    } else if (Sender == Btn_Opz) {
        // Settings are saved and the timer reconsidered only when the options dialog is accepted.
        if (FSoftOptions && FSoftOptions->exec() == QDialog::Accepted) {
            Save_Setting();
            Set_Update_Timer();
        }
    } else if (Sender == Btn_RefreshCOM) {
        ReFresh_ComList();
    } else if (Sender == Btn_Connect) {
        Connect_COM_Port();
    } else if (Sender == Btn_Disconnect) {
        Disconnect_COM_Port();
    } else if (Sender == Btn_WriteData) {
        Write_Data();
    } else if (Sender == Btn_ReadData) {
        Read_Data();
    } else if (Sender == Btn_UpdateFirm) {
        Update_Firmware();
    } else if (Sender == Btn_SaveProfile) {
        Save_Profile();
    } else if (Sender == Btn_LoadProfile) {
        Load_Profile();
    }
}

void TFTessaroFirmWare::Save_Setting() {
    const QString File = Settings_File_Path();
    QString Error;
    if (!FSettings.Save(File, Error))
        Ui_Seam().Message(this, lang(leSettings_Not_Saved).arg(QDir::toNativeSeparators(File), Error),
                          TBox_Icon::Error);
}

void TFTessaroFirmWare::Set_Update_Timer() {
    if (Enable_Internet != 0 && Enable_Update != 0) {
        // QTimer::start would restart the countdown, so a timer that is already running is left
        // untouched.
        if (!Timer_Update->isActive()) Timer_Update->start();
    } else {
        Timer_Update->stop();
    }
}

void TFTessaroFirmWare::Timer_UpdateTimer(QObject*) {
    // The check is the options window's, so the on-demand one and this one never overlap.
    if (FSoftOptions) Run_Timer_Update(*Timer_Update, *LL_Update, FSoftOptions->Update_Check());
}

void TFTessaroFirmWare::LL_UpdateLinkClick(const QString& Link) {
    Open_Link_Href(this, Link);
}

void TFTessaroFirmWare::Set_Lang() {
    Apply_Lang_Targets(*this, Main_Lang_Targets);
}

void TFTessaroFirmWare::Change_Language() {
    Load_Qt_Texts();
    Set_Lang();
    // A status on show is told again, so no line stays in the language left behind.
    for (const auto& [Label, Status] : FStatus)
        Label->setText(status_text(Status.Entry, Status.Values));
    // A failed Connect's explanation takes precedence over the warnings of a port that opened.
    if (FConnect_Detail)
        Show_Connect_Failure();
    else
        Show_Connect_Warnings();
    Show_Image_Info();
    // Bounded by both sizes, so if FPorts and the box differ in length, only their common entries
    // are relabelled.
    for (std::size_t i = 0; i < FPorts.size() && i < static_cast<std::size_t>(CB_ComPort->count()); ++i)
        CB_ComPort->setItemText(static_cast<int>(i), port_caption(FPorts[i]));
    // The update link is redrawn only while it is visible.
    if (!LL_Update->isHidden()) Show_Download_Link(*LL_Update, Lang_Strings[leLL_Update]);
    if (FSoftOptions) FSoftOptions->Set_Lang();
    if (FAbout) FAbout->Set_Lang();
}

void TFTessaroFirmWare::Say(QLabel* Label, TLang_Entry Entry, const QStringList& Values) {
    // Recorded before the text is set. Blank erases the record, so a blanked label is not refilled
    // on a language change.
    FStatus[Label] = {Entry, Values};
    Label->setText(status_text(Entry, Values));
}

void TFTessaroFirmWare::Blank(QLabel* Label) {
    FStatus.erase(Label);
    Label->setText(QStringLiteral(" "));
}

void TFTessaroFirmWare::Load_Qt_Texts() {
    // Qt's own words (Yes, No, OK, the items of context menus) follow the table's language.
    auto Texts = std::make_unique<QTranslator>();
    const bool Found = Load_Qt_Translation(*Texts, Lang_Name);
    FQt_Texts.reset(); // a translator takes itself out when it goes
    // When no translation is found, no translator is installed, and Qt falls back to its
    // untranslated texts.
    if (!Found) return;
    FQt_Texts = std::move(Texts);
    QCoreApplication::installTranslator(FQt_Texts.get());
}
