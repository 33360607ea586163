/*
 * Drives the software options dialog against a fake main window, a recording UI seam and a
 * temporary language folder that each test fills with .lng files and flag pictures. init builds a
 * fresh folder, seam, host and dialog for every test and every data row, and cleanup removes them
 * in reverse order. The tests cover the language page (six places per page, case-insensitive
 * order, which files are listed, flags and their transparent background, shipped and user folders
 * together) and choosing a language through the seam's yes/no question. They also cover the
 * internet and update boxes, which are saved only by OK, and the update check against a local HTTP
 * server, whose answer has to follow a language change and stays hidden once the window has been
 * left.
 */
#include "options_test_util.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace {

const QRgb Red = qRgb(220, 0, 0);
const QRgb Blue = qRgb(0, 0, 200);
// This key colour fills the flag background; the window is expected to leave every pixel of the
// lower-left pixel's colour transparent.
const QRgb Key = qRgb(255, 0, 255);

// A 48 x 48 flag of one colour on a background of the key colour, which the lower-left pixel shows.
QImage flag_image(QRgb Colour) {
    // Flags are drawn as an 8-pixel key-coloured border around a 32 x 32 square, so pixel (24, 24)
    // has the flag colour and (0, 47) has the key colour.
    QImage image(48, 48, QImage::Format_RGB32);
    image.fill(Key);
    QPainter(&image).fillRect(8, 8, 32, 32, Colour);
    return image;
}

} // namespace

