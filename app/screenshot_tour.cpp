#include "screenshot_tour.h"

#include "UAbout.h"
#include "UComon.h"
#include "ULanguage.h"
#include "USoftOptions.h"
#include "UTessaroFirmWare.h"
#include "ui_seam.h"
#include "update_check.h"
#include "wait_for.h"
#include "working_folders.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolTip>

#include <cstdio>
#include <utility>

namespace {

const QString Bad_Port = QStringLiteral("COM3");
const QString Silent_Port = QStringLiteral("COM8");
const QString Good_Port = QStringLiteral("COM9");
const QString Idle_Hang_Up_Port = QStringLiteral("COM30");
const QString Refusing_Port = QStringLiteral("COM31");
const QString Garbled_Port = QStringLiteral("COM32");
const QString Flipping_Port = QStringLiteral("COM33");
const QString Mute_Port = QStringLiteral("COM34");
QString hang_up_port(qsizetype Language) {
    return QStringLiteral("COM%1").arg(21 + Language);
}
// Nothing the tour waits for takes longer; a port the script did not pin ends a wait this way.
constexpr qint64 Longest_Wait_Ms = 60'000;

void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
}

QStringList languages() {
    QStringList Names;
    for (const QString& File :
         QDir(Path_Language).entryList({QStringLiteral("*.lng")}, QDir::Files, QDir::Name))
        Names << File.chopped(4);
    return Names;
}

void select_port(TFTessaroFirmWare& Main, const QString& Port) {
    Main.ReFresh_ComList();
    Main.CB_ComPort->setCurrentIndex(Main.CB_ComPort->findData(Port));
}

void connect_to(TFTessaroFirmWare& Main, const QString& Port) {
    select_port(Main, Port);
    Main.Btn_Connect->click();
}

// The language as a confirmed choice in the options window sets it; the update link is shown
// too, as the longest text of the header.
void use_language(TFTessaroFirmWare& Main, const QString& Name) {
    Language_Name = Name;
    Load_Language(Language_Folders(), Language_Name);
    Main.Change_Language();
    Show_Download_Link(*Main.LL_Update, Lang_Strings[leLL_Update]);
    Main.LL_Update->show();
}

// Runs Command, which returns once the window's command has ended, while Script runs every 20 ms
// from inside the command's waits until it says it is through.
void while_running(const std::function<void()>& Command, const std::function<bool()>& Script) {
    QTimer Tick;
    bool Through = false;
    bool Inside = false;
    QObject::connect(&Tick, &QTimer::timeout, [&] {
        if (Through || Inside) return;
        Inside = true;
        Through = Script();
        Inside = false;
    });
    Tick.start(20);
    Command();
}

// Takes the picture of the next message box once it has been drawn, then answers it.
class TBox_Answer : public QObject {
public:
    TBox_Answer(TTour& Tour, QWidget& Window) : FTour(Tour), FWindow(Window) {
        connect(&FTimer, &QTimer::timeout, this, [this] { Look(); });
    }
    void Expect(const QString& Name, QMessageBox::StandardButton Button) {
        FName = Name;
        FButton = Button;
        FDone = false;
        FSeen = 0;
        FTimer.start(20);
    }
    bool Done() const { return FDone; }

private:
    void Look() {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box || !Box->isVisible()) {
            FSeen = 0;
            return;
        }
        if (++FSeen < 5) return; // drawn and placed by now
        FTimer.stop();
        FTour.Grab_Screen(FName, FWindow, *Box);
        if (QAbstractButton* Button = Box->button(FButton))
            Button->click();
        else
            Box->close();
        FDone = true;
    }

    TTour& FTour;
    QWidget& FWindow;
    QTimer FTimer;
    QString FName;
    QMessageBox::StandardButton FButton = QMessageBox::Ok;
    bool FDone = false;
    int FSeen = 0;
};

// The options window on both tabs, in the language the main window has just taken; the
// connection tab as after a check that found a newer version, its longest text.
void options_pictures(TTour& Tour, const QString& Name) {
    FSoftOptions->show();
    Tour.Grab(QStringLiteral("options_language_") + Name, *FSoftOptions);
    FSoftOptions->findChild<QTabWidget*>(QStringLiteral("PC_Options"))->setCurrentIndex(1);
    auto* Link = FSoftOptions->findChild<QLabel*>(QStringLiteral("LL_Check_Update"));
    Show_Download_Link(*Link, Lang_Strings[leCheck_Update_Version].arg(QStringLiteral("1.234")));
    Link->show();
    Tour.Grab(QStringLiteral("options_connection_") + Name, *FSoftOptions);
    FSoftOptions->close();
}

