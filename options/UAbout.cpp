/*
 * Builds the About dialog. The constructor creates the controls, lays them out, makes every label
 * plain text and applies the language table once. Each show made by the program applies it again,
 * refills the description, codes and version, and centres the window. A left click on the logo or
 * on the address opens the home page.
 */
#include "UAbout.h"

#include "UComon.h"
#include "lang_apply.h"
#include "update_check.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

// Starts null; nothing here sets it.
TFAbout* FAbout = nullptr;

// The logo lives in a static library, whose resources are not registered by themselves.
static void register_pictures() {
    Q_INIT_RESOURCE(options_pictures);
}

namespace {

constexpr int Client_Width = 406;
constexpr int Client_Height = 148;
constexpr int Logo_Size = 81;

const QString Family_Title = QStringLiteral("Velmora M-Bus Converters");
const QString About_Code = QStringLiteral("SW40815");
const QString Document_Code = QStringLiteral("MN40815");

// What Set_Lang puts on the controls, in increasing entry order as the other windows' tables.
constexpr TLang_Target About_Lang_Targets[] = {
    {leBtn_OK, "LbButton1", lpCaption},           {leAbout_Title, nullptr, lpTitle},
    {leAbout_Software_Code, "Label6", lpCaption}, {leAbout_Version, "Label3", lpCaption},
    {leAbout_Document_Code, "Label8", lpCaption},
};
static_assert(lang_targets_ascending(About_Lang_Targets));

// The widget is owned by Parent. The object name is what About_Lang_Targets looks controls up by,
// so a renamed widget loses its text.
template <typename T> T* named(QWidget* Parent, const char* Name, const QString& Text = {}) {
    auto* w = new T(Text, Parent);
    w->setObjectName(QString::fromLatin1(Name));
    return w;
}

} // namespace

TFAbout::TFAbout(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FAbout"));
    setFixedSize(Client_Width, Client_Height);

    Image2 = named<QLabel>(this, "Image2");
    Image2->setFixedSize(Logo_Size, Logo_Size);
    Image2->setScaledContents(true);
    // Must come before the pixmap is loaded; otherwise the ":/options" path finds nothing and the
    // logo stays empty.
    register_pictures();
    Image2->setPixmap(QPixmap(QStringLiteral(":/options/velmora_logo.png")));
    LbButton1 = named<QPushButton>(this, "LbButton1");
    LbButton1->setFixedWidth(Logo_Size);
    LbButton1->setDefault(true);
    connect(LbButton1, &QPushButton::clicked, this, &QDialog::accept);

    Label1 = named<QLabel>(this, "Label1", Family_Title);
    QFont title_font = Label1->font();
    title_font.setBold(true);
    title_font.setPointSize(title_font.pointSize() + 2);
    Label1->setFont(title_font);
    Label2 = named<QLabel>(this, "Label2");
    Label6 = named<QLabel>(this, "Label6");
    Label9 = named<QLabel>(this, "Label9");
    Label3 = named<QLabel>(this, "Label3");
    Label10 = named<QLabel>(this, "Label10");
    Label8 = named<QLabel>(this, "Label8");
    Label12 = named<QLabel>(this, "Label12");
    // Their colons line up at the column's edge, whatever the length of the words before them.
    for (QLabel* name : {Label6, Label3, Label8})
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label4 = named<QLabel>(this, "Label4", QUrl(Maker_Base_Url()).authority());
    Label4->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    // The logo opens the maker's home page as the address under it does, and is named after it.
    Image2->setAccessibleName(Label4->text());
    // Both go through eventFilter below, which treats a left-button release on either as a click
    // on the link.
    for (QLabel* link : {Image2, Label4}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }

    auto* left = new QVBoxLayout;
    left->addWidget(Image2);
    left->addWidget(LbButton1);
    left->addStretch(1);
    auto* codes = new QGridLayout;
    codes->setVerticalSpacing(0);
    codes->setHorizontalSpacing(6);
    codes->addWidget(Label6, 0, 0);
    codes->addWidget(Label9, 0, 1);
    codes->addWidget(Label3, 1, 0);
    codes->addWidget(Label10, 1, 1);
    codes->addWidget(Label8, 2, 0);
    codes->addWidget(Label12, 2, 1);
    // The value column takes all the spare width, so the name column stays as wide as its longest
    // word.
    codes->setColumnStretch(1, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    right->addWidget(Label1);
    right->addWidget(Label2);
    right->addLayout(codes);
    right->addStretch(1);
    right->addWidget(Label4, 0, Qt::AlignRight);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(8, 8, 8, 8);
    h->setSpacing(12);
    h->addLayout(left);
    h->addLayout(right, 1);
    // Words, never markup, as in the other windows.
    for (QLabel* Label : findChildren<QLabel*>())
        Label->setTextFormat(Qt::PlainText);
    // Texts are set once here so the window has words before its first show; FormShow sets them
    // again to pick up a language chosen since.
    Set_Lang();
}

void TFAbout::Set_Lang() {
    Apply_Lang_Targets(*this, About_Lang_Targets);
}

void TFAbout::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Only a show asked for by the program refills and re-centres; a spontaneous one, such as a
    // restore from minimised, leaves the window where the user put it.
    if (!Event->spontaneous()) FormShow();
}

void TFAbout::FormShow() {
    Set_Lang();
    Label2->setText(SW_Desc_Const);
    Label9->setText(About_Code);
    Label10->setText(SW_Version);
    Label12->setText(Document_Code);
    // The size is set again after the texts change, so longer words cannot grow the window. It is
    // then centred on the available area of its screen, and stays where it is when it has no
    // screen.
    setFixedSize(Client_Width, Client_Height);
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

// Only Image2 and Label4 are watched, so Watched is not checked. A left release is consumed here;
// every other event goes on to QDialog.
bool TFAbout::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        Label4Click();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

void TFAbout::Label4Click() {
    // The address opened is Home_Page_Url, not the text shown in Label4.
    Open_Link_Href(this, Home_Page_Url());
}
