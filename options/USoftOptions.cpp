#include "USoftOptions.h"

#include "UComon.h"
#include "ULanguage.h"
#include "lang_apply.h"
#include "ui_seam.h"
#include "working_folders.h"

#include <QBuffer>
#include <QCheckBox>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

TFSoftOptions* FSoftOptions = nullptr;

namespace {

constexpr int Client_Width = 509;
constexpr int Client_Height = 373;
constexpr int Flag_Size = 48;
// The frame around the place that has the keyboard's focus; drawn in the background colour when
// it has not, so that nothing moves as the focus does.
constexpr int Focus_Frame = 2;
// A flag is drawn at its own size in its place. Up to this side it costs little even where most
// of it is cut off; a larger picture is read scaled to the place where its format can do that,
// and up to this many pixels, since even a scaled read decodes each of them. Anything else is
// refused, so that no flag costs the memory and time of a photograph.
constexpr int Max_Flag_Side = 256;
constexpr qint64 Max_Scaled_Flag_Pixels = 1024 * 1024;
// Far above any picture of that size, so a larger file is no flag and is not read through.
constexpr qint64 Max_Flag_File_Bytes = 1024 * 1024;

QString language_of(const QString& File_Name) {
    return File_Name.left(File_Name.size() - 4);
}

// A file is listed when it could carry none of the attributes that hide a language file on
// Windows: it is a file (not a folder), it can be read, and it is not read-only, that is some
// write permission is set. Hidden files (a leading dot) count like any other. A file too large to
// be read is missing to the loader, so it is not offered either.
bool listable_language_file(const QFileInfo& Info) {
    if (!Lang_File_Usable(Info) || !Info.isReadable()) return false;
    const auto writable = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return (Info.permissions() & writable) != 0;
}

// The picture, scaled to the place when it is far larger; null when it is no picture, too large
// to read, or does not tell its size before it is decoded.
QImage read_flag(const QString& File_Name) {
    QFile file(File_Name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // One byte past the bound tells a file that grew since it was looked at.
    QByteArray data = file.read(Max_Flag_File_Bytes + 1);
    if (file.error() != QFileDevice::NoError || data.size() > Max_Flag_File_Bytes) return {};
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isEmpty()) return {};
    if (size.width() > Max_Flag_Side || size.height() > Max_Flag_Side) {
        if (!reader.supportsOption(QImageIOHandler::ScaledSize) ||
            qint64(size.width()) * size.height() > Max_Scaled_Flag_Pixels)
            return {};
        reader.setScaledSize(size.scaled(Flag_Size, Flag_Size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    return reader.read();
}

// The bitmap with the colour of its lower-left pixel left out; null when it is no picture.
QPixmap transparent_flag(const QString& File_Name) {
    const QImage image = read_flag(File_Name);
    if (image.isNull()) return {};
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(pixmap.createMaskFromColor(image.pixelColor(0, image.height() - 1), Qt::MaskInColor));
    return pixmap;
}

QFrame* panel(QWidget* Parent, const char* Name, int Height) {
    auto* p = new QFrame(Parent);
    p->setObjectName(QString::fromLatin1(Name));
    p->setFixedHeight(Height);
    return p;
}

template <typename T> T* named(QWidget* Parent, const char* Name) {
    auto* w = new T(Parent);
    w->setObjectName(QString::fromLatin1(Name));
    return w;
}

} // namespace

TFSoftOptions::TFSoftOptions(TOptions_Host& Host, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FHost(Host), FUpdate_Check(this) {
    setObjectName(QStringLiteral("FSoftOptions"));
    setFixedSize(Client_Width, Client_Height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(create_title_panel());
    PC_Options = named<QTabWidget>(this, "PC_Options");
    TS_Language = create_language_page();
    TS_Con_Options = create_connection_page();
    PC_Options->addTab(TS_Language, QString());
    PC_Options->addTab(TS_Con_Options, QString());
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(6, 6, 6, 0);
    middle->addWidget(PC_Options);
    layout->addLayout(middle, 1);
    layout->addWidget(create_button_panel());
    // Language texts and file names are words, never markup; the download link alone is rich
    // text, put together from escaped parts when it is shown.
    for (QLabel* Label : findChildren<QLabel*>())
        Label->setTextFormat(Qt::PlainText);
    FormCreate();
}

QWidget* TFSoftOptions::create_title_panel() {
    P_Title = panel(this, "P_Title", 69);
    P_Title->setAutoFillBackground(true);
    P_Title->setBackgroundRole(QPalette::Base);
    P_Title->setFrameShape(QFrame::StyledPanel);
    L_SW_Code = named<QLabel>(P_Title, "L_SW_Code");
    L_SW_Desc = named<QLabel>(P_Title, "L_SW_Desc");
    QFont code_font = L_SW_Code->font();
    code_font.setPointSize(20);
    code_font.setBold(true);
    L_SW_Code->setFont(code_font);
    QFont desc_font = L_SW_Desc->font();
    desc_font.setBold(true);
    L_SW_Desc->setFont(desc_font);
    for (QLabel* l : {L_SW_Code, L_SW_Desc})
        l->setStyleSheet(QStringLiteral("color: gray;"));
    auto* v = new QVBoxLayout(P_Title);
    v->setContentsMargins(12, 4, 12, 4);
    v->setSpacing(0);
    v->addWidget(L_SW_Code);
    v->addWidget(L_SW_Desc);
    return P_Title;
}

QWidget* TFSoftOptions::create_language_page() {
    auto* page = named<QWidget>(this, "TS_Language");
    L_Sel_Lang = named<QLabel>(page, "L_Sel_Lang");
    auto* places = new QGridLayout;
    places->setHorizontalSpacing(12);
    for (int k = 0; k < Places_Per_Page; ++k) {
        const QByteArray n = QByteArray::number(k + 1);
        I_L[k] = named<QLabel>(page, ("I_L" + n).constData());
        L_L[k] = named<QLabel>(page, ("L_L" + n).constData());
        I_L[k]->setFixedSize(Flag_Size + 2 * Focus_Frame, Flag_Size + 2 * Focus_Frame);
        I_L[k]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        for (QLabel* w : {I_L[k], L_L[k]}) {
            w->setCursor(Qt::PointingHandCursor);
            w->installEventFilter(this);
            w->setStyleSheet(QStringLiteral("QLabel { border: %1px solid transparent; border-radius: 4px; }"
                                            "QLabel:focus { border-color: palette(highlight); }")
                                 .arg(Focus_Frame));
        }
        // Places 1 to 3 down the left column, 4 to 6 down the right one.
        auto* cell = new QHBoxLayout;
        cell->setSpacing(8);
        cell->addWidget(I_L[k]);
        cell->addWidget(L_L[k], 1);
        places->addLayout(cell, k % 3, k / 3);
    }
    for (int row = 0; row < 3; ++row)
        places->setRowMinimumHeight(row, Flag_Size + 2 * Focus_Frame);
    places->setColumnStretch(0, 1);
    places->setColumnStretch(1, 1);

    L_Page_Lang = named<QLabel>(page, "L_Page_Lang");
    L_Page_Lang->setAlignment(Qt::AlignCenter);
    Btn_Prev = named<QPushButton>(page, "Btn_Prev");
    Btn_Next = named<QPushButton>(page, "Btn_Next");
    connect(Btn_Prev, &QPushButton::clicked, this, &TFSoftOptions::Btn_NextClick);
    connect(Btn_Next, &QPushButton::clicked, this, &TFSoftOptions::Btn_NextClick);
    auto* paging = new QGridLayout;
    paging->addWidget(Btn_Prev, 0, 0, Qt::AlignLeft);
    paging->addWidget(L_Page_Lang, 0, 1);
    paging->addWidget(Btn_Next, 0, 2, Qt::AlignRight);
    for (int c = 0; c < 3; ++c)
        paging->setColumnStretch(c, 1);

    auto* v = new QVBoxLayout(page);
    v->addWidget(L_Sel_Lang);
    v->addLayout(places);
    v->addStretch(1);
    v->addLayout(paging);
    return page;
}

QWidget* TFSoftOptions::create_connection_page() {
    auto* page = named<QWidget>(this, "TS_Con_Options");
    CB_En_Con = named<QCheckBox>(page, "CB_En_Con");
    CB_Update = named<QCheckBox>(page, "CB_Update");
    Btn_Check_Update = named<QPushButton>(page, "Btn_Check_Update");
    LL_Check_Update = named<QLabel>(page, "LL_Check_Update");
    LL_Check_Update->setWordWrap(true);
    // A change made by the program counts as a click, as the enabling rules expect.
    connect(CB_En_Con, &QCheckBox::toggled, this, &TFSoftOptions::CB_En_ConClick);
    connect(CB_Update, &QCheckBox::toggled, this, &TFSoftOptions::CB_En_ConClick);
    connect(Btn_Check_Update, &QPushButton::clicked, this, &TFSoftOptions::Btn_Check_UpdateClick);
    connect(LL_Check_Update, &QLabel::linkActivated, this, &TFSoftOptions::LL_Check_UpdateLinkClick);

    auto* indented = new QHBoxLayout;
    indented->addSpacing(20);
    indented->addWidget(CB_Update, 1);
    auto* button_row = new QHBoxLayout;
    button_row->addWidget(Btn_Check_Update);
    button_row->addStretch(1);
    auto* v = new QVBoxLayout(page);
    v->addWidget(CB_En_Con);
    v->addLayout(indented);
    v->addSpacing(12);
    v->addLayout(button_row);
    v->addWidget(LL_Check_Update);
    v->addStretch(1);
    return page;
}

QWidget* TFSoftOptions::create_button_panel() {
    P_Button = panel(this, "P_Button", 40);
    Btn_OK = named<QPushButton>(P_Button, "Btn_OK");
    Btn_Cancel = named<QPushButton>(P_Button, "Btn_Cancel");
    Btn_OK->setDefault(true);
    connect(Btn_OK, &QPushButton::clicked, this, &TFSoftOptions::Btn_OKClick);
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* h = new QHBoxLayout(P_Button);
    h->setContentsMargins(6, 4, 6, 4);
    h->addStretch(1);
    h->addWidget(Btn_OK);
    h->addWidget(Btn_Cancel);
    return P_Button;
}

void TFSoftOptions::FormCreate() {
    SL_Languages.clear();
    L_SW_Code->setText(SW_Code);
    Set_Lang();
}

void TFSoftOptions::Set_Lang() {
    Apply_Lang_Targets(*this, Options_Lang_Targets);
    Show_Check_State();
}

void TFSoftOptions::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (!Event->spontaneous()) FormShow();
}

void TFSoftOptions::FormShow() {
    ++FShowing;
    Language_In_Use = Language_Name;
    FLanguage_Changed = false;
    Create_Lang_List();
    Update_CheckBox();
    FCheck_State = TCheck_State::None;
    Show_Check_State();
    PC_Options->setCurrentWidget(TS_Language);
    CB_En_Con->setChecked(Enable_Internet != 0);
    CB_Update->setChecked(Enable_Update != 0);
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TFSoftOptions::Update_CheckBox() {
    if (CB_En_Con->isChecked()) {
        CB_Update->setEnabled(true);
    } else {
        CB_Update->setEnabled(false);
        Btn_Check_Update->setEnabled(false);
    }
    // While a check runs the button waits for it, so one press gives one answer.
    Btn_Check_Update->setEnabled(CB_Update->isEnabled() && CB_Update->isChecked() && !FChecking);
}

void TFSoftOptions::CB_En_ConClick() {
    Update_CheckBox();
}

void TFSoftOptions::Btn_OKClick() {
    Language_Name = Language_In_Use;
    Enable_Internet = CB_En_Con->isChecked() ? 1 : 0;
    Enable_Update = CB_Update->isChecked() ? 1 : 0;
    FHost.Set_Update_Timer();
    accept();
}

void TFSoftOptions::reject() {
    if (FLanguage_Changed) {
        FLanguage_Changed = false;
        Language_In_Use = Language_Name;
        Load_Language(Language_Folders(), Language_Name);
        FHost.Change_Language();
    }
    QDialog::reject();
}

void TFSoftOptions::Btn_Check_UpdateClick() {
    FChecking = true;
    Update_CheckBox();
    // The last answer goes at once: it is not the answer to this question.
    FCheck_State = TCheck_State::Asking;
    Show_Check_State();
    FUpdate_Check.Check_Version(this, [this, showing = FShowing](const TCheck_Result& Result) {
        FChecking = false;
        Update_CheckBox();
        if (showing != FShowing || !isVisible()) return;
        FCheck_State = TCheck_State::Answered;
        FCheck_Result = Result;
        Show_Check_State();
    });
}

void TFSoftOptions::Show_Check_State() {
    if (FCheck_State == TCheck_State::None) {
        LL_Check_Update->hide();
        return;
    }
    if (FCheck_State == TCheck_State::Answered && FCheck_Result.Newer()) {
        Show_Download_Link(*LL_Check_Update, Lang_Strings[leCheck_Update_Version].arg(FCheck_Result.Version));
    } else {
        // A check that could not ask is no answer that there is nothing newer.
        using TKind = TCheck_Result::TKind;
        LL_Check_Update->setTextFormat(Qt::PlainText);
        LL_Check_Update->setText(FCheck_State == TCheck_State::Asking ? Lang_Strings[leCheck_Update_Asking]
                                 : FCheck_Result.Kind == TKind::Not_Newer
                                     ? Lang_Strings[leLL_Check_Update_None]
                                 : FCheck_Result.Kind == TKind::Http_Error
                                     ? Lang_Strings[leCheck_Update_Http_Error].arg(FCheck_Result.Status)
                                     : Lang_Strings[leCheck_Update_Failed]);
    }
    LL_Check_Update->show();
}

void TFSoftOptions::LL_Check_UpdateLinkClick(const QString& Link) {
    Open_Link_Href(this, Link);
}

void TFSoftOptions::Create_Lang_List() {
    SL_Languages.clear();
    // A language in an earlier folder hides one of the same name in a later folder.
    for (const QString& path : Language_Folders()) {
        const QFileInfoList found =
            QDir(path).entryInfoList({QStringLiteral("*.lng")}, QDir::Files | QDir::Hidden, QDir::NoSort);
        for (const QFileInfo& info : found)
            if (listable_language_file(info) && !SL_Languages.contains(info.fileName()))
                SL_Languages.append(info.fileName());
    }
    if (!SL_Languages.isEmpty()) {
        QCollator collator; // the user's locale
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(
            SL_Languages.begin(), SL_Languages.end(),
            [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    }
    Show_Page = 1;
    Update_Lang_Page(1);
}

void TFSoftOptions::Update_Lang_Page(std::int32_t Num_Page) {
    const std::int32_t pages = Page_Count(SL_Languages.size());
    L_Sel_Lang->setText(Lang_Selected_Text(Language_In_Use));
    L_Page_Lang->setText(Lang_Page_Text(Num_Page, pages));
    Btn_Prev->setVisible(Num_Page != 1);
    Btn_Next->setVisible(Num_Page != pages);
    const qsizetype first = qsizetype(Num_Page - 1) * Places_Per_Page;
    const qsizetype n = std::min<qsizetype>(SL_Languages.size() - first, Places_Per_Page);
    for (int k = 0; k < Places_Per_Page; ++k) {
        I_L[k]->setVisible(k < n);
        L_L[k]->setVisible(k < n);
    }
    for (int k = 0; k < n; ++k) {
        const QString language = language_of(SL_Languages[first + k]);
        L_L[k]->setText(language);
        Show_Flag(k, language);
        // Tab stops once on each place: at its flag, or at its name when it has no flag. Only
        // Tab gives the focus, so the frame shows where the keyboard is and a click leaves none.
        const bool flag = !I_L[k]->isHidden();
        I_L[k]->setFocusPolicy(flag ? Qt::TabFocus : Qt::NoFocus);
        L_L[k]->setFocusPolicy(flag ? Qt::NoFocus : Qt::TabFocus);
        // The flag says nothing by itself; a screen reader and its tooltip name the language.
        I_L[k]->setAccessibleName(language);
        I_L[k]->setToolTip(Qt::mightBeRichText(language) ? Qt::convertFromPlainText(language) : language);
    }
}

void TFSoftOptions::Show_Flag(int Place, const QString& Language) {
    // A flag file that is no readable picture, or too large a one, counts as missing.
    for (const QString& name : {Language + QStringLiteral(".bmp"), QStringLiteral("DefaultFlag.bmp")}) {
        for (const QString& path : Language_Folders()) {
            const QString file = path + u'/' + name;
            if (!QFileInfo(file).isFile()) continue;
            const QPixmap flag = transparent_flag(file);
            if (flag.isNull()) continue;
            I_L[Place]->setPixmap(flag);
            return;
        }
    }
    I_L[Place]->clear();
    I_L[Place]->hide();
}

void TFSoftOptions::Btn_NextClick() {
    const QObject* button = sender();
    if (button == Btn_Next && Page_Count(SL_Languages.size()) >= Show_Page + 1) ++Show_Page;
    if (button == Btn_Prev && Show_Page >= 2) --Show_Page;
    Update_Lang_Page(Show_Page);
}

bool TFSoftOptions::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        LangClick(Watched);
        return true;
    }
    // Space and Enter choose the place that has the focus, as they press a button; taken here,
    // Enter does not reach the window's default button.
    if (Event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        const bool plain = (key->modifiers() | Qt::KeypadModifier) == Qt::KeypadModifier;
        if (plain &&
            (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (!key->isAutoRepeat()) LangClick(Watched);
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

void TFSoftOptions::LangClick(QObject* Sender) {
    int place = -1;
    for (int k = 0; k < Places_Per_Page; ++k)
        if (Sender == I_L[k] || Sender == L_L[k]) place = k;
    const qsizetype item = qsizetype(Show_Page - 1) * Places_Per_Page + place;
    if (place < 0 || item >= SL_Languages.size()) return;
    const QString chosen = language_of(SL_Languages[item]);
    if (!Ui_Seam().Ask_Yes_No(this, Lang_Confirm_Text(Language_In_Use, chosen))) return;

    Language_In_Use = chosen;
    FLanguage_Changed = true;
    // The table takes the chosen language; the saved language stays until OK, and Cancel takes
    // the window back to it.
    const QString saved = Language_Name;
    Language_Name = chosen;
    Load_Language(Language_Folders(), Language_Name);
    Language_Name = saved;
    FHost.Change_Language();
    L_Sel_Lang->setText(Lang_Selected_Text(Language_In_Use));
    L_Page_Lang->setText(Lang_Page_Text(Show_Page, Page_Count(SL_Languages.size())));
}
