#include "update_check.h"

#include "UComon.h"
#include "ULanguage.h"
#include "http_get.h"
#include "ui_seam.h"

#include <QLabel>
#include <QTimer>
#include <QUrl>

QString Maker_Base_Url() {
    QString base = qEnvironmentVariable(Maker_Server_Variable).trimmed();
    if (base.isEmpty()) base = Maker_Server_Url;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

QString Version_Query_Url() {
    return Maker_Base_Url() + QStringLiteral("/home/download/GetversionSW.asp?nomesw=") + SW_Update_Code;
}

QString Download_Page_Url() {
    return Maker_Base_Url() + QStringLiteral("/Home/download/download.asp#HD40815");
}

QString Home_Page_Url() {
    return Maker_Base_Url() + QStringLiteral("/HOME/default.asp?frompg=") + SW_Code_Const;
}

std::int32_t Conv_Version(const QString& Ver_str) {
    const qsizetype blank = Ver_str.indexOf(u' ');
    const QString t = Trim_Low(blank < 0 ? Ver_str : Ver_str.mid(blank + 1));
    // Exactly one digit, a point and three digits: anything else (a message with a number in it, a
    // stray letter in place of the point) is no version, never one that counts as newer.
    if (t.size() != 5 || t[1] != u'.') return -1;
    std::int32_t value = 0;
    for (const qsizetype i : {0, 2, 3, 4}) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9') return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

TCheck_Result Judge_Answer(const QString& Answer) {
    using TKind = TCheck_Result::TKind;
    const QString trimmed = Trim_Low(Answer);
    // The server's way of saying that it knows of no version.
    if (trimmed.toUpper() == QStringLiteral("VER. 0.000")) return {TKind::Not_Newer, {}};
    const std::int32_t local = Conv_Version(SW_Version);
    const std::int32_t remote = Conv_Version(trimmed);
    if (local == -1 || remote == -1) return {TKind::Failed, {}};
    if (remote <= local) return {TKind::Not_Newer, {}};
    return {TKind::Newer,
            QStringLiteral("%1.%2").arg(remote / 1000).arg(remote % 1000, 3, 10, QLatin1Char('0'))};
}

void Show_Download_Link(QLabel& Label, const QString& Link_Text) {
    Label.setTextFormat(Qt::RichText);
    Label.setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    Label.setOpenExternalLinks(false);
    Label.setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(Download_Page_Url().toHtmlEscaped(), Link_Text.toHtmlEscaped()));
}

void Open_Link_Href(QWidget* Parent, const QString& Href) {
    if (!Ui_Seam().Open_Link(QUrl(Href)))
        Ui_Seam().Message(Parent, Lang_Strings[leLink_No_Browser].arg(Href), TBox_Icon::Information);
}

TUpdate_Check::TUpdate_Check(QObject* Parent) : QObject(Parent) {
    FPoll.setInterval(10);
    connect(&FPoll, &QTimer::timeout, this, &TUpdate_Check::poll);
}

TUpdate_Check::~TUpdate_Check() {
    FCancel = true;
    if (FWorker.joinable()) FWorker.join();
}

void TUpdate_Check::Check_Version(QObject* Context, TDone Done) {
    FWaiting.emplace_back(Context, std::move(Done));
    if (Busy()) return;
    FCancel = false;
    FDone = false;
    FWorker = std::thread([this, url = Version_Query_Url().toStdString(), timeout = FTimeout_Ms] {
        FOk = Http_Get(url, timeout, FCancel, FBody, FStatus);
        FDone.store(true, std::memory_order_release);
    });
    FPoll.start();
}

void TUpdate_Check::poll() {
    if (!FDone.load(std::memory_order_acquire)) return;
    FPoll.stop();
    FWorker.join();
    TCheck_Result result;
    if (FOk)
        result = Judge_Answer(QString::fromStdString(FBody));
    else if (FStatus != 0 && FStatus != 200) // a 200 cut short is no answer at all
        result = {TCheck_Result::TKind::Http_Error, {}, FStatus};
    FBody.clear();
    // A waiter may start the next check; it then has a list of its own.
    auto waiting = std::exchange(FWaiting, {});
    for (auto& [context, done] : waiting)
        if (context) done(result);
}

void Run_Timer_Update(QTimer& Timer_Update, QLabel& LL_Update, TUpdate_Check& Check) {
    Timer_Update.stop();
    Check.Check_Version(&Timer_Update, [timer = &Timer_Update,
                                        label = QPointer<QLabel>(&LL_Update)](const TCheck_Result& Result) {
        // A check that could not ask keeps quiet here: nobody asked for it.
        if (label) {
            if (Result.Newer()) Show_Download_Link(*label, Lang_Strings[leLL_Update]);
            label->setVisible(Result.Newer());
        }
        timer->setInterval(Update_Interval_Ms);
        // The options may have been switched off while the server was being asked.
        if (Enable_Internet && Enable_Update) timer->start();
    });
}