// The language page with its second flag holding the keyboard's focus, in every language.
void flag_focus_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    for (const QString& Name : languages()) {
        use_language(Main, Name);
        FSoftOptions->show();
        FSoftOptions->activateWindow();
        if (auto* Flag = FSoftOptions->findChild<QLabel*>(QStringLiteral("I_L2")))
            Flag->setFocus(Qt::TabFocusReason);
        Tour.Grab(QStringLiteral("options_flag_focus_") + Name, *FSoftOptions);
        FSoftOptions->close();
    }
}

// In each language: the About window, the options window with a server's error answer, and the
// box that offers a link's address when no browser opens it, over the main window.
void corner_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    TBox_Answer Answer(Tour, Main);
    for (const QString& Name : languages()) {
        use_language(Main, Name);
        FAbout->show();
        Tour.Grab(QStringLiteral("about_") + Name, *FAbout);
        FAbout->close();
        FSoftOptions->show();
        FSoftOptions->findChild<QTabWidget*>(QStringLiteral("PC_Options"))->setCurrentIndex(1);
        auto* Link = FSoftOptions->findChild<QLabel*>(QStringLiteral("LL_Check_Update"));
        Link->setTextFormat(Qt::PlainText);
        Link->setText(Lang_Strings[leCheck_Update_Http_Error].arg(404));
        Link->show();
        Tour.Grab(QStringLiteral("options_http_error_") + Name, *FSoftOptions);
        FSoftOptions->close();
        Answer.Expect(QStringLiteral("no_browser_") + Name, QMessageBox::Ok);
        Ui_Seam().Message(&Main, Lang_Strings[leLink_No_Browser].arg(Download_Page_Url()),
                          TBox_Icon::Information);
    }
}

// A paced update, once in each language: its time left, then the question that leaving it asks,
// answered No but in the last language.
void transfer_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    const QStringList Names = languages();
    connect_to(Main, Good_Port);
    Main.CB_Firm_Read->setChecked(true);
    TBox_Answer Answer(Tour, Main);
    qsizetype Index = 0;
    enum class TPhase { Switch, Show, Asked } Phase = TPhase::Switch;
    while_running([&] { Main.Btn_UpdateFirm->click(); },
                  [&] {
                      const QString& Name = Names[Index];
                      switch (Phase) {
                      case TPhase::Switch:
                          use_language(Main, Name);
                          Phase = TPhase::Show;
                          return false;
                      case TPhase::Show:
                          if (!Lang_Shown_As(Main.L_Status->text(), leWrite_Progress_Left) &&
                              !Lang_Shown_As(Main.L_Status->text(), leRead_Progress_Left))
                              return false;
                          Tour.Grab(QStringLiteral("transfer_") + Name, Main);
                          Answer.Expect(QStringLiteral("confirm_") + Name,
                                        Index + 1 == Names.size() ? QMessageBox::Yes : QMessageBox::No);
                          // From the event loop, so the question does not stand inside this script.
                          QTimer::singleShot(0, Main.Btn_Disconnect, &QPushButton::click);
                          Phase = TPhase::Asked;
                          return false;
                      case TPhase::Asked:
                          if (!Answer.Done()) return false;
                          Phase = TPhase::Switch;
                          return ++Index == Names.size();
                      }
                      return true;
                  });
    Tour.Grab(QStringLiteral("transfer_interrupted"), Main);
}

// An update to a converter that falls silent: what it says in each language, then its end.
void stall_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    const QStringList Names = languages();
    connect_to(Main, Silent_Port);
    Main.CB_Firm_Read->setChecked(false);
    qsizetype Index = 0;
    bool Switched = false;
    while_running([&] { Main.Btn_UpdateFirm->click(); },
                  [&] {
                      if (!Switched) {
                          use_language(Main, Names[Index]);
                          Switched = true;
                          return false;
                      }
                      if (!Lang_Shown_As(Main.L_Status->text(), leWrite_Silent)) return false;
                      Tour.Grab(QStringLiteral("stalled_") + Names[Index], Main);
                      Switched = false;
                      return ++Index == Names.size();
                  });
    Tour.Grab(QStringLiteral("stall_failed"), Main);
}

// The adapter pulled out during an update, once in each language: the message over the window.
void lost_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    const QStringList Names = languages();
    TBox_Answer Answer(Tour, Main);
    for (qsizetype i = 0; i < Names.size(); ++i) {
        use_language(Main, Names[i]);
        connect_to(Main, hang_up_port(i));
        Answer.Expect(QStringLiteral("adapter_lost_") + Names[i], QMessageBox::Ok);
        Main.Btn_UpdateFirm->click();
    }
}