class TestSoftOptions : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TRecording_Ui_Seam> seam;
    std::unique_ptr<TFake_Host> host;
    // The dialog is built on a reference to the host, and the host keeps a raw pointer back to it,
    // so cleanup destroys the dialog first.
    std::unique_ptr<TFSoftOptions> options;

    template <typename T> T* control(const char* Name) {
        T* c = options->findChild<T*>(QString::fromLatin1(Name));
        // qFatal stops the whole run, so no test goes on with a null control.
        if (!c) qFatal("no control %s", Name);
        return c;
    }
    QLabel* label(const char* Name) { return control<QLabel>(Name); }
    QLabel* label(const QByteArray& Name) { return control<QLabel>(Name.constData()); }
    QPushButton* button(const char* Name) { return control<QPushButton>(Name); }
    QCheckBox* box(const char* Name) { return control<QCheckBox>(Name); }

    // The default content sets STR40, which the tests below read back as the OK button text, so
    // "OK" shows the English value.
    void put_lang(const QString& Name, const QByteArray& Content = "STR40 = OK") {
        QFile f(dir->filePath(Name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Content);
    }
    void put_flag(const QString& Name, QRgb Colour) {
        // The flag takes the language's base name, e.g. "Alpha.bmp" beside "Alpha.lng".
        QVERIFY(flag_image(Colour).save(dir->filePath(Name), "BMP"));
    }

    void open() {
        // show() rather than exec() keeps the dialog open without blocking, so the test can click
        // its controls and call reject() itself.
        options->show();
        QVERIFY(options->isVisible());
    }
    void click(QWidget* W) { QTest::mouseClick(W, Qt::LeftButton); }
    // Colour in the middle of a place's picture.
    QRgb flag_colour(int Place) {
        // Places are numbered 1 to 6; pixel (24, 24) lies inside the square that flag_image
        // paints.
        return label(("I_L" + QByteArray::number(Place)).constData())->pixmap().toImage().pixel(24, 24);
    }
    QStringList visible_places() {
        QStringList names;
        for (int k = 1; k <= 6; ++k) {
            QLabel* l = label(("L_L" + QByteArray::number(k)).constData());
            QLabel* i = label(("I_L" + QByteArray::number(k)).constData());
            if (l->isVisible()) names << l->text();
            // A picture shown without its name is reported by a marker, so the list comparisons
            // catch it.
            if (i->isVisible() && !l->isVisible()) names << "(picture without name)";
        }
        return names;
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // This points Path_Language at the new folder and clears Path_Exe, so only files written
        // by the test are listed.
        reset_program_state(dir->path());
        seam = std::make_unique<TRecording_Ui_Seam>();
        host = std::make_unique<TFake_Host>();
        options = std::make_unique<TFSoftOptions>(*host);
        // Through this pointer, Change_Language on the host also refreshes the dialog.
        host->Options = options.get();
        qunsetenv(Maker_Server_Variable);
    }
    void cleanup() {
        options.reset();
        host.reset();
        seam.reset();
        dir.reset();
    }

    void first_opening() {
        put_lang("Deutsch.lng");
        put_lang("English.lng");
        Language_Name = "Deutsch";
        open();
        QCOMPARE(options->size(), QSize(509, 373));
        QCOMPARE(options->windowTitle(), "Software Options");
        QCOMPARE(label("L_SW_Code")->text(), "SW40815");
        QCOMPARE(label("L_SW_Desc")->text(), "Software Options");
        auto* tabs = control<QTabWidget>("PC_Options");
        QCOMPARE(tabs->currentWidget()->objectName(), "TS_Language");
        QCOMPARE(tabs->tabText(0), "Language");
        QCOMPARE(tabs->tabText(1), "Connection Options");
        // The label takes Language_Name at opening, even though the loaded strings are still the
        // English defaults.
        QCOMPARE(label("L_Sel_Lang")->text(), "Selected Language : Deutsch");
        QCOMPARE(options->Language_In_Use, "Deutsch");
        QCOMPARE(label("L_Page_Lang")->text(), "Page 1 / 1");
        QCOMPARE(button("Btn_OK")->text(), "OK");
        QCOMPARE(button("Btn_Cancel")->text(), "Cancel");
        QCOMPARE(button("Btn_Check_Update")->text(), "Check Available Update");
        // The answer link stays hidden until a check is started.
        QVERIFY(label("LL_Check_Update")->isHidden());
    }

    void check_boxes_at_opening_data() {
        QTest::addColumn<int>("internet");
        QTest::addColumn<int>("update");
        QTest::addColumn<bool>("update_enabled");
        QTest::addColumn<bool>("check_enabled");
        QTest::newRow("both off") << 0 << 0 << false << false;
        QTest::newRow("update without internet") << 0 << 1 << false << false;
        QTest::newRow("internet only") << 1 << 0 << true << false;
        QTest::newRow("both on") << 1 << 1 << true << true;
    }
    void check_boxes_at_opening() {
        QFETCH(int, internet);
        QFETCH(int, update);
        QFETCH(bool, update_enabled);
        QFETCH(bool, check_enabled);
        // the boxes start from the opposite state, so each opening has to set them
        Enable_Internet = !internet;
        Enable_Update = !update;
        open();
        options->reject();
        Enable_Internet = internet;
        Enable_Update = update;
        open();
        QCOMPARE(box("CB_En_Con")->isChecked(), internet == 1);
        QCOMPARE(box("CB_Update")->isChecked(), update == 1);
        // Per the rows, CB_Update is enabled only when internet is ticked, and the check button
        // only when both boxes are ticked.
        QCOMPARE(box("CB_Update")->isEnabled(), update_enabled);
        QCOMPARE(button("Btn_Check_Update")->isEnabled(), check_enabled);
    }

    void ticking_the_boxes_one_by_one() {
        open();
        click(box("CB_En_Con"));
        QVERIFY(box("CB_Update")->isEnabled());
        QVERIFY(!button("Btn_Check_Update")->isEnabled());
        click(box("CB_Update"));
        QVERIFY(button("Btn_Check_Update")->isEnabled());
        click(box("CB_En_Con"));
        QVERIFY(!box("CB_Update")->isEnabled());
        QVERIFY(box("CB_Update")->isChecked()); // disabling keeps the tick
        QVERIFY(!button("Btn_Check_Update")->isEnabled());
    }

    void ok_writes_the_settings_and_the_timer_data() {
        QTest::addColumn<int>("internet");
        QTest::addColumn<int>("update");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("saved_internet");
        QTest::addColumn<int>("saved_update");
        QTest::addColumn<bool>("timer");
        QTest::newRow("tick both") << 0 << 0 << QStringList{"CB_En_Con", "CB_Update"} << 1 << 1 << true;
        QTest::newRow("untick internet only") << 1 << 1 << QStringList{"CB_En_Con"} << 0 << 1 << false;
        // Update stays saved as 1 while disabled, but the timer stays off because internet is 0.
        QTest::newRow("update ticked but disabled") << 0 << 1 << QStringList{} << 0 << 1 << false;
        QTest::newRow("no change") << 1 << 1 << QStringList{} << 1 << 1 << true;
        QTest::newRow("untick update") << 1 << 1 << QStringList{"CB_Update"} << 1 << 0 << false;
    }
    void ok_writes_the_settings_and_the_timer() {
        QFETCH(int, internet);
        QFETCH(int, update);
        QFETCH(QStringList, clicks);
        QFETCH(int, saved_internet);
        QFETCH(int, saved_update);
        QFETCH(bool, timer);
        Enable_Internet = internet;
        Enable_Update = update;
        // The timer starts in the state the fake host's rule gives for the starting values, so
        // each row shows whether OK starts it, stops it or leaves it as it is.
        host->Set_Update_Timer();
        open();
        for (const QString& name : clicks)
            click(box(name.toLatin1().constData()));
        click(button("Btn_OK"));
        QCOMPARE(options->result(), int(QDialog::Accepted));
        QVERIFY(!options->isVisible());
        QCOMPARE(int(Enable_Internet), saved_internet);
        QCOMPARE(int(Enable_Update), saved_update);
        // The expected value follows the fake host's rule on the saved values: running only when
        // both are 1, e.g. "tick both" gives 1 and 1 and a running timer.
        QCOMPARE(host->Timer_Update.isActive(), timer);
    }

    void cancel_writes_nothing_data() {
        QTest::addColumn<bool>("close_box");
        QTest::newRow("Btn_Cancel") << false;
        QTest::newRow("close box") << true;
    }
    void cancel_writes_nothing() {
        QFETCH(bool, close_box);
        Enable_Internet = 1;
        Enable_Update = 0;
        open();
        // CB_Update is clicked first while it is still enabled; unticking internet afterwards
        // would leave it disabled.
        click(box("CB_Update"));
        click(box("CB_En_Con"));
        if (close_box)
            options->close();
        else
            click(button("Btn_Cancel"));
        QCOMPARE(options->result(), int(QDialog::Rejected));
        QCOMPARE(int(Enable_Internet), 1);
        QCOMPARE(int(Enable_Update), 0);
        QVERIFY(!host->Timer_Update.isActive());
        // Reopening shows the saved values, not the clicks that were taken back.
        open();
        QVERIFY(box("CB_En_Con")->isChecked());
        QVERIFY(!box("CB_Update")->isChecked());
    }

    void check_now_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("newer") << QByteArray("200 OK") << QByteArray("VER. 1.001")
                               << "<a href=\"%1/Home/download/download.asp#HD40815\">Version 1.001 neu</a>";
        QTest::newRow("not newer") << QByteArray("200 OK") << QByteArray("VER. 1.000") << "Kein Update";
        QTest::newRow("not found") << QByteArray("404 Not Found") << QByteArray("VER. 9.999")
                                   << "Fehler des Servers: 404";
        QTest::newRow("server error") << QByteArray("500 Internal Server Error") << QByteArray("VER. 9.999")
                                      << "Fehler des Servers: 500";
        QTest::newRow("no version in the answer")
            << QByteArray("200 OK") << QByteArray("<html>moved</html>") << "Nicht erreichbar";
        QTest::newRow("unreachable") << QByteArray() << QByteArray() << "Nicht erreichbar";
    }
    void check_now() {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        THttp_Test_Server server;
        QVERIFY(server.Listening);
        // In the unreachable row this server still runs but is never asked, as the request count
        // of 0 below confirms.
        server.Reply(status, answer);
        // No server at all: the port of one that has gone.
        const QString base = status.isEmpty() ? THttp_Test_Server().Base_Url() : server.Base_Url();
        use_update_server(base);
        // Setting this entry to a text that must never appear proves that the newer case builds
        // its link from leCheck_Update_Version.
        Lang_Strings[leLL_Check_Update_New] = "not this entry";
        Lang_Strings[leCheck_Update_Version] = "Version %1 neu";
        Lang_Strings[leLL_Check_Update_None] = "Kein Update";
        Lang_Strings[leCheck_Update_Failed] = "Nicht erreichbar";
        Lang_Strings[leCheck_Update_Http_Error] = "Fehler des Servers: %1";
        Lang_Strings[leCheck_Update_Asking] = "Frage den Server";
        Enable_Internet = 1;
        Enable_Update = 1;
        open();
        // The link sits on the second tab, which must be current for isVisible to hold.
        control<QTabWidget>("PC_Options")->setCurrentIndex(1);
        QLabel* link = label("LL_Check_Update");
        // For the newer row, the shown text is an anchor to base +
        // "/Home/download/download.asp#HD40815" with the label "Version 1.001 neu".
        const QString shown = text.contains("%1") ? text.arg(server.Base_Url()) : text;
        // Twice: the second question takes the first answer away while it is asked.
        for (int round = 1; round <= 2; ++round) {
            click(button("Btn_Check_Update"));
            QVERIFY(!button("Btn_Check_Update")->isEnabled()); // one press, one answer
            QVERIFY(link->isVisible());
            QCOMPARE(link->text(), "Frage den Server");
            // The waiting text is plain; only the newer answer switches the link to rich text, as
            // the check further down confirms.
            QCOMPARE(link->textFormat(), Qt::PlainText);
            QVERIFY(QTest::qWaitFor([&] { return link->text() == shown; }, 30'000));
            QVERIFY(link->isVisible());
            QVERIFY(button("Btn_Check_Update")->isEnabled());
        }
        // Each round sends one request, so a reachable server sees 2.
        QCOMPARE(server.Requests.size(), status.isEmpty() ? 0 : 2);
        if (answer == "VER. 1.001") {
            // Emitting the signal stands for a click on the link; the seam records the address
            // instead of opening a browser.
            emit link->linkActivated(server.Base_Url() + "/Home/download/download.asp#HD40815");
            QCOMPARE(seam->Opened,
                     QList<QUrl>{QUrl(server.Base_Url() + "/Home/download/download.asp#HD40815")});
        } else {
            QCOMPARE(link->textFormat(), Qt::PlainText);
        }
        // hidden again at the next opening
        click(button("Btn_OK"));
        open();
        QVERIFY(link->isHidden());
    }

    // The answer on show is told again in the language chosen after it came.
    void an_answer_follows_a_language_change_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::newRow("newer") << QByteArray("200 OK") << QByteArray("VER. 1.001")
                               << "<a href=\"%1/Home/download/download.asp#HD40815\">Neu: 1.001</a>";
        QTest::newRow("not newer") << QByteArray("200 OK") << QByteArray("VER. 1.000") << "Nichts Neues";
        QTest::newRow("not found") << QByteArray("404 Not Found") << QByteArray() << "HTTP-Fehler 404";
        QTest::newRow("no version") << QByteArray("200 OK") << QByteArray("?") << "Kein Server";
    }
    void an_answer_follows_a_language_change() {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        // Per the rows, STR43 holds the no-update text, STR74 the failure text, STR146 the HTTP
        // error and STR75 the newer-version text.
        put_lang("Deutsch.lng", "STR43 = Nichts Neues\nSTR74 = Kein Server\nSTR146 = HTTP-Fehler %1\n"
                                "STR75 = Neu: %1\n");
        put_lang("English.lng");
        THttp_Test_Server server;
        QVERIFY(server.Listening);
        server.Reply(status, answer);
        use_update_server(server.Base_Url());
        Enable_Internet = 1;
        Enable_Update = 1;
        open();
        QLabel* link = label("LL_Check_Update");
        click(button("Btn_Check_Update"));
        // The check button becomes enabled again once the answer has arrived.
        QVERIFY(QTest::qWaitFor([&] { return button("Btn_Check_Update")->isEnabled(); }, 30'000));
        const QString english = link->text();
        // In this folder L_L1 is Deutsch, and the seam answers yes by default.
        click(label("L_L1"));
        QCOMPARE(options->Language_In_Use, "Deutsch");
        QVERIFY(!link->isHidden());
        QCOMPARE(link->text(), text.contains("%1") ? text.arg(server.Base_Url()) : text);
        // This confirms that the text really changed and did not merely match by chance.
        QVERIFY(link->text() != english);
    }

    void a_check_ending_after_the_window_closed_shows_nothing() {
        THttp_Test_Server server;
        QVERIFY(server.Listening);
        server.Reply("200 OK", "VER. 1.001");
        use_update_server(server.Base_Url());
        Enable_Internet = 1;
        Enable_Update = 1;
        open();
        control<QTabWidget>("PC_Options")->setCurrentIndex(1);
        click(button("Btn_Check_Update"));
        // Cancel is pressed while the request is still outstanding.
        click(button("Btn_Cancel"));
        open();
        // After the check stops being busy, processing events lets any late delivery run before
        // the hidden link is checked.
        QVERIFY(QTest::qWaitFor([&] { return !options->Update_Check().Busy(); }, 30'000));
        QCoreApplication::processEvents();
        QVERIFY(label("LL_Check_Update")->isHidden());
        QVERIFY(button("Btn_Check_Update")->isEnabled());
    }

    void no_language_file() {
        open();
        QVERIFY(visible_places().isEmpty());
        // With no files there are 0 pages, yet Next is shown, and clicking it leaves the window on
        // page 1.
        QCOMPARE(label("L_Page_Lang")->text(), "Page 1 / 0");
        QVERIFY(button("Btn_Prev")->isHidden());
        QVERIFY(button("Btn_Next")->isVisible());
        click(button("Btn_Next"));
        QCOMPARE(options->Show_Page, 1);
        QCOMPARE(label("L_Page_Lang")->text(), "Page 1 / 0");
    }

    void six_files_one_page() {
        for (const char* n : {"A1", "A2", "A3", "A4", "A5", "A6"})
            put_lang(QString::fromLatin1(n) + ".lng");
        open();
        QCOMPARE(visible_places(), (QStringList{"A1", "A2", "A3", "A4", "A5", "A6"}));
        QVERIFY(button("Btn_Prev")->isHidden());
        QVERIFY(button("Btn_Next")->isHidden());
        QCOMPARE(label("L_Page_Lang")->text(), "Page 1 / 1");
        // places 1 to 3 down the left column, 4 to 6 down the right one
        QVERIFY(label("L_L2")->y() > label("L_L1")->y());
        // Equal y and a larger x put place 4 on the same row as place 1, in the second column.
        QCOMPARE(label("L_L4")->y(), label("L_L1")->y());
        QVERIFY(label("L_L4")->x() > label("L_L1")->x());
    }

    void seven_files_two_pages() {
        for (const char* n : {"A1", "A2", "A3", "A4", "A5", "A6", "A7"})
            put_lang(QString::fromLatin1(n) + ".lng");
        open();
        QCOMPARE(visible_places().size(), 6);
        QVERIFY(button("Btn_Prev")->isHidden());
        QVERIFY(button("Btn_Next")->isVisible());
        // Seven files fill 2 pages: six on the first, and A7 alone in place 1 of the second.
        QCOMPARE(label("L_Page_Lang")->text(), "Page 1 / 2");
        click(button("Btn_Next"));
        QCOMPARE(visible_places(), QStringList{"A7"});
        QVERIFY(button("Btn_Prev")->isVisible());
        QVERIFY(button("Btn_Next")->isHidden());
        QCOMPARE(label("L_Page_Lang")->text(), "Page 2 / 2");
        click(button("Btn_Prev"));
        QCOMPARE(options->Show_Page, 1);
        QCOMPARE(visible_places().size(), 6);
        // each opening starts again on page 1
        click(button("Btn_Next"));
        // Leaving the window on page 2 and reopening it must start again on page 1.
        options->reject();
        open();
        QCOMPARE(options->Show_Page, 1);
        QCOMPARE(label("L_Page_Lang")->text(), "Page 1 / 2");
    }

    void order_ignores_letter_case() {
        for (const char* n : {"Français.lng", "English.lng", "deutsch.lng"})
            put_lang(QString::fromUtf8(n));
        open();
        // Compared without letter case, d < e < f gives deutsch, English, Français.
        QCOMPARE(options->SL_Languages, (QStringList{"deutsch.lng", "English.lng", "Français.lng"}));
        QCOMPARE(visible_places(), (QStringList{"deutsch", "English", "Français"}));
    }

    void which_files_are_listed() {
        put_lang("English.lng");
        put_lang(".Hidden.lng");
        put_lang("Locked.lng");
        // With only owner and group read permission, this file is expected not to be listed.
        QVERIFY(QFile::setPermissions(dir->filePath("Locked.lng"), QFile::ReadOwner | QFile::ReadGroup));
        QVERIFY(QDir(dir->path()).mkdir("Folder.lng"));
        put_lang("Readme.txt");
        // A file past the loader's bound would load as missing: it is not offered.
        put_lang("Huge.lng", "STR40 = OK" + QByteArray(Max_Lang_File_Bytes, '\n'));
        open();
        QStringList listed = options->SL_Languages;
        listed.sort();
        // A leading dot does not hide a file here; the folder, the .txt file, the locked file and
        // the oversized file are left out.
        QCOMPARE(listed, (QStringList{".Hidden.lng", "English.lng"}));
    }

    void flags() {
        put_lang("Alpha.lng");
        put_lang("Beta.lng");
        put_lang("Gamma.lng");
        put_flag("Alpha.bmp", Red);
        put_flag("DefaultFlag.bmp", Blue);
        {
            QFile broken(dir->filePath("Gamma.bmp"));
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("not a picture");
        }
        open();
        QCOMPARE(flag_colour(1), Red);
        QCOMPARE(flag_colour(2), Blue); // no flag of its own
        QCOMPARE(flag_colour(3), Blue); // a flag that is no picture counts as missing
        // the key colour of the lower-left pixel is not painted
        const QImage shown = label("I_L1")->pixmap().toImage();
        // (0, 47) and (2, 2) both lie in the key-coloured border and must be transparent, while
        // the flag's middle stays opaque.
        QCOMPARE(qAlpha(shown.pixel(0, 47)), 0);
        QCOMPARE(qAlpha(shown.pixel(2, 2)), 0);
        QCOMPARE(qAlpha(shown.pixel(24, 24)), 255);

        // without the default flag only the name is shown
        QVERIFY(QFile::remove(dir->filePath("DefaultFlag.bmp")));
        // Rejecting and reopening makes the window read the folder again without the default flag.
        options->reject();
        open();
        QVERIFY(label("I_L1")->isVisible());
        QVERIFY(label("I_L2")->isHidden());
        QVERIFY(label("L_L2")->isVisible());
        // Gamma's broken flag is also hidden, like a missing one.
        QVERIFY(label("I_L3")->isHidden());
    }

    // A flag far larger than its place is read scaled, up to a bound of pixels; a larger one is
    // refused like a file that is no picture, and so is a file larger than any flag needs.
    void oversized_flags_data() {
        QTest::addColumn<QByteArray>("Format");
        QTest::addColumn<int>("Side");
        QTest::addColumn<int>("Bytes_After");
        QTest::addColumn<QSize>("Own_Flag"); // the size it is held at; none: the default flag
        // Both 5700 x 5700 pictures exceed the pixel bound and fall back to the blue default; the
        // 1000 x 1000 JPEG is read scaled to 48 x 48, and the 100 x 100 PNG is kept at its own
        // size.
        QTest::newRow("PNG 5700 x 5700") << QByteArray("PNG") << 5700 << 0 << QSize();
        QTest::newRow("JPEG 5700 x 5700") << QByteArray("JPEG") << 5700 << 0 << QSize();
        QTest::newRow("JPEG 1000 x 1000") << QByteArray("JPEG") << 1000 << 0 << QSize(48, 48);
        QTest::newRow("PNG 100 x 100") << QByteArray("PNG") << 100 << 0 << QSize(100, 100);
        QTest::newRow("PNG 100 x 100 in 2 MiB") << QByteArray("PNG") << 100 << 2 * 1024 * 1024 << QSize();
    }
    void oversized_flags() {
        QFETCH(QByteArray, Format);
        QFETCH(int, Side);
        QFETCH(int, Bytes_After);
        QFETCH(QSize, Own_Flag);
        // A palette picture, so a large one is cheap to make: red on the key colour.
        QImage image(Side, Side, QImage::Format_Indexed8);
        image.setColorTable({Key, Red});
        image.fill(0);
        for (int y = Side / 6; y < Side * 5 / 6; ++y)
            std::memset(image.scanLine(y) + Side / 6, 1, static_cast<std::size_t>(Side * 2 / 3));
        QFile flag(dir->filePath("Alpha.bmp"));
        QVERIFY(flag.open(QIODevice::WriteOnly));
        // The file name ends in .bmp whatever the format, so the rows with an own flag expect the
        // picture to be recognised by its content.
        QVERIFY(image.save(&flag, Format.constData()));
        // Zero bytes after the picture data make the file larger without changing the image it
        // holds.
        QCOMPARE(flag.write(QByteArray(Bytes_After, '\0')), qint64(Bytes_After));
        flag.close();
        put_lang("Alpha.lng");
        put_flag("DefaultFlag.bmp", Blue);
        open();
        const QPixmap shown = label("I_L1")->pixmap();
        // The default flag is held at 48 x 48, the size flag_image gives it.
        QCOMPARE(shown.size(), Own_Flag.isValid() ? Own_Flag : QSize(48, 48));
        const QRgb middle = shown.toImage().pixel(shown.width() / 2, shown.height() / 2);
        // The test only asks for a strongly red middle, because JPEG compression and scaling shift
        // the exact colour.
        QVERIFY(Own_Flag.isValid() ? qRed(middle) > 200 && qBlue(middle) < 50 : middle == Blue);
    }

    void shipped_languages_with_their_own_flags() {
        const QDir shipped(SW_DIST_LANGUAGE_DIR);
        for (const QString& name : shipped.entryList(QDir::Files))
            QVERIFY(QFile::copy(shipped.filePath(name), dir->filePath(name)));
        // Without the default flag, each of the five places must show its own flag to be visible.
        QVERIFY(QFile::remove(dir->filePath("DefaultFlag.bmp")));
        open();
        QCOMPARE(visible_places(), (QStringList{"Deutsch", "English", "Español", "Français", "Italiano"}));
        for (int k = 1; k <= 5; ++k) {
            const QByteArray place = QByteArray::number(k);
            QVERIFY2(label("I_L" + place)->isVisible(), place);
            // the ground around the flag is left out, but no colour of the flag itself
            const QImage shown = label("I_L" + place)->pixmap().toImage();
            QCOMPARE(qAlpha(shown.pixel(0, 47)), 0);
            // Row 24 from x = 4 to 43 and column 24 from y = 12 to 35 must be fully opaque.
            for (int x = 4; x < 44; ++x)
                QVERIFY2(qAlpha(shown.pixel(x, 24)) == 255, place + " row at " + QByteArray::number(x));
            for (int y = 12; y < 36; ++y)
                QVERIFY2(qAlpha(shown.pixel(24, y)) == 255, place + " column at " + QByteArray::number(y));
        }
    }

    // Installed, the program's own folder holds the shipped languages and flags, and the user's
    // data folder the languages the user adds; a file there hides a shipped one of the same name.
    void shipped_and_user_languages_together() {
        QTemporaryDir program;
        // Shipped languages are looked for in a LANGUAGE folder under Path_Exe.
        QVERIFY(QDir(program.path()).mkdir("LANGUAGE"));
        const QDir shipped(program.filePath("LANGUAGE"));
        for (const char* name : {"Deutsch.lng", "English.lng"}) {
            QFile f(shipped.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("STR40 = shipped");
        }
        QVERIFY(flag_image(Red).save(shipped.filePath("Deutsch.bmp"), "BMP"));
        QVERIFY(flag_image(Blue).save(shipped.filePath("DefaultFlag.bmp"), "BMP"));
        // Path_Exe is set after init's reset, which cleared it, while the user folder stays the
        // test's temporary folder.
        Path_Exe = program.path();
        put_lang("Deutsch.lng", "STR40 = Jawohl");
        put_lang("Klingon.lng", "STR40 = luq");
        open();
        // Deutsch appears only once although it exists in both folders.
        QCOMPARE(visible_places(), (QStringList{"Deutsch", "English", "Klingon"}));
        // Deutsch takes its red flag from the program folder even though its language file comes
        // from the user folder; Klingon, in place 3, gets the shipped blue default.
        QCOMPARE(flag_colour(1), Red);
        QCOMPARE(flag_colour(3), Blue);
        for (const auto& [place, text] :
             {std::pair{"L_L1", "Jawohl"}, std::pair{"L_L2", "shipped"}, std::pair{"L_L3", "luq"}}) {
            // Each click loads that place's file, and STR40 shows which copy was read: the user's
            // Deutsch gives "Jawohl".
            click(label(place));
            QCOMPARE(button("Btn_OK")->text(), QString::fromLatin1(text));
        }
    }

    void choosing_a_language_data() {
        QTest::addColumn<QByteArray>("clicked");
        QTest::newRow("label") << QByteArray("L_L1");
        QTest::newRow("picture") << QByteArray("I_L1");
    }
    void choosing_a_language() {
        QFETCH(QByteArray, clicked);
        // STR6 reaches the host's Btn_Connect, while STR32 and STR33 are the prefixes of the
        // selected-language and page labels.
        put_lang("Deutsch.lng", "STR6 = Verbinden\nSTR32 = Sprache : \nSTR40 = Jawohl\nSTR33 = Seite \n");
        put_lang("English.lng", "STR40 = OK");
        put_flag("Deutsch.bmp", Red);
        open();
        click(label(clicked.constData()));
        // The question names the saved language and the clicked one.
        QCOMPARE(seam->Questions, QStringList{"Do you want to change the Language from English to Deutsch?"});
        // both windows at once
        QCOMPARE(host->Btn_Connect->text(), "Verbinden");
        QCOMPARE(button("Btn_OK")->text(), "Jawohl");
        // The trailing space in the file does not appear, so "Sprache : " followed by "Deutsch"
        // shows as "Sprache :Deutsch".
        QCOMPARE(label("L_Sel_Lang")->text(), "Sprache :Deutsch");
        QCOMPARE(label("L_Page_Lang")->text(), "Seite1 / 1");
        QCOMPARE(options->Language_In_Use, "Deutsch");
        QCOMPARE(Language_Name, "English"); // saved only by OK
        click(button("Btn_OK"));
        QCOMPARE(Language_Name, "Deutsch");
    }

    // Whichever way the window is left without OK, the language chosen in it is taken back, so
    // the windows speak the language that is saved.
    void leaving_without_ok_takes_the_language_back_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("Btn_Cancel") << "Btn_Cancel";
        QTest::newRow("close box") << "close box";
        QTest::newRow("Escape") << "Escape";
    }
    void leaving_without_ok_takes_the_language_back() {
        QFETCH(QString, way);
        put_lang("Deutsch.lng", "STR6 = Verbinden\nSTR40 = Jawohl");
        put_lang("English.lng", "STR6 = Connect\nSTR40 = OK");
        open();
        click(label("L_L1"));
        QCOMPARE(host->Btn_Connect->text(), "Verbinden");
        if (way == "Btn_Cancel")
            click(button("Btn_Cancel"));
        else if (way == "close box")
            options->close();
        else
            QTest::keyClick(options.get(), Qt::Key_Escape);
        QVERIFY(!options->isVisible());
        QCOMPARE(options->result(), int(QDialog::Rejected));
        QCOMPARE(Language_Name, "English");
        // The host's control is set back to English as well, not only the dialog.
        QCOMPARE(host->Btn_Connect->text(), "Connect");
        QCOMPARE(button("Btn_OK")->text(), "OK");
        open();
        QCOMPARE(options->Language_In_Use, "English");
        QCOMPARE(label("L_Sel_Lang")->text(), "Selected Language : English");
    }

    void answering_no_changes_nothing() {
        put_lang("Deutsch.lng", "STR40 = Jawohl");
        put_lang("English.lng", "STR40 = OK");
        open();
        // The table is copied so it can be compared after the question is refused.
        const QStringList table = Lang_Strings;
        seam->Answer_Yes = false;
        click(label("I_L1"));
        QCOMPARE(seam->Questions.size(), 1);
        QCOMPARE(options->Language_In_Use, "English");
        QCOMPARE(Lang_Strings, table);
        QCOMPARE(button("Btn_OK")->text(), "OK");
        QCOMPARE(host->Btn_Connect->text(), QString()); // never re-applied
    }

    void the_language_in_use_still_asks_and_reloads() {
        put_lang("Deutsch.lng", "STR40 = Jawohl");
        Language_Name = "Deutsch";
        open();
        // Changing the table after loading shows that clicking the same language still reloads its
        // file.
        Lang_Strings[leBtn_OK] = "changed since loading";
        click(label("L_L1"));
        QCOMPARE(seam->Questions, QStringList{"Do you want to change the Language from Deutsch to Deutsch?"});
        QCOMPARE(button("Btn_OK")->text(), "Jawohl");
    }

    void a_place_on_the_second_page() {
        for (const char* n : {"A1", "A2", "A3", "A4", "A5", "A6", "A7"})
            put_lang(QString::fromLatin1(n) + ".lng", "STR33 = P ");
        open();
        click(button("Btn_Next"));
        click(label("L_L1"));
        // Place 1 on page 2 is A7.
        QCOMPARE(seam->Questions, QStringList{"Do you want to change the Language from English to A7?"});
        QCOMPARE(options->Language_In_Use, "A7");
        // Choosing a language keeps the window on page 2.
        QCOMPARE(label("L_Page_Lang")->text(), "P2 / 2");
    }

    void a_vanished_file_gives_english() {
        put_lang("Deutsch.lng", "STR40 = Jawohl");
        // English.lng sets only STR41, which shows as the Cancel text.
        put_lang("English.lng", "STR41 = Abort");
        open();
        QVERIFY(QFile::remove(dir->filePath("Deutsch.lng")));
        click(label("L_L1"));
        QCOMPARE(options->Language_In_Use, "Deutsch");
        // With Deutsch.lng gone, the buttons show the English file and the default strings, while
        // the name in use stays Deutsch.
        QCOMPARE(button("Btn_OK")->text(), "OK");
        QCOMPARE(button("Btn_Cancel")->text(), "Abort");
        QCOMPARE(Language_Name, "English");
    }
};

QTEST_MAIN(TestSoftOptions)
#include "tst_soft_options.moc"
