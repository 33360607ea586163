/*
 * Exercises the update check against a local HTTP test server. Each test starts from a reset
 * program state, with a fresh listening server set as the update address. Cleanup deletes the
 * server and clears the maker-server variable, so one row cannot affect the next. The pure pieces
 * are checked directly: address building, Conv_Version and Judge_Answer. TUpdate_Check itself runs
 * through run_check, where the server's canned reply or mode decides the outcome and its recorded
 * Requests show what was sent. Later tests cover overlapping checks, vanished contexts,
 * destruction mid-request, the window timer tick, and the link and message box the user sees.
 */
#include "options_test_util.h"

#include "update_check.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>

#include <memory>

// One test server lives per test function. The context object is passed as the receiver for checks
// whose callback is expected to run.
class TestUpdateCheck : public QObject {
    Q_OBJECT

    THttp_Test_Server* server = nullptr;
    // It lives as long as the fixture, so it is never destroyed under a running check. The
    // vanished-context test uses its own short-lived object instead.
    QObject context;

private slots:
    // This runs before every data row. QVERIFY aborts the row if the server is not listening, so
    // no check runs without a server at the configured address.
    void init() {
        reset_program_state(QString());
        server = new THttp_Test_Server;
        QVERIFY(server->Listening);
        use_update_server(server->Base_Url());
    }
    // Nulling the pointer after delete lets failures() remove the server early without a second
    // delete here, since deleting null does nothing. Unsetting the variable keeps the address rows
    // from leaking into later tests.
    void cleanup() {
        delete server;
        server = nullptr;
        qunsetenv(Maker_Server_Variable);
    }