// Commands that say why they failed, once each, then the window in every language, since each
// status line is told again in the language chosen: garbled answers to Write Data and a refusing
// protection word; a read-back that differs, and the re-read before it; an image too large.
void why_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    const QStringList Names = languages();
    const auto each_language = [&](const QString& Prefix) {
        for (const QString& Name : Names) {
            use_language(Main, Name);
            Tour.Grab(Prefix + Name, Main);
        }
    };
    TBox_Answer Answer(Tour, Main);
    connect_to(Main, Garbled_Port);
    Main.Btn_WriteData->click();
    Main.Btn_UpdateFirm->click();
    each_language(QStringLiteral("why_garbled_"));
    connect_to(Main, Refusing_Port);
    Answer.Expect(QStringLiteral("why_refused_box"), QMessageBox::Ok);
    Main.Btn_ReadData->click();
    Answer.Expect(QStringLiteral("why_refused_box_update"), QMessageBox::Ok);
    Main.Btn_UpdateFirm->click();
    each_language(QStringLiteral("why_refused_"));

    connect_to(Main, Flipping_Port);
    Main.CB_Firm_Read->setChecked(true);
    while_running([&] { Main.Btn_UpdateFirm->click(); },
                  [&] {
                      if (!Lang_Shown_As(Main.L_Status->text(), leRead_Again)) return false;
                      Tour.Grab(QStringLiteral("why_read_again"), Main);
                      return true;
                  });
    each_language(QStringLiteral("why_differs_"));

    QFile Image(QDir(Path_Master).filePath(QStringLiteral("Sim40815.sim")));
    QByteArray Kept;
    if (Image.open(QIODevice::ReadOnly)) Kept = Image.readAll();
    Image.close();
    const auto write_image = [&](const QByteArray& Bytes) {
        if (Image.open(QIODevice::WriteOnly)) Image.write(Bytes);
        Image.close();
    };
    write_image(QByteArray(static_cast<qsizetype>(Prg_Size) + 1, '\x5A'));
    connect_to(Main, Good_Port);
    Main.Btn_UpdateFirm->click();
    each_language(QStringLiteral("why_image_"));
    write_image(Kept);
}

// A failed Connect after a finished update, once in each language: the firmware group empty and
// the converter's commands disabled, as long as nothing is connected.
void fresh_attempt_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    for (const QString& Name : languages()) {
        use_language(Main, Name);
        connect_to(Main, Bad_Port);
        Tour.Grab(QStringLiteral("connect_failed_after_update_") + Name, Main);
    }
}

// The first top-level widget of the class Class_Name that is on screen.
QWidget* shown_widget(const char* Class_Name) {
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (Widget->isVisible() && Widget->inherits(Class_Name)) return Widget;
    return nullptr;
}

