#include "UTessaroFirmWare.h"
#include "UTessaroFirmWare_parts.h"
#include "path_wrap.h"

#include "button_pictures.h"
#include "ui_dispatcher.h"
#include "update_check.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <utility>

using namespace main_window;

namespace {

constexpr int Progress_Tick_ms = 500;

// The grid of a group box, tight enough for the window's fixed height to hold every row with
// a two-line status and the update link shown.
QGridLayout* group_grid(QGroupBox* Group) {
    auto* Grid = new QGridLayout(Group);
    Grid->setContentsMargins(8, 4, 8, 4);
    Grid->setVerticalSpacing(3);
    return Grid;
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
    // Its row stays while it is hidden, so that its showing, perhaps during an update, moves no
    // control from under the pointer.
    QSizePolicy Update_Policy = LL_Update->sizePolicy();
    Update_Policy.setRetainSizeWhenHidden(true);
    LL_Update->setSizePolicy(Update_Policy);
    // The row is as high as the link will be: a link's line may be a pixel higher than an empty
    // plain one in some fonts (Tahoma).
    LL_Update->setTextFormat(Qt::RichText);
    LL_Update->setText(QStringLiteral("<a href=\"#\">X</a>"));
    LL_Update->setMinimumHeight(LL_Update->sizeHint().height());
    LL_Update->setText(QString());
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
    GB_SerPar = new QGroupBox(QStringLiteral(" Serial Parameters "), this);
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
    // Picture buttons, named by their hints: a row of four captions does not fit the window's width in
    // every language, nor a second row its height.
    Btn_LoadProfile = make_button(GB_SerPar, "Btn_LoadProfile", {}, "load_profile", 24);
    Btn_SaveProfile = make_button(GB_SerPar, "Btn_SaveProfile", {}, "save_profile", 24);
    auto* Commands = new QHBoxLayout;
    Commands->setSpacing(4);
    Commands->addWidget(Btn_WriteData, 1);
    Commands->addWidget(Btn_ReadData, 1);
    Commands->addWidget(Btn_LoadProfile);
    Commands->addWidget(Btn_SaveProfile);
    Params->addLayout(Commands, 3, 0, 1, 4);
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
    L_Firm_Image = make_label(GB_Firmware, "L_Firm_Image", QStringLiteral(" "));
    // A long file name or a long translation takes a second line rather than widening the window.
    L_Firm_Image->setWordWrap(true);
    L_Status = make_label(GB_Firmware, "L_Status", QStringLiteral(" "));
    L_Status->setWordWrap(true);
    // The longest status (an image refused, with its path) takes three lines. They are kept for it
    // from the start rather than asked of the layout when it comes, which not every platform's
    // layout of a fixed-size window grants; a shorter status stands at their top.
    L_Status->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Measured on three lines that hold a path's word joiners, as an image's status does: a font
    // without that character takes it from a taller one, and the lines grow with it.
    const QString Line = QStringLiteral("X") + QChar(Word_Joiner) + QStringLiteral("X");
    L_Status->setText(Line + u'\n' + Line + u'\n' + Line);
    L_Status->setMinimumHeight(L_Status->sizeHint().height());
    L_Status->setText(QStringLiteral(" "));
    GPB = new QProgressBar(GB_Firmware);
    GPB->setObjectName(QStringLiteral("GPB"));
    GPB->setRange(0, 100);
    GPB->setValue(0);
    Firmware->addWidget(Btn_UpdateFirm, 0, 0);
    Firmware->addWidget(CB_Firm_Read, 0, 1);
    Firmware->addWidget(L_Firm_Image, 1, 0, 1, 2);
    Firmware->addWidget(L_Firm_Progress, 2, 0);
    Firmware->addWidget(GPB, 2, 1);
    Firmware->addWidget(L_Status, 3, 0, 1, 2);
    Firmware->setColumnStretch(1, 1);
    // The image's line costs the group a row: a bar as high as a line of text and closer rows give
    // it back, so a status of three lines still fits the window's fixed height.
    Firmware->setVerticalSpacing(1);
    GPB->setMaximumHeight(L_Status->fontMetrics().height() + 2);
    Main->addWidget(GB_Firmware);
    Main->addStretch(1);

    Timer_Update = new QTimer(this);
    Timer_Update->setObjectName(QStringLiteral("Timer_Update"));
    Timer_Update->setInterval(Update_First_Interval_Ms);
    connect(Timer_Update, &QTimer::timeout, this, [this] { Timer_UpdateTimer(Timer_Update); });
    FLine_Events = new TUi_Dispatcher(this);
    // Each field is tied to the label that says what it holds, so that a screen reader names it
    // by that label.
    const std::pair<QLabel*, QWidget*> Buddies[] = {
        {L_SelCOM_COMList, CB_ComPort},
        {L_SP_Ser_Baud, CB_Baud_Ser},
        {L_SP_Ser_Par, CB_Par_Ser},
        {L_SP_MBus_Baud, CB_Baud_MBus},
        {L_SP_MBus_Par, CB_Par_MBus},
        {L_SP_R_Ser_Baud, L_SP_R_Ser_Baud_Val},
        {L_SP_R_Ser_Par, L_SP_R_Ser_Par_Val},
        {L_SP_R_MBus_Baud, L_SP_R_MBus_Baud_Val},
        {L_SP_R_MBus_Par, L_SP_R_MBus_Par_Val},
        {L_Firm_Progress, GPB},
    };
    for (const auto& [Label, Field] : Buddies)
        Label->setBuddy(Field);

    T_Auto = new QTimer(this);
    T_Auto->setObjectName(QStringLiteral("T_Auto"));
    T_Auto->setInterval(Progress_Tick_ms);
    connect(T_Auto, &QTimer::timeout, this, [this] { T_AutoTimer(T_Auto); });

    // Language texts and file names are words, never markup; the update link alone is rich text,
    // put together from escaped parts when it is shown.
    for (QLabel* Label : findChildren<QLabel*>())
        Label->setTextFormat(Qt::PlainText);

    for (QPushButton* Button :
         {Btn_Close, Btn_Info, Btn_Opz, Btn_RefreshCOM, Btn_Connect, Btn_Disconnect, Btn_WriteData,
          Btn_ReadData, Btn_SaveProfile, Btn_LoadProfile, Btn_UpdateFirm}) {
        connect(Button, &QPushButton::clicked, this, [this, Button] { Btn_Click(Button); });
        // Enter presses the button that has the focus, as Space does.
        Button->setAutoDefault(true);
    }
    connect(CB_ComPort, &QComboBox::currentIndexChanged, this, [this] { Port_Chosen(); });
}