    // A null variable selects the built-in base address. A set one replaces it, with one trailing
    // slash dropped so the joined paths never contain a double slash.
    void addresses_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("base");
        QTest::newRow("unset: the maker's server") << QByteArray() << "http://www.velmora.example";
        QTest::newRow("mirror") << QByteArray("http://127.0.0.1:8080") << "http://127.0.0.1:8080";
        QTest::newRow("trailing slash") << QByteArray("http://127.0.0.1:8080/") << "http://127.0.0.1:8080";
    }
    void addresses() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, base);
        if (variable.isNull())
            qunsetenv(Maker_Server_Variable);
        else
            qputenv(Maker_Server_Variable, variable);
        QCOMPARE(Maker_Base_Url(), base);
        QCOMPARE(Version_Query_Url(), base + "/home/download/GetversionSW.asp?nomesw=SW40815");
        QCOMPARE(Download_Page_Url(), base + "/Home/download/download.asp#HD40815");
        QCOMPARE(Home_Page_Url(), base + "/HOME/default.asp?frompg=SW40815");
    }

    // Conv_Version accepts an optional word followed by one blank, then exactly one digit, a point
    // and three digits. It returns those four digits as one integer, so '1.234' gives 1234. Every
    // other shape gives -1, including a missing blank, two leading digits, a fourth decimal and a
    // leading sign.
    void conv_version_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("word and version") << "VER. 1.234" << 1234;
        QTest::newRow("bare version") << "1.500" << 1500;
        // Only that exact shape is a version.
        QTest::newRow("a comma for the point") << "VER. 1,234" << -1;
        QTest::newRow("a letter for the point") << "Ver. 9x999" << -1;
        QTest::newRow("five digits") << "99999" << -1;
        QTest::newRow("more after the version") << "VER. 1.2345 beta" << -1;
        QTest::newRow("a message with a number") << "Error 5 00000 temporarily unavailable" << -1;
        QTest::newRow("no blank: whole text") << "VER.1.500" << -1;
        QTest::newRow("two digits before the point") << "VER. 10.00" << -1;
        QTest::newRow("too short") << "VER. 1.0" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("sign is no digit") << "VER. -.001" << -1;
    }
    void conv_version() {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(Conv_Version(text), number);
    }

    // The server's answer decides; the request is always the same one.
    void answers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("version");
        const int Newer = int(TCheck_Result::TKind::Newer);
        const int Not_Newer = int(TCheck_Result::TKind::Not_Newer);
        const int Failed = int(TCheck_Result::TKind::Failed);
        QTest::newRow("1.001 newer") << QByteArray("VER. 1.001") << Newer << "1.001";
        QTest::newRow("1.000 equal") << QByteArray("VER. 1.000") << Not_Newer << "";
        QTest::newRow("0.999 older") << QByteArray("VER. 0.999") << Not_Newer << "";
        QTest::newRow("0.000 marker") << QByteArray("VER. 0.000") << Not_Newer << "";
        QTest::newRow("0.000 lower case, padded") << QByteArray("  ver. 0.000 \r\n") << Not_Newer << "";
        QTest::newRow("0.000 between line ends") << QByteArray("\r\n\tVer. 0.000\r\n\r\n") << Not_Newer << "";
        QTest::newRow("lower-case word, newer") << QByteArray("ver. 2.000") << Newer << "2.000";
        QTest::newRow("bare version, newer") << QByteArray("1.500") << Newer << "1.500";
        QTest::newRow("newer with line end") << QByteArray("VER. 1.001\r\n") << Newer << "1.001";
        // Anything but a version is no answer that nothing newer exists.
        QTest::newRow("no blank") << QByteArray("VER.1.500") << Failed << "";
        QTest::newRow("two digits before the point") << QByteArray("VER. 10.00") << Failed << "";
        QTest::newRow("too short") << QByteArray("VER. 1.0") << Failed << "";
        QTest::newRow("a comma for the point") << QByteArray("VER. 1,234") << Failed << "";
        QTest::newRow("a letter for the point") << QByteArray("Ver. 9x999") << Failed << "";
        QTest::newRow("five digits") << QByteArray("99999") << Failed << "";
        QTest::newRow("more after the version") << QByteArray("VER. 1.2345") << Failed << "";
        QTest::newRow("a message with a number")
            << QByteArray("Error 5 00000 temporarily unavailable") << Failed << "";
        QTest::newRow("empty") << QByteArray() << Failed << "";
        QTest::newRow("version then a megabyte of blanks")
            << QByteArray("VER. 1.001" + QByteArray(1 << 20, ' ')) << Newer << "1.001";
        QTest::newRow("a page instead of a version")
            << QByteArray("<html><body>Not here</body></html>") << Failed << "";
    }
    // Judge_Answer is checked on its own first. The same body is then served over HTTP, so the
    // network path must reach the same verdict, with exactly one request per check.
    void answers() {
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        QFETCH(QString, version);
        QCOMPARE(int(Judge_Answer(QString::fromUtf8(body)).Kind), kind);
        QCOMPARE(Judge_Answer(QString::fromUtf8(body)).Version, version);
        server->Reply("200 OK", body);
        TUpdate_Check check;
        QCOMPARE(run_check(check, context), std::optional(TCheck_Result::TKind(kind)));
        QCOMPARE(server->Requests.size(), 1);
    }

    // The only request is an HTTP/1.0 GET of the version path with fixed Accept and User-Agent
    // headers and no cookie or authorization header. Splitting on '\n' leaves each line's '\r',
    // which is why every expected line ends with one.
    void request_is_one_plain_get() {
        server->Reply("200 OK", "VER. 1.000");
        TUpdate_Check check;
        QVERIFY(run_check(check, context).has_value());
        QCOMPARE(server->Requests.size(), 1);
        const QByteArray request = server->Requests.first();
        const QList<QByteArray> lines = request.split('\n');
        QCOMPARE(lines.first(), QByteArray("GET /home/download/GetversionSW.asp?nomesw=SW40815 HTTP/1.0\r"));
        QVERIFY(lines.contains("Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r"));
        QVERIFY(lines.contains("User-Agent: Mozilla/3.0 (compatible; Indy Library)\r"));
        QVERIFY(!request.toLower().contains("cookie"));
        QVERIFY(!request.toLower().contains("authorization"));
    }

    // Only a 200 is an answer. A server that answers otherwise is told apart from one that
    // cannot be reached, by its status code.
    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("status");
        const int Failed = int(TCheck_Result::TKind::Failed);
        const int Http_Error = int(TCheck_Result::TKind::Http_Error);
        QTest::newRow("connection refused") << "refused" << Failed << 0;
        QTest::newRow("never answers") << "silent" << Failed << 0;
        // Any status but 200, whatever its body names.
        QTest::newRow("not found") << "404 Not Found" << Http_Error << 404;
        QTest::newRow("server error") << "500 Internal Server Error" << Http_Error << 500;
        QTest::newRow("unavailable") << "503 Service Unavailable" << Http_Error << 503;
        QTest::newRow("moved permanently") << "301 Moved Permanently" << Http_Error << 301;
        QTest::newRow("found elsewhere") << "302 Found" << Http_Error << 302;
        QTest::newRow("not modified") << "304 Not Modified" << Http_Error << 304;
        QTest::newRow("temporary redirect") << "307 Temporary Redirect" << Http_Error << 307;
        QTest::newRow("answered by a proxy") << "203 Non-Authoritative Information" << Http_Error << 203;
    }
    // A 500 ms timeout keeps the silent row short. The status column is what run_check reports
    // through its optional pointer.
    void failures() {
        QFETCH(QString, kind);
        QFETCH(int, result);
        QFETCH(int, status);
        TUpdate_Check check;
        check.Set_Timeout_Ms(500);
        if (kind == "refused") {
            // The temporary server only supplies a free address. Its listener ends with this
            // block, and the fixture's server is deleted as well, so the check meets a refused
            // connection.
            THttp_Test_Server closed;
            const QString url = closed.Base_Url();
            delete server; // the port now has no listener
            server = nullptr;
            use_update_server(url);
        } else if (kind == "silent") {
            server->Mode = THttp_Test_Server::TMode::Silent;
        } else {
            server->Reply(kind.toLatin1(), "VER. 9.999");
        }
        // -1 is not a valid status, so the comparison proves run_check wrote the value. It writes
        // 0 when no reply came.
        long shown_status = -1;
        QCOMPARE(run_check(check, context, &shown_status), std::optional(TCheck_Result::TKind(result)));
        QCOMPARE(shown_status, long(status));
    }

    // 15000 ms is what a check uses when Set_Timeout_Ms is never called.
    void default_time_out_is_our_own() { QCOMPARE(TUpdate_Check().Timeout_Ms(), 15'000L); }

    // A second Check_Version while Busy() joins the running request instead of starting one. Both
    // callbacks receive the same Newer result, the server sees one request, and Busy() clears only
    // after both are delivered.
    void requests_during_a_check_share_its_answer() {
        server->Reply("200 OK", "VER. 1.001");
        TUpdate_Check check;
        std::optional<bool> first, second;
        check.Check_Version(&context, [&](const TCheck_Result& Result) { first = Result.Newer(); });
        QVERIFY(check.Busy());
        check.Check_Version(&context, [&](const TCheck_Result& Result) { second = Result.Newer(); });
        QVERIFY(QTest::qWaitFor([&] { return first && second; }, 30'000));
        QCOMPARE(*first, true);
        QCOMPARE(*second, true);
        QCOMPARE(server->Requests.size(), 1);
        QVERIFY(!check.Busy());
    }

    // The context is destroyed before the reply arrives. Its callback must be skipped, yet the
    // check still finishes, so Busy() falls back and the same object can run again.
    void a_gone_context_is_not_called() {
        server->Reply("200 OK", "VER. 1.001");
        TUpdate_Check check;
        bool called = false;
        auto gone = std::make_unique<QObject>();
        check.Check_Version(gone.get(), [&](const TCheck_Result&) { called = true; });
        gone.reset();
        QVERIFY(QTest::qWaitFor([&] { return !check.Busy(); }, 30'000));
        QVERIFY(!called);
        // the check object is ready for the next one
        QCOMPARE(run_check(check, context), std::optional(TCheck_Result::TKind::Newer));
    }

    // The server never replies and the default timeout is 15 s, so only destruction ends this
    // check. Leaving the block must not wait for the timeout, and processEvents flushes any queued
    // delivery before asserting the callback never ran.
    void ending_the_program_during_a_check_waits_for_nothing() {
        server->Mode = THttp_Test_Server::TMode::Silent;
        bool called = false;
        {
            TUpdate_Check check; // default time-out: only the cancel can end it early
            check.Check_Version(&context, [&](const TCheck_Result&) { called = true; });
            QVERIFY(QTest::qWaitFor([&] { return server->Requests.size() == 1; }, 30'000));
        }
        QCoreApplication::processEvents();
        QVERIFY(!called);
    }

    // The main window's timer tick.
    void timer_tick_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("shown");
        QTest::newRow("newer") << "VER. 1.001" << true;
        QTest::newRow("not newer") << "VER. 1.000" << false;
        QTest::newRow("never answers") << "silent" << false;
    }
    // Run_Timer_Update stops the timer while the server is asked. When the answer arrives, it
    // restarts the timer with Update_Interval_Ms in place of the first interval and shows the link
    // label only for a newer version.
    void timer_tick() {
        QFETCH(QString, kind);
        QFETCH(bool, shown);
        if (kind == "silent")
            server->Mode = THttp_Test_Server::TMode::Silent;
        else
            server->Reply("200 OK", kind.toUtf8());
        Enable_Internet = 1;
        Enable_Update = 1;
        // The link text must come from leLL_Update. The other entry gets a different string, so
        // using the wrong one fails the text compare.
        Lang_Strings[leLL_Update] = "Neue Version";
        Lang_Strings[leLL_Check_Update_New] = "not this entry";
        TUpdate_Check check;
        check.Set_Timeout_Ms(500);
        QWidget window;
        QTimer timer;
        timer.setInterval(Update_First_Interval_Ms);
        timer.start();
        auto* label = new QLabel("last state", &window);
        label->setVisible(!shown); // the tick must change it either way
        window.show();

        Run_Timer_Update(timer, *label, check);
        QVERIFY(!timer.isActive()); // resting while the server is asked
        QVERIFY(QTest::qWaitFor([&] { return timer.isActive(); }, 30'000));
        QCOMPARE(timer.interval(), Update_Interval_Ms);
        QCOMPARE(label->isVisible(), shown);
        if (shown) QCOMPARE(label->text(), "<a href=\"" + Download_Page_Url() + "\">Neue Version</a>");
    }

    // Enable_Update is cleared while the request is pending. When the check ends, the timer still
    // gets the regular interval but is not restarted.
    void timer_stays_off_when_the_options_were_switched_off_meanwhile() {
        server->Mode = THttp_Test_Server::TMode::Silent;
        Enable_Internet = 1;
        Enable_Update = 1;
        TUpdate_Check check;
        check.Set_Timeout_Ms(500);
        QTimer timer;
        QLabel label;
        Run_Timer_Update(timer, label, check);
        Enable_Update = 0; // OK in the options window while the check runs
        QVERIFY(QTest::qWaitFor([&] { return !check.Busy(); }, 30'000));
        QCOMPARE(timer.interval(), Update_Interval_Ms);
        QVERIFY(!timer.isActive());
    }

    // The text is HTML-escaped before it is wrapped in the anchor. The label is forced to rich
    // text, so '&' becomes '&amp;' and '<' becomes '&lt;' rather than being rendered as markup.
    void link_text_is_escaped() {
        QLabel label;
        Show_Download_Link(label, "Neu <b>&</b>");
        QCOMPARE(label.text(), "<a href=\"" + Download_Page_Url() + "\">Neu &lt;b&gt;&amp;&lt;/b&gt;</a>");
        QCOMPARE(label.textFormat(), Qt::RichText);
    }

    // Without a browser the address is offered for copying instead.
    void a_clicked_link_goes_to_the_browser_data() {
        QTest::addColumn<bool>("browser");
        QTest::newRow("a browser opens") << true;
        QTest::newRow("no browser") << false;
    }
    // The recording seam captures opened URLs and messages instead of acting on them, and Browser
    // decides whether opening succeeds. The address always goes to the browser first. Only when
    // that fails does one Information message appear, with %1 replaced by the address.
    void a_clicked_link_goes_to_the_browser() {
        QFETCH(bool, browser);
        TRecording_Ui_Seam seam;
        seam.Browser = browser;
        Lang_Strings[leLink_No_Browser] = "Kein Browser, bitte kopieren: %1";
        Open_Link_Href(nullptr, Download_Page_Url());
        QCOMPARE(seam.Opened, QList<QUrl>{QUrl(Download_Page_Url())});
        QCOMPARE(seam.Messages.size(), browser ? 0 : 1);
        if (!browser) {
            QCOMPARE(seam.Messages[0].Text, "Kein Browser, bitte kopieren: " + Download_Page_Url());
            QCOMPARE(seam.Messages[0].Icon, TBox_Icon::Information);
        }
    }

    // The real box: wide enough for its title whatever its text, and its text can be copied.
    void a_box_shows_its_whole_title_and_lets_its_text_be_copied() {
        // The title is long and the message text is a single character, so any width beyond the
        // text must come from fitting the title.
        SW_Title = "Velmora - Configurator SW40815 - M-Bus / RS232 ";
        QWidget window;
        window.show();
        int width = 0, title_width = 0;
        QString title;
        Qt::TextInteractionFlags flags;
        // Message blocks until the box closes, so a 5 ms timer looks for the modal box. It
        // measures the title in a bold font, reads the text label's interaction flags, then
        // accepts the box so Message returns.
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            QFont bold = box->font();
            bold.setBold(true);
            width = box->width();
            title_width = QFontMetrics(bold).horizontalAdvance(box->windowTitle());
            title = box->windowTitle();
            if (auto* text = box->findChild<QLabel*>("qt_msgbox_label")) flags = text->textInteractionFlags();
            box->accept();
        });
        look.start(5);
        Ui_Seam().Message(&window, "x", TBox_Icon::Information);
        QCOMPARE(title, SW_Title);
        // A title bar's icon and buttons take about 100 pixels beside the title.
        QVERIFY2(width >= title_width + 100,
                 qPrintable(QString("%1 < %2 + 100").arg(width).arg(title_width)));
        QVERIFY(flags.testFlag(Qt::TextSelectableByMouse));
    }
};

// With QApplication included, this creates a QApplication, which the widget and message-box tests
// need.
QTEST_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