// The port box on the made-up system of scripts/screenshots.sh, once in each language: its list
// open with the adapters' descriptions, and a Connect to the adapter that another program holds
// with the doctor's findings in the tooltip.
void adapter_pictures(TFTessaroFirmWare& Main, TTour& Tour, const QString& System) {
    Main.Use_System(System);
    const QStringList Names = languages();
    for (const QString& Name : Names) {
        use_language(Main, Name);
        Main.CB_ComPort->setCurrentIndex(0);
        Main.CB_ComPort->showPopup();
        settle();
        if (QWidget* List = Main.CB_ComPort->view()->window(); List && List->isVisible())
            Tour.Grab_Screen(QStringLiteral("ports_") + Name, Main, *List);
        Main.CB_ComPort->hidePopup();
    }
    // The focus comes back from the list a moment after it closes, and a focus change takes a
    // tooltip away.
    settle();
    settle();
    // The port of the adapter that another program holds: the made-up system's ttyUSB1, unless the
    // system's maker names it (on Windows a COM port's device path).
    const QString Held_Device =
        qEnvironmentVariable("SW40815_DEMO_HELD_PORT", QDir(System).filePath(QStringLiteral("dev/ttyUSB1")));
    for (int i = 0; i < Main.CB_ComPort->count(); ++i)
        if (Main.CB_ComPort->itemData(i, Qt::ToolTipRole).toString().startsWith(Held_Device))
            Main.CB_ComPort->setCurrentIndex(i);
    // As when the pointer rests on the label; a tooltip goes when the pointer leaves.
    const QPoint Over = Main.L_Con_Res->mapToGlobal(QPoint(40, Main.L_Con_Res->height() / 2));
    QCursor::setPos(Over);
    for (const QString& Name : Names) {
        use_language(Main, Name);
        Main.Btn_Connect->click();
        settle();
        QToolTip::showText(Over, Main.L_Con_Res->toolTip(), Main.L_Con_Res, {}, 60'000);
        const QPointer<QWidget> Tip = shown_widget("QTipLabel");
        if (Tip) Tour.Grab_Screen(QStringLiteral("connect_doctor_") + Name, Main, *Tip);
        QToolTip::hideText();
    }
}

// What a Connect found, in each language: a port that is no serial device, its failure on show
// while the language changes; a converter that refuses the configurator; a port where nothing
// answers and another program has it open, its tooltip shown.
void connect_finding_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    const QPoint Over = Main.L_Con_Res->mapToGlobal(QPoint(40, Main.L_Con_Res->height() / 2));
    const auto Grab_Tip = [&](const QString& Name) {
        QCursor::setPos(Over);
        settle();
        QToolTip::showText(Over, Main.L_Con_Res->toolTip(), Main.L_Con_Res, {}, 60'000);
        const QPointer<QWidget> Tip = shown_widget("QTipLabel");
        if (Tip) Tour.Grab_Screen(Name, Main, *Tip);
        QToolTip::hideText();
    };
    connect_to(Main, Bad_Port);
    for (const QString& Name : languages()) {
        use_language(Main, Name);
        Grab_Tip(QStringLiteral("connect_not_serial_") + Name);
        connect_to(Main, Refusing_Port);
        Tour.Grab(QStringLiteral("connect_refused_") + Name, Main);
        connect_to(Main, Mute_Port);
        Grab_Tip(QStringLiteral("connect_silent_") + Name);
        connect_to(Main, Bad_Port);
    }
}

// The file dialogs of the profile buttons choose File without showing; everything else goes to
// the seam that was in use.
class TTour_File_Seam final : public TUi_Seam {
public:
    explicit TTour_File_Seam(QString File) : FReal(Ui_Seam()), FFile(std::move(File)) { Set_Ui_Seam(this); }
    ~TTour_File_Seam() override { Set_Ui_Seam(&FReal); }
    TTour_File_Seam(const TTour_File_Seam&) = delete;
    TTour_File_Seam& operator=(const TTour_File_Seam&) = delete;
    void Message(QWidget* Parent, const QString& Text, TBox_Icon Icon) override {
        FReal.Message(Parent, Text, Icon);
    }
    bool Ask_Yes_No(QWidget* Parent, const TQuestion& Question) override {
        return FReal.Ask_Yes_No(Parent, Question);
    }
    bool Open_Link(const QUrl& Url) override { return FReal.Open_Link(Url); }
    QString Open_File_Name(QWidget*, const QString&, const QString&, const QString&) override {
        return FFile;
    }
    QString Save_File_Name(QWidget*, const QString&, const QString&, const QString&) override {
        return FFile;
    }

private:
    TUi_Seam& FReal;
    QString FFile;
};

// The values read saved as a profile: the profile buttons beside Read Data and Write Data.
void profile_pictures(TFTessaroFirmWare& Main, TTour& Tour) {
    connect_to(Main, Good_Port);
    Main.Btn_ReadData->click();
    const TTour_File_Seam Seam(QDir(Path_Projects).filePath(QStringLiteral("Bench 1.json")));
    Main.Btn_SaveProfile->click();
    Tour.Grab(QStringLiteral("profile_saved"), Main);
}

} // namespace

TTour::TTour(QString Dir) : FDir(std::move(Dir)) {
    QDir().mkpath(FDir);
}

void TTour::Grab(const QString& Name, QWidget& Target) {
    settle();
    Save(Name, Target.grab());
}

void TTour::Grab_Screen(const QString& Name, QWidget& Window, QWidget& Box) {
    // A box may close itself meanwhile (a tooltip does): then there is no picture.
    const QPointer<QWidget> Shown = &Box;
    settle();
    if (!Shown || !Shown->isVisible()) return Save(Name, QPixmap());
    const QRect Area = Window.frameGeometry().united(Shown->frameGeometry());
    QScreen* Screen = Window.screen();
    Save(Name, Screen ? Screen->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height()) : QPixmap());
}

void TTour::Save(const QString& Name, const QPixmap& Picture) {
    const QString File = QDir(FDir).filePath(Name + QStringLiteral(".png"));
    const bool Saved = !Picture.isNull() && Picture.save(File);
    FAll_Saved = FAll_Saved && Saved;
    std::fprintf(stderr, "%s %s\n", Saved ? "saved" : "could not save", qPrintable(File));
}

