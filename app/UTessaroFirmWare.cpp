#include "UTessaroFirmWare.h"

#include "UAbout.h"
#include "UComon.h"
#include "ULanguage.h"
#include "button_pictures.h"
#include "comm_int.h"
#include "converter.h"
#include "finding_texts.h"
#include "lang_apply.h"
#include "lang_texts.h"
#include "port_fault.h"
#include "port_open_reason.h"
#include "ui_dispatcher.h"
#include "ui_seam.h"
#include "update_check.h"
#include "working_folders.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

TFTessaroFirmWare* FTessaroFirmWare = nullptr;

namespace {

constexpr int Client_Width = 499;
constexpr int Client_Height = 512;
// The open gets this long, frozen window and all; the worker's first 200 ms are a pause.
constexpr std::chrono::milliseconds Connect_Allowance{700};
constexpr int Progress_Tick_ms = 500;

QString lang(TLang_Entry Entry) {
    return Lang_Strings.value(Entry);
}

QString qt(std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

// A time left as minutes and seconds, with the hours in front when there are any.
QString time_text(std::int64_t Milliseconds) {
    const std::int64_t Seconds = (Milliseconds + 999) / 1000;
    const auto two = [](std::int64_t V) { return QStringLiteral("%1").arg(V, 2, 10, QLatin1Char('0')); };
    if (Seconds < 3600) return QStringLiteral("%1:%2").arg(Seconds / 60).arg(two(Seconds % 60));
    return QStringLiteral("%1:%2:%3").arg(Seconds / 3600).arg(two(Seconds / 60 % 60), two(Seconds % 60));
}

// The grid of a group box, tight enough for the window's fixed height to hold every row with
// a two-line status and the update link shown.
QGridLayout* group_grid(QGroupBox* Group) {
    auto* Grid = new QGridLayout(Group);
    Grid->setContentsMargins(8, 4, 8, 4);
    Grid->setVerticalSpacing(3);
    return Grid;
}

// An entry with its values in their places, all at once, so a value is never read as a place.
// A port as the port box shows it: its name, and what the system knows of its adapter.
QString port_caption(const TPortEntry& Port) {
    const QString Name = QString::fromStdString(Port.Name);
    const std::string Adapter = Adapter_Description(Port.Adapter);
    return Adapter.empty() ? Name : lang(lePort_With_Adapter).arg(Name, QString::fromStdString(Adapter));
}

QString status_text(TLang_Entry Entry, const QStringList& Values) {
    const QString Text = lang(Entry);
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

QLabel* make_label(QWidget* Parent, const char* Name, const QString& Text) {
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(QString::fromLatin1(Name));
    return Label;
}

QPushButton* make_button(QWidget* Parent, const char* Name, const QString& Text, const char* Picture,
                         int Picture_Size) {
    auto* Button = new QPushButton(Text, Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setIcon(Button_Picture(QString::fromLatin1(Picture), Picture_Size));
    Button->setIconSize(QSize(Picture_Size, Picture_Size));
    return Button;
}

QComboBox* make_list(QWidget* Parent, const char* Name, const auto& Items, std::string_view Selected) {
    auto* List = new QComboBox(Parent);
    List->setObjectName(QString::fromLatin1(Name));
    for (std::string_view Item : Items)
        List->addItem(qt(Item));
    List->setCurrentText(qt(Selected));
    return List;
}

} // namespace

TFTessaroFirmWare::TFTessaroFirmWare(const QString& Program_Folder, QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("FTessaroFirmWare"));
    Make_Port = [] { return std::make_unique<TComm>(); };
    Build_Controls();
    FormCreate(Program_Folder);
}

TFTessaroFirmWare::~TFTessaroFirmWare() {
    arm.reset();
    if (FTessaroFirmWare == this) FTessaroFirmWare = nullptr;
}

void TFTessaroFirmWare::Build_Controls() {
    auto* Main = new QVBoxLayout(this);
    Main->setContentsMargins(8, 4, 8, 4);
    Main->setSpacing(3);

    // Header band
    auto* Header = new QHBoxLayout;
    auto* Titles = new QVBoxLayout;
    Titles->setSpacing(0);
    L_SW_Code = make_label(this, "L_SW_Code", QStringLiteral("SW40815"));
    QFont Code_Font = L_SW_Code->font();
    Code_Font.setPointSize(22);
    Code_Font.setBold(true);
    L_SW_Code->setFont(Code_Font);
    L_SW_Code->setStyleSheet(QStringLiteral("color: #808080;"));
    L_SW_Desc = make_label(this, "L_SW_Desc", QStringLiteral("M-Bus / RS232 - Converter"));
    QFont Desc_Font = L_SW_Desc->font();
    Desc_Font.setBold(true);
    L_SW_Desc->setFont(Desc_Font);
    L_SW_Desc->setStyleSheet(QStringLiteral("color: #606060;"));
    LL_Update = make_label(this, "LL_Update", QString());
    LL_Update->hide();
    connect(LL_Update, &QLabel::linkActivated, this, &TFTessaroFirmWare::LL_UpdateLinkClick);
    Titles->addWidget(L_SW_Code);
    Titles->addWidget(L_SW_Desc);
    Header->addLayout(Titles, 1);
    Btn_Info = make_button(this, "Btn_Info", {}, "info", 48);
    Btn_Opz = make_button(this, "Btn_Opz", {}, "options", 48);
    Btn_Close = make_button(this, "Btn_Close", {}, "close", 48);
    for (QPushButton* Button : {Btn_Info, Btn_Opz, Btn_Close}) {
        Button->setFlat(true);
        Button->setFixedSize(56, 56);
        // A flat button draws no focus of its own. Only Tab gives it the focus, so the frame
        // shows where the keyboard is and a click leaves none behind.
        Button->setFocusPolicy(Qt::TabFocus);
        Button->setStyleSheet(QStringLiteral(
            "QPushButton:focus { border: 2px solid palette(highlight); border-radius: 4px; }"));
        Header->addWidget(Button, 0, Qt::AlignTop);
    }
    Main->addLayout(Header);
    // Under the header rather than beside its buttons, so a long translation has the whole width.
    Main->addWidget(LL_Update);

    // Port selection
    GB_Select_COM = new QGroupBox(QStringLiteral(" Select COM Port "), this);
    GB_Select_COM->setObjectName(QStringLiteral("GB_Select_COM"));
    auto* Ports = group_grid(GB_Select_COM);
    L_SelCOM_COMList = make_label(GB_Select_COM, "L_SelCOM_COMList", QStringLiteral("COM Port:"));
    CB_ComPort = make_list(GB_Select_COM, "CB_ComPort", std::array<std::string_view, 1>{"COM1"}, "COM1");
    CB_ComPort->setMinimumWidth(90);
    Btn_RefreshCOM = make_button(GB_Select_COM, "Btn_RefreshCOM", {}, "refresh", 24);
    Btn_Connect = make_button(GB_Select_COM, "Btn_Connect", QStringLiteral("Connect"), "connect", 24);
    Btn_Disconnect =
        make_button(GB_Select_COM, "Btn_Disconnect", QStringLiteral("Disconnect"), "disconnect", 24);
    L_Con_Res = make_label(GB_Select_COM, "L_Con_Res", QStringLiteral(" "));
    // A failed Connect names what stands in the way, which may take two lines.
    L_Con_Res->setWordWrap(true);
    L_Con_Res->setMinimumHeight(2 * L_Con_Res->fontMetrics().lineSpacing());
    L_Con_Res->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Ports->addWidget(L_SelCOM_COMList, 0, 0);
    Ports->addWidget(CB_ComPort, 0, 1);
    Ports->addWidget(Btn_RefreshCOM, 0, 2);
    Ports->addWidget(Btn_Connect, 0, 3);
    Ports->addWidget(Btn_Disconnect, 0, 4);
    Ports->addWidget(L_Con_Res, 1, 0, 1, 5);
    Ports->setColumnStretch(1, 1);
    Main->addWidget(GB_Select_COM);

    // Serial parameters: the converter's RS232 side on the left, its M-Bus side on the right
    GB_SerPar = new QGroupBox(QStringLiteral(" Serials Parameters "), this);
    GB_SerPar->setObjectName(QStringLiteral("GB_SerPar"));
    auto* Params = group_grid(GB_SerPar);
    L_SP_SerPar = make_label(GB_SerPar, "L_SP_SerPar", QStringLiteral("SERIAL Parameters"));
    L_SP_MBusPar = make_label(GB_SerPar, "L_SP_MBusPar", QStringLiteral("M-BUS parameters"));
    L_SP_Ser_Baud = make_label(GB_SerPar, "L_SP_Ser_Baud", QStringLiteral("Baudrate"));
    L_SP_MBus_Baud = make_label(GB_SerPar, "L_SP_MBus_Baud", QStringLiteral("Baudrate"));
    L_SP_Ser_Par = make_label(GB_SerPar, "L_SP_Ser_Par", QStringLiteral("Parity"));
    L_SP_MBus_Par = make_label(GB_SerPar, "L_SP_MBus_Par", QStringLiteral("Parity"));
    CB_Baud_Ser =
        make_list(GB_SerPar, "CB_Baud_Ser", Serial_Baud_Texts, Serial_Baud_Texts[Serial_Baud_Fixed]);
    CB_Par_Ser = make_list(GB_SerPar, "CB_Par_Ser", Parity_Texts, Parity_Texts[Serial_Parity_Fixed]);
    CB_Baud_Ser->setEnabled(false);
    CB_Par_Ser->setEnabled(false);
    CB_Baud_MBus = make_list(GB_SerPar, "CB_Baud_MBus", MBus_Baud_Texts, "9600");
    CB_Par_MBus = make_list(GB_SerPar, "CB_Par_MBus", Parity_Texts, "NONE");
    Btn_WriteData = make_button(GB_SerPar, "Btn_WriteData", QStringLiteral("Write Data"), "write", 24);
    Btn_ReadData = make_button(GB_SerPar, "Btn_ReadData", QStringLiteral("Read Data"), "read", 24);
    L_SP_Read = make_label(GB_SerPar, "L_SP_Read", QStringLiteral("Read Parameters"));
    QFont Heading_Font = L_SP_Read->font();
    Heading_Font.setBold(true);
    for (QLabel* Heading : {L_SP_SerPar, L_SP_MBusPar, L_SP_Read})
        Heading->setFont(Heading_Font);
    L_SP_R_Ser_Baud = make_label(GB_SerPar, "L_SP_R_Ser_Baud", QStringLiteral("Baudrate"));
    L_SP_R_MBus_Baud = make_label(GB_SerPar, "L_SP_R_MBus_Baud", QStringLiteral("Baudrate"));
    L_SP_R_Ser_Par = make_label(GB_SerPar, "L_SP_R_Ser_Par", QStringLiteral("Parity"));
    L_SP_R_MBus_Par = make_label(GB_SerPar, "L_SP_R_MBus_Par", QStringLiteral("Parity"));
    L_SP_R_Ser_Baud_Val = make_label(GB_SerPar, "L_SP_R_Ser_Baud_Val", QStringLiteral(" "));
    L_SP_R_Ser_Par_Val = make_label(GB_SerPar, "L_SP_R_Ser_Par_Val", QStringLiteral(" "));
    L_SP_R_MBus_Baud_Val = make_label(GB_SerPar, "L_SP_R_MBus_Baud_Val", QStringLiteral(" "));
    L_SP_R_MBus_Par_Val = make_label(GB_SerPar, "L_SP_R_MBus_Par_Val", QStringLiteral(" "));
    for (QLabel* Value :
         {L_SP_R_Ser_Baud_Val, L_SP_R_Ser_Par_Val, L_SP_R_MBus_Baud_Val, L_SP_R_MBus_Par_Val}) {
        Value->setFont(Heading_Font);
        Value->setMinimumWidth(60);
    }
    Params->addWidget(L_SP_SerPar, 0, 0, 1, 2);
    Params->addWidget(L_SP_MBusPar, 0, 2, 1, 2);
    Params->addWidget(L_SP_Ser_Baud, 1, 0);
    Params->addWidget(CB_Baud_Ser, 1, 1);
    Params->addWidget(L_SP_MBus_Baud, 1, 2);
    Params->addWidget(CB_Baud_MBus, 1, 3);
    Params->addWidget(L_SP_Ser_Par, 2, 0);
    Params->addWidget(CB_Par_Ser, 2, 1);
    Params->addWidget(L_SP_MBus_Par, 2, 2);
    Params->addWidget(CB_Par_MBus, 2, 3);
    L_SP_Status = make_label(GB_SerPar, "L_SP_Status", QStringLiteral(" "));
    L_SP_Status->setWordWrap(true);
    Params->addWidget(Btn_WriteData, 3, 0, 1, 2);
    Params->addWidget(Btn_ReadData, 3, 2, 1, 2);
    Params->addWidget(L_SP_Status, 4, 0, 1, 4);
    Params->addWidget(L_SP_Read, 5, 0, 1, 4);
    Params->addWidget(L_SP_R_Ser_Baud, 6, 0);
    Params->addWidget(L_SP_R_Ser_Baud_Val, 6, 1);
    Params->addWidget(L_SP_R_MBus_Baud, 6, 2);
    Params->addWidget(L_SP_R_MBus_Baud_Val, 6, 3);
    Params->addWidget(L_SP_R_Ser_Par, 7, 0);
    Params->addWidget(L_SP_R_Ser_Par_Val, 7, 1);
    Params->addWidget(L_SP_R_MBus_Par, 7, 2);
    Params->addWidget(L_SP_R_MBus_Par_Val, 7, 3);
    Params->setColumnStretch(1, 1);
    Params->setColumnStretch(3, 1);
    Main->addWidget(GB_SerPar);

    // Firmware update
    GB_Firmware = new QGroupBox(QStringLiteral(" Update Firmware "), this);
    GB_Firmware->setObjectName(QStringLiteral("GB_Firmware"));
    auto* Firmware = group_grid(GB_Firmware);
    Btn_UpdateFirm =
        make_button(GB_Firmware, "Btn_UpdateFirm", QStringLiteral("Update Firmware"), "update", 24);
    CB_Firm_Read = new QCheckBox(QStringLiteral("Read Firmware after write"), GB_Firmware);
    CB_Firm_Read->setObjectName(QStringLiteral("CB_Firm_Read"));
    L_Firm_Progress = make_label(GB_Firmware, "L_Firm_Progress", QStringLiteral("Progress:"));
    L_Status = make_label(GB_Firmware, "L_Status", QStringLiteral(" "));
    L_Status->setWordWrap(true);
    GPB = new QProgressBar(GB_Firmware);
    GPB->setObjectName(QStringLiteral("GPB"));
    GPB->setRange(0, 100);
    GPB->setValue(0);
    Firmware->addWidget(Btn_UpdateFirm, 0, 0);
    Firmware->addWidget(CB_Firm_Read, 0, 1);
    Firmware->addWidget(L_Firm_Progress, 1, 0);
    Firmware->addWidget(GPB, 1, 1);
    Firmware->addWidget(L_Status, 2, 0, 1, 2);
    Firmware->setColumnStretch(1, 1);
    Main->addWidget(GB_Firmware);
    Main->addStretch(1);

    Timer_Update = new QTimer(this);
    Timer_Update->setObjectName(QStringLiteral("Timer_Update"));
    Timer_Update->setInterval(Update_First_Interval_Ms);
    connect(Timer_Update, &QTimer::timeout, this, [this] { Timer_UpdateTimer(Timer_Update); });
    FLine_Events = new TUi_Dispatcher(this);
    T_Auto = new QTimer(this);
    T_Auto->setObjectName(QStringLiteral("T_Auto"));
    T_Auto->setInterval(Progress_Tick_ms);
    connect(T_Auto, &QTimer::timeout, this, [this] { T_AutoTimer(T_Auto); });

    // Language texts and file names are words, never markup; the update link alone is rich text,
    // put together from escaped parts when it is shown.
    for (QLabel* Label : findChildren<QLabel*>())
        Label->setTextFormat(Qt::PlainText);

    for (QPushButton* Button : {Btn_Close, Btn_Info, Btn_Opz, Btn_RefreshCOM, Btn_Connect, Btn_Disconnect,
                                Btn_WriteData, Btn_ReadData, Btn_UpdateFirm}) {
        connect(Button, &QPushButton::clicked, this, [this, Button] { Btn_Click(Button); });
        // Enter presses the button that has the focus, as Space does.
        Button->setAutoDefault(true);
    }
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
    if (FSettings.Load(Settings, Error) == TSettings_File::TLoad::Unparsable) {
        // The broken file is kept for the user to look at; the next save starts a new one. The
        // program folder's, read while the user has none, is not the user's to move. The notice
        // waits for the window, so that it stands over it, titled and in its language.
        const bool Own = Settings == Settings_File_Path();
        FSettings_Notice = TSettings_Notice{
            QDir::toNativeSeparators(Settings), Error,
            Own ? QDir::toNativeSeparators(TSettings_File::Set_Aside(Settings)) : QString(), Own};
    }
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
    ReFresh_ComList();
    const int Remembered = Last_ComPort.isEmpty() ? -1 : CB_ComPort->findData(Last_ComPort);
    if (Remembered >= 0) CB_ComPort->setCurrentIndex(Remembered);
    Start_Port_Monitor();
    arm.reset();
    Do_init = false;

    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

void TFTessaroFirmWare::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    if (FSettings_Notice) QTimer::singleShot(0, this, &TFTessaroFirmWare::Show_Settings_Notice);
}

void TFTessaroFirmWare::Show_Settings_Notice() {
    if (!FSettings_Notice || !isVisible()) return;
    const TSettings_Notice Notice = *std::exchange(FSettings_Notice, std::nullopt);
    Ui_Seam().Message(this,
                      !Notice.Own ? lang(leSettings_Not_Read).arg(Notice.File, Notice.Error)
                      : Notice.Kept.isEmpty()
                          ? lang(leSettings_Not_Kept).arg(Notice.File, Notice.Error)
                          : lang(leSettings_Kept).arg(Notice.File, Notice.Error, Notice.Kept),
                      TBox_Icon::Error);
}

void TFTessaroFirmWare::closeEvent(QCloseEvent* Event) {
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
    Open_Link_Href(Link);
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
    if (FConnect_Detail) Show_Connect_Failure();
    for (std::size_t i = 0; i < FPorts.size() && i < static_cast<std::size_t>(CB_ComPort->count()); ++i)
        CB_ComPort->setItemText(static_cast<int>(i), port_caption(FPorts[i]));
    if (FSoftOptions) FSoftOptions->Set_Lang();
}

void TFTessaroFirmWare::Say(QLabel* Label, TLang_Entry Entry, const QStringList& Values) {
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
    if (!Found) return;
    FQt_Texts = std::move(Texts);
    QCoreApplication::installTranslator(FQt_Texts.get());
}

// ---- ports and connection ----

QStringList TFTessaroFirmWare::EnumPorts() {
    FPorts = FPort_List->List();
    QStringList Numbers;
    for (const TPortEntry& Port : FPorts)
        Numbers << QString::number(Port.Number);
    return Numbers;
}

void TFTessaroFirmWare::ReFresh_ComList() {
    const QString Kept = Selected_Port();
    EnumPorts();
    // The box holds each port's name as its data and shows it with what the system knows of the
    // adapter; the tooltip names the device and the stable paths that lead to it.
    CB_ComPort->clear();
    for (const TPortEntry& Port : FPorts) {
        QStringList Tip{QString::fromStdString(Port.Path)};
        for (const std::string* Link : {&Port.Adapter.By_Id, &Port.Adapter.By_Path})
            if (!Link->empty()) Tip << QString::fromStdString(*Link);
        CB_ComPort->addItem(port_caption(Port), QString::fromStdString(Port.Name));
        CB_ComPort->setItemData(CB_ComPort->count() - 1, Tip.join(QLatin1Char('\n')), Qt::ToolTipRole);
    }
    const int Again = Kept.isEmpty() ? -1 : CB_ComPort->findData(Kept);
    CB_ComPort->setCurrentIndex(Again >= 0 ? Again : (CB_ComPort->count() > 0 ? 0 : -1));
    // The open list is as wide as its longest line, though the box itself may be narrower.
    CB_ComPort->view()->setMinimumWidth(CB_ComPort->view()->sizeHintForColumn(0) + 24);
}

QString TFTessaroFirmWare::Selected_Port() const {
    return CB_ComPort->currentData().toString();
}

void TFTessaroFirmWare::Ports_Changed(const std::vector<TPortEvent>& Events) {
    if (Events.empty()) return;
    ReFresh_ComList();
    if (Do_init) return;
    // The adapter plugged in last is the one the user is about to use.
    for (auto Event = Events.rbegin(); Event != Events.rend(); ++Event) {
        if (Event->Kind != TPortEvent::TKind::pkAdded) continue;
        for (std::size_t i = 0; i < FPorts.size(); ++i) {
            const TPortEntry& Port = FPorts[i];
            if (Port.Adapter.Tty == Event->Tty || Port.Path == Event->Device) {
                CB_ComPort->setCurrentIndex(static_cast<int>(i));
                return;
            }
        }
    }
}

void TFTessaroFirmWare::Start_Port_Monitor() {
    delete FPort_Notifier;
    FPort_Notifier = nullptr;
    FPort_Monitor = std::make_unique<TPortMonitor>();
    if (FPort_Monitor->Descriptor() < 0) return; // the list then follows Refresh only
    FPort_Notifier = new QSocketNotifier(FPort_Monitor->Descriptor(), QSocketNotifier::Read, this);
    connect(FPort_Notifier, &QSocketNotifier::activated, this,
            [this] { Ports_Changed(FPort_Monitor->Take_Events()); });
}

void TFTessaroFirmWare::Use_System(const QString& Root) {
    delete FPort_Notifier;
    FPort_Notifier = nullptr;
    FPort_Monitor.reset();
    FSystem_Root = Root.toStdString();
    FPort_List = std::make_unique<TPortList>(FPorts_Dir.toStdString(), FSystem_Root);
    ReFresh_ComList();
}

void TFTessaroFirmWare::Examine_Failed_Connect(const QString& Port) {
    FConnect_Findings.clear();
    for (TFinding& Finding : Examine_Ports({Port.toStdString(), FPorts_Dir.toStdString(), FSystem_Root, std::nullopt}))
        if (Finding.Status() != TFindingStatus::fsOk) FConnect_Findings.push_back(std::move(Finding));
    // Problems first: the first of them is the one the label names.
    std::stable_partition(FConnect_Findings.begin(), FConnect_Findings.end(),
                          [](const TFinding& F) { return F.Status() == TFindingStatus::fsProblem; });
}

void TFTessaroFirmWare::Show_Connect_Failure() {
    const auto Words = [](const TFinding& Finding, bool Seen) {
        const TFindingWords Words = Finding_Words(Finding_Info(Finding.Kind).Id, Finding.Params,
                                                  [](TLang_Entry Entry) { return lang(Entry).toStdString(); });
        return QString::fromStdString(Seen ? Words.Seen : Words.Action);
    };
    // Rich text, so that a long sentence wraps in the tooltip rather than running off the screen.
    QString Tip = QStringLiteral("<qt>");
    for (const TFinding& Finding : FConnect_Findings) {
        Tip += QStringLiteral("<p>") + Words(Finding, true).toHtmlEscaped();
        if (const QString Action = Words(Finding, false); !Action.isEmpty())
            Tip += QStringLiteral("<br><i>") + Action.toHtmlEscaped() + QStringLiteral("</i>");
        Tip += QStringLiteral("</p>");
    }
    Tip += QStringLiteral("<p>") + Port_Open_Reason(*FConnect_Detail).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
           QStringLiteral("</p></qt>");
    L_Con_Res->setToolTip(Tip);
    if (!FConnect_Findings.empty() && FConnect_Findings.front().Status() == TFindingStatus::fsProblem)
        Say(L_Con_Res, leCon_Init_Error_Seen, {Words(FConnect_Findings.front(), true)});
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

void TFTessaroFirmWare::Clear_Read_Values() {
    for (QLabel* Value : {L_SP_R_Ser_Baud_Val, L_SP_R_Ser_Par_Val, L_SP_R_MBus_Baud_Val, L_SP_R_MBus_Par_Val})
        Value->setText(QStringLiteral(" "));
}

void TFTessaroFirmWare::Release_Worker() {
    T_Auto->stop();
    arm.reset();
    Do_init = false;
    // What was read from or written to a converter no longer connected may no longer be so.
    Clear_Read_Values();
    Blank(L_SP_Status);
}

void TFTessaroFirmWare::Connect_COM_Port() {
    if (FCommand_Running) return; // its button is disabled meanwhile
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
    // a file or /dev/null) has nothing the doctor could explain: the port's own words say it.
    if (arm->InitDone() == 1 && (Known_Tty || Port_Fault_Of(arm->Open_Error_Code) != TPortFault::pfNotSerial))
        Examine_Failed_Connect(Port);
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
    // A running command meets the lost link itself, or, when it had its answers already, leaves
    // it to its end.
    if (FCommand_Running) {
        FLink_Gone = true;
        return;
    }
    End_Connection();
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
    // Both leave the converter half-written or unchecked; the transfer runs on while the
    // question is open.
    return Ui_Seam().Ask_Yes_No(this,
                                lang(FStep == TStep::Write ? leConfirm_Stop_Write : leConfirm_Stop_Read));
}

// ---- converter commands ----

// Marks a command as running for as long as it lives. The buttons that would start another
// command are disabled meanwhile, so no status line is ever overwritten by a refusal.
class TFTessaroFirmWare::TCommand_Scope {
public:
    explicit TCommand_Scope(TFTessaroFirmWare& Window) : FWindow(Window) {
        FWindow.FCommand_Running = true;
        FWindow.FLink_Gone = false;
        FFocus = FWindow.focusWidget();
        FWindow.Set_Command_Buttons(false);
    }
    ~TCommand_Scope() {
        FWindow.FCommand_Running = false;
        FWindow.Set_Command_Buttons(true);
        // A disabled button gives its focus away; a keyboard user gets it back.
        if (FFocus && FWindow.focusWidget() != FFocus && FFocus->isEnabled()) FFocus->setFocus();
        if (std::exchange(FWindow.FLink_Gone, false) && FWindow.arm) FWindow.End_Connection();
    }
    TCommand_Scope(const TCommand_Scope&) = delete;
    TCommand_Scope& operator=(const TCommand_Scope&) = delete;

private:
    TFTessaroFirmWare& FWindow;
    QPointer<QWidget> FFocus;
};

void TFTessaroFirmWare::Set_Command_Buttons(bool Enabled) {
    for (QPushButton* Button : {Btn_Connect, Btn_WriteData, Btn_ReadData, Btn_UpdateFirm})
        Button->setEnabled(Enabled);
}

void TFTessaroFirmWare::Process_Events() {
    QThread::msleep(10);
    QCoreApplication::processEvents();
}

bool TFTessaroFirmWare::Busy() const {
    return FCommand_Running || arm->stato.load(std::memory_order_acquire) != St_Idle;
}

TFTessaroFirmWare::TLink TFTessaroFirmWare::Check_Link(const std::shared_ptr<Tarm_SER>& Worker) {
    if (arm != Worker) return TLink::Released; // Disconnect or the close of the window
    if (Worker->LinkLost() == 0) return TLink::Kept;
    End_Connection();
    return TLink::Lost;
}

void TFTessaroFirmWare::Say_Link_Lost() {
    Ui_Seam().Message(this, lang(leAdapter_Lost), TBox_Icon::Error);
}

bool TFTessaroFirmWare::Worker_Left(const std::shared_ptr<Tarm_SER>& Worker) const {
    return arm != Worker || Worker->LinkLost() != 0;
}

bool TFTessaroFirmWare::Command_Ended(const std::shared_ptr<Tarm_SER>& Worker) {
    const TLink Link = Check_Link(Worker);
    if (Link == TLink::Lost) Say_Link_Lost();
    return Link != TLink::Kept;
}

void TFTessaroFirmWare::Write_Data() {
    if (!Do_init || Busy()) return;
    const std::shared_ptr<Tarm_SER> Worker = arm;
    TCommand_Scope Scope(*this);
    const TProcessEvents Events = [] { QCoreApplication::processEvents(); };
    const TCancel Cancel = [&] { return Worker_Left(Worker); };
    Blank(L_SP_Status);
    const TGate Gate = Protection_Gate(*Worker, Events, System_Clock(), Cancel);
    if (Command_Ended(Worker)) return;
    if (Gate == TGate::Refused) {
        Say(L_SP_Status, leProtection);
        Ui_Seam().Message(this, lang(leProtection), TBox_Icon::Error);
        return;
    }
    // Without a judged protection word nothing is written: the converter did not answer.
    if (Gate != TGate::Passed) {
        Say(L_SP_Status, leNo_Answer);
        return;
    }
    const TCmdResult Written =
        Write_Params(*Worker, static_cast<std::uint8_t>(CB_Baud_MBus->currentIndex()),
                     static_cast<std::uint8_t>(CB_Par_MBus->currentIndex()), Events, System_Clock(), Cancel);
    if (Command_Ended(Worker)) return;
    Say(L_SP_Status, Written == TCmdResult::Done        ? leParams_Written
                     : Written == TCmdResult::Timed_Out ? leNo_Answer
                                                        : leParams_Not_Acknowledged);
}

void TFTessaroFirmWare::Read_Data() {
    if (!Do_init || Busy()) return;
    const std::shared_ptr<Tarm_SER> Worker = arm;
    TCommand_Scope Scope(*this);
    const TProcessEvents Events = [] { QCoreApplication::processEvents(); };
    const TCancel Cancel = [&] { return Worker_Left(Worker); };
    // Values that this read cannot confirm do not stay on show as if it had.
    const auto Failed = [&](TLang_Entry Why) {
        Clear_Read_Values();
        Say(L_SP_Status, Why);
        Ui_Seam().Message(this, lang(Why), TBox_Icon::Error);
    };
    Blank(L_SP_Status);
    const TGate Gate = Protection_Gate(*Worker, Events, System_Clock(), Cancel);
    if (Command_Ended(Worker)) return;
    if (Gate == TGate::Refused) return Failed(leProtection);
    // A converter that gave no valid protection word is not read on: its values would be guesses.
    if (Gate != TGate::Passed) return Failed(leRead_Data_Error);
    TLineParams Params;
    const TCmdResult Read = Read_Params(*Worker, Params, Events, System_Clock(), Cancel);
    if (Command_Ended(Worker)) return;
    if (Read != TCmdResult::Done) return Failed(leRead_Data_Error);
    L_SP_R_Ser_Baud_Val->setText(qt(Serial_Baud_Text(Params.Ser_Baud)));
    L_SP_R_Ser_Par_Val->setText(qt(Parity_Text(Params.Ser_Par)));
    L_SP_R_MBus_Baud_Val->setText(qt(MBus_Baud_Text(Params.MBus_Baud)));
    L_SP_R_MBus_Par_Val->setText(qt(Parity_Text(Params.MBus_Par)));
}

void TFTessaroFirmWare::T_AutoTimer(QObject*) {
    if (!arm || !FWatch) {
        T_Auto->stop();
        return;
    }
    const TTransfer_State State = FWatch->Sample();
    GPB->setValue(State.Position);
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
    if (!Do_init || Busy()) return;
    std::shared_ptr<Tarm_SER> Worker = arm;
    TCommand_Scope Scope(*this);
    const TProcessEvents Events = [] { QCoreApplication::processEvents(); };
    const TCancel Cancel = [&] { return Worker_Left(Worker); };
    Blank(L_Status);
    const TGate Gate = Protection_Gate(*Worker, Events, System_Clock(), Cancel);
    if (Command_Ended(Worker)) return;
    if (Gate == TGate::Refused) {
        Ui_Seam().Message(this, lang(leProtection), TBox_Icon::Error);
        return;
    }
    // No valid protection word: no firmware goes to a converter that was not judged.
    if (Gate != TGate::Passed) {
        Say(L_Status, leNo_Answer);
        return;
    }

    const std::string Image = Firmware_Image_Path(Path_Master.toStdString());
    const QFileInfo Image_Info(QString::fromStdString(Image));
    if (!Image_Info.isFile()) {
        Ui_Seam().Message(this, Firmware_Missing_Text(Image_Info.filePath()), TBox_Icon::Error);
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
    const TVerify Verified = Verify_Readback(*Worker, Image, Readback, Events, System_Clock(), Cancel);
    FStep = TStep::None;
    if (Verified == TVerify::Cancelled) {
        Ended(Check_Link(Worker) == TLink::Lost ? TTransfer_End::Lost : TTransfer_End::Released, Read_Texts);
        return;
    }
    Say(L_Status, Verified == TVerify::Same      ? leUpdate_Done
                  : Verified == TVerify::Differs ? leRead_Back_Error
                                                 : leRead_Firmware_Error);
}