std::vector<TTour_Step> Screenshot_Steps() {
    std::vector<TTour_Step> Steps;
    Steps.push_back({QStringLiteral("start"),
                     [](TFTessaroFirmWare& Main, TTour& Tour) { Tour.Grab(QStringLiteral("start"), Main); }});
    const QString Saved_Language = Language_Name;
    for (const QString& Name : languages())
        Steps.push_back(
            {QStringLiteral("start and options, ") + Name, [Name](TFTessaroFirmWare& Main, TTour& Tour) {
                 use_language(Main, Name);
                 Tour.Grab(QStringLiteral("start_") + Name, Main);
                 options_pictures(Tour, Name);
             }});
    Steps.push_back({QStringLiteral("about"), [](TFTessaroFirmWare&, TTour& Tour) {
                         FAbout->show();
                         Tour.Grab(QStringLiteral("about"), *FAbout);
                         FAbout->close();
                     }});
    Steps.push_back({QStringLiteral("language page from the keyboard"), flag_focus_pictures});
    Steps.push_back({QStringLiteral("About, options and boxes in each language"), corner_pictures});
    Steps.push_back({QStringLiteral("keyboard"), [Saved_Language](TFTessaroFirmWare& Main, TTour& Tour) {
                         use_language(Main, Saved_Language);
                         Main.activateWindow();
                         // As the Tab key leaves it: the focus is drawn.
                         Main.Btn_Opz->setFocus(Qt::TabFocusReason);
                         Tour.Grab(QStringLiteral("keyboard_focus_header"), Main);
                         Main.Btn_Connect->setFocus(Qt::TabFocusReason);
                         Tour.Grab(QStringLiteral("keyboard_focus_button"), Main);
                     }});
    Steps.push_back({QStringLiteral("connections"), [](TFTessaroFirmWare& Main, TTour& Tour) {
                         connect_to(Main, Bad_Port);
                         Tour.Grab(QStringLiteral("connect_failed"), Main);
                         connect_to(Main, Good_Port);
                         Main.Btn_ReadData->click();
                         Main.Btn_WriteData->click();
                         Tour.Grab(QStringLiteral("connected_read_write"), Main);
                     }});
    Steps.push_back({QStringLiteral("profiles"), profile_pictures});
    Steps.push_back({QStringLiteral("transfer"), transfer_pictures});
    Steps.push_back({QStringLiteral("stall"), stall_pictures});
    Steps.push_back({QStringLiteral("lost adapter"), lost_pictures});
    Steps.push_back(
        {QStringLiteral("lost adapter while idle"), [Saved_Language](TFTessaroFirmWare& Main, TTour& Tour) {
             use_language(Main, Saved_Language);
             connect_to(Main, Idle_Hang_Up_Port);
             Main.Btn_ReadData->click();
             wait_for([&] { return !Main.Connected(); }, Longest_Wait_Ms);
             Tour.Grab(QStringLiteral("adapter_lost_idle"), Main);
         }});
    Steps.push_back({QStringLiteral("commands that say why"), why_pictures});
    Steps.push_back({QStringLiteral("what Connect found"), connect_finding_pictures});
    Steps.push_back({QStringLiteral("update done"), [](TFTessaroFirmWare& Main, TTour& Tour) {
                         connect_to(Main, Good_Port);
                         Main.CB_Firm_Read->setChecked(false);
                         Main.Btn_UpdateFirm->click();
                         Tour.Grab(QStringLiteral("update_done"), Main);
                     }});
    Steps.push_back({QStringLiteral("a fresh attempt"), fresh_attempt_pictures});
    // Last, since the port list then reads the made-up system instead of this machine's.
    const QString System = qEnvironmentVariable("SW40815_DEMO_SYSTEM");
    if (!System.isEmpty())
        Steps.push_back(
            {QStringLiteral("adapters and doctor"),
             [System](TFTessaroFirmWare& Main, TTour& Tour) { adapter_pictures(Main, Tour, System); }});
    return Steps;
}

bool Run_Screenshot_Tour(TFTessaroFirmWare& Main, const QString& Dir) {
    TTour Tour(Dir);
    // A picture shows what the user reads once it is there: tooltips and menus appear at once
    // instead of fading in (Windows animates them) and being caught half-drawn.
    for (const Qt::UIEffect Effect : {Qt::UI_FadeTooltip, Qt::UI_AnimateTooltip, Qt::UI_FadeMenu,
                                      Qt::UI_AnimateMenu, Qt::UI_AnimateCombo})
        QApplication::setEffectEnabled(Effect, false);
    for (const TTour_Step& Step : Screenshot_Steps()) {
        std::fprintf(stderr, "step: %s\n", qPrintable(Step.Name));
        Step.Run(Main, Tour);
    }
    Main.close();
    return Tour.All_Saved();
}
