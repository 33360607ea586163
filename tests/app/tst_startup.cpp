// Start-up, the settings file, the language and the close of the main window.

#include "app_fixture.h"
#include "button_pictures.h"

#include "file_size_limit.h"
#include "settings_file.h"
#include "test_platform.h"
#include "update_check.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextDocument>

#include <cerrno>
#include <cstring>
#include <optional>

// Every test slot builds its own TApp_Fixture, whose recorder takes the place of message boxes
// unless a test switches it off.
class TStartup : public QObject {
    Q_OBJECT

private slots:
    // With no settings file, the window makes its three folders, starts from defaults, shows no
    // box, and writes a complete settings file on close.
    void First_Start_In_An_Empty_Folder() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Open_Window();
        // The failure message is the folder's name, so a failure says which folder is missing.
        for (const char* Name : {"MASTER", "PROJECTS", "LANGUAGE"})
            QVERIFY2(QFileInfo(F.Path(QString::fromLatin1(Name))).isDir(), Name);
        QCOMPARE(W.windowTitle(), QStringLiteral("Velmora - Configurator SW40815 - M-Bus / RS232 "));
        QCOMPARE(W.L_SW_Code->text(), QStringLiteral("SW40815"));
        QCOMPARE(W.L_SW_Desc->text(), QStringLiteral("M-Bus / RS232 - Converter"));
        QCOMPARE(Language_Name, QStringLiteral("English"));
        QCOMPARE(Last_IPAddress, Default_IPAddress);
        QCOMPARE(Enable_Internet, 0);
        QCOMPARE(Enable_Update, 0);
        // With both flags at 0 the update timer stays off. The lookup-rules test shows that it
        // runs only when both flags are 1.
        QVERIFY(!W.Timer_Update->isActive());
        QCOMPARE(W.size(), QSize(499, 512));
        // Equal minimum and maximum sizes fix the window's size, and it has no minimise or
        // maximise buttons either.
        QCOMPARE(W.minimumSize(), W.maximumSize());
        QVERIFY(!(W.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!W.Connected());
        QVERIFY(F.Boxes.Boxes.empty());

        F.Close_Window();
        // The close writes every setting in a fixed order, with empty values as empty elements,
        // even though no file existed before.
        QCOMPARE(
            F.Read_File(QStringLiteral("Tessaro.xml")),
            QByteArray(
                "<Conf_Settings><lastproj><projectname></projectname></lastproj><lastipadd><ipaddress>") +
                Default_IPAddress.toUtf8() +
                QByteArray(
                    "</ipaddress></lastipadd><lastlang><language>English</language></lastlang>"
                    "<lastinternet><enable_internet>0</enable_internet><enable_update>0</enable_update>"
                    "</lastinternet><lastport><comport></comport></lastport></Conf_Settings>"));
    }

    // A plain file named MASTER where a folder is expected: the other two folders are still made,
    // MASTER stays a file, and no box is shown.
    void A_Plain_File_Called_Master_Does_Not_Stop_The_Start() {
        TApp_Fixture F;
        F.Write_File(QStringLiteral("MASTER"), "not a folder");
        TFTessaroFirmWare& W = F.Open_Window();
        QVERIFY(QFileInfo(F.Path(QStringLiteral("MASTER"))).isFile());
        QVERIFY(QFileInfo(F.Path(QStringLiteral("PROJECTS"))).isDir());
        QVERIFY(QFileInfo(F.Path(QStringLiteral("LANGUAGE"))).isDir());
        QCOMPARE(W.Btn_Connect->text(), QStringLiteral("Connect"));
        QVERIFY(F.Boxes.Boxes.empty());
    }

    // Each row is a settings file's text and the values the window must hold after loading it. An
    // element that is absent gives the default: Default_IPAddress, English, or 0.
    void Settings_Are_Read_By_The_Lookup_Rules_data() {
        QTest::addColumn<QByteArray>("File");
        QTest::addColumn<QString>("Project");
        QTest::addColumn<QString>("Address");
        QTest::addColumn<QString>("Language");
        QTest::addColumn<int>("Internet");
        QTest::addColumn<int>("Update");
        // D and E are the defaults expected wherever a row's file lacks the element.
        const QString D = Default_IPAddress;
        const QString E = QStringLiteral("English");
        QTest::newRow("both flags 1")
            << QByteArray(
                   "<Conf_Settings><lastproj><projectname>P1</projectname></lastproj><lastipadd><ipaddress>"
                   "10.0.0.7</ipaddress></lastipadd><lastinternet><enable_internet>1</enable_internet>"
                   "<enable_update>1</enable_update></lastinternet></Conf_Settings>")
            << "P1"
            << "10.0.0.7" << E << 1 << 1;
        // Only internet is on here; the timer starts only when both flags are 1.
        QTest::newRow("only one flag 1")
            << QByteArray("<Conf_Settings><lastinternet><enable_internet>1</enable_internet>"
                          "<enable_update>0</enable_update></lastinternet></Conf_Settings>")
            << "" << D << E << 1 << 0;
        // Only the text "1" turns a flag on; "true" reads as 0.
        QTest::newRow("true is not 1")
            << QByteArray("<Conf_Settings><lastinternet><enable_internet>1</enable_internet>"
                          "<enable_update>true</enable_update></lastinternet></Conf_Settings>")
            << "" << D << E << 1 << 0;
        QTest::newRow("no lastinternet")
            << QByteArray("<Conf_Settings><lastproj><projectname>X</projectname></lastproj></Conf_Settings>")
            << "X" << D << E << 0 << 0;
        // An ipaddress element that is present but empty gives an empty address, not the default.
        QTest::newRow("empty ipaddress stays empty")
            << QByteArray("<Conf_Settings><lastipadd><ipaddress></ipaddress></lastipadd></Conf_Settings>")
            << ""
            << "" << E << 0 << 0;
        // The root's name is not checked; the settings are found under a root of any name.
        QTest::newRow("foreign root name")
            << QByteArray("<Other><lastproj><projectname>R</projectname></lastproj></Other>") << "R" << D << E
            << 0 << 0;
        // With a comment ahead of the root, nothing is read: the same content without the comment
        // would give C and both flags at 1. Defaults are used, and no notice is shown.
        QTest::newRow("comment before the root")
            << QByteArray("<!-- mine --><Conf_Settings><lastproj><projectname>C</projectname></lastproj>"
                          "<lastinternet><enable_internet>1</enable_internet><enable_update>1</enable_update>"
                          "</lastinternet></Conf_Settings>")
            << "" << D << E << 0 << 0;
        // With two lastproj elements, only the first one's projectname is used, and the save keeps
        // a single lastproj.
        QTest::newRow("two lastproj, the first counts")
            << QByteArray("<Conf_Settings><lastproj><projectname>First</projectname></lastproj><lastproj>"
                          "<projectname>Second</projectname></lastproj></Conf_Settings>")
            << "First" << D << E << 0 << 0;
        // An XML declaration in front is accepted, unlike the comment.
        QTest::newRow("xml declaration in front")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Conf_Settings><lastproj><projectname>Dx"
                   "</projectname></lastproj></Conf_Settings>")
            << "Dx" << D << E << 0 << 0;
        // CDATA is read as text, giving "a<b". An element inside ipaddress makes that value
        // unreadable, so the default address is used.
        QTest::newRow("character data and a leaf with an element")
            << QByteArray("<Conf_Settings><lastproj><projectname><![CDATA[a<b]]></projectname></lastproj>"
                          "<lastipadd><ipaddress>1.2.3.4<x/></ipaddress></lastipadd></Conf_Settings>")
            << "a<b" << D << E << 0 << 0;
        QTest::newRow("text kept untrimmed, case kept")
            << QByteArray("<Conf_Settings><lastproj><projectname> Mixed Case </projectname></lastproj>"
                          "</Conf_Settings>")
            << " Mixed Case " << D << E << 0 << 0;
        // Whitespace between elements is ignored, but a projectname of two blanks is the value "
        // ". The entity &amp; becomes "&".
        QTest::newRow("blanks only are a value, entities are resolved")
            << QByteArray(
                   "<Conf_Settings>\n  <lastproj><projectname>  </projectname></lastproj>\n  <lastipadd>"
                   "<ipaddress>a&amp;b</ipaddress></lastipadd>\n</Conf_Settings>\n")
            << "  "
            << "a&b" << E << 0 << 0;
        // Text followed by CDATA makes two parts in one element. That value cannot be read, and
        // the project name stays empty.
        QTest::newRow("a leaf of two parts cannot be read")
            << QByteArray("<Conf_Settings><lastproj><projectname>a<![CDATA[b]]></projectname></lastproj>"
                          "</Conf_Settings>")
            << "" << D << E << 0 << 0;
    }
    void Settings_Are_Read_By_The_Lookup_Rules() {
        QFETCH(QByteArray, File);
        QFETCH(QString, Project);
        QFETCH(QString, Address);
        QFETCH(QString, Language);
        QFETCH(int, Internet);
        QFETCH(int, Update);
        TApp_Fixture F;
        F.Write_File(QStringLiteral("Tessaro.xml"), File);
        TFTessaroFirmWare& W = F.Open_Window();
        QCOMPARE(Last_Project, Project);
        QCOMPARE(Last_IPAddress, Address);
        QCOMPARE(Language_Name, Language);
        QCOMPARE(int(Enable_Internet), Internet);
        QCOMPARE(int(Enable_Update), Update);
        // The timer runs only when both flags are 1, and its interval is 60000 ms whether it runs
        // or not.
        QCOMPARE(W.Timer_Update->isActive(), Internet == 1 && Update == 1);
        QCOMPARE(W.Timer_Update->interval(), 60000);
        QVERIFY(F.Boxes.Boxes.empty());

        // The save rewrites the file whole in its own layout, and it reads back the same.
        F.Close_Window();
        const QByteArray Saved = F.Read_File(QStringLiteral("Tessaro.xml"));
        QVERIFY(Saved.startsWith("<Conf_Settings><lastproj><projectname>"));
        // A single lastproj even for the row that had two, so the save rebuilds the file rather
        // than patching it.
        QCOMPARE(Saved.count("<lastproj>"), 1);
        // A fresh loader reads the saved file back into the program's settings, which must equal
        // the row's values. This shows that save and load agree on every row.
        TSettings_File Again;
        QString Error;
        QCOMPARE(Again.Load(F.Path(QStringLiteral("Tessaro.xml")), Error), TSettings_File::TLoad::Read);
        QCOMPARE(Last_Project, Project);
        QCOMPARE(Last_IPAddress, Address);
        QCOMPARE(Language_Name, Language);
        QCOMPARE(int(Enable_Internet), Internet);
        QCOMPARE(int(Enable_Update), Update);
    }

    void An_Unparsable_File_Is_Kept_Aside_And_Defaults_Used() {
        TApp_Fixture F;
        // The closing tags are missing, so this text cannot be parsed.
        const QByteArray Broken("<Conf_Settings><lastproj><projectname>P</projectname>");
        // The name Tessaro.xml.bad is already taken, so the broken file must be kept under
        // Tessaro.xml.2.bad without overwriting the older one.
        F.Write_File(QStringLiteral("Tessaro.xml.bad"), "an older broken file");
        F.Write_File(QStringLiteral("Tessaro.xml"), Broken);
        // The notice is the string table's, in the language the window comes up in.
        F.Write_File(QStringLiteral("LANGUAGE/English.lng"), "STR76 = Kaputt: %1 (%2), kept %3\n");
        TFTessaroFirmWare& W = F.Open_Window();
        QCOMPARE(Last_Project, QString());
        QCOMPARE(Language_Name, QStringLiteral("English"));
        QCOMPARE(W.Btn_Connect->text(), QStringLiteral("Connect"));
        // Told over the window once it is on screen, not before.
        QVERIFY(F.Boxes.Boxes.empty());
        // Showing the window lets the notice appear. QTRY_COMPARE runs the event loop until the
        // box is recorded.
        W.show();
        QTRY_COMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Error);
        QVERIFY(F.Boxes.Boxes[0].Over_Shown_Window);
        const QRegularExpression Notice(
            QStringLiteral("^Kaputt: (.*Tessaro\\.xml) \\(.+\\), kept (.*Tessaro\\.xml\\.2\\.bad)$"));
        QVERIFY2(Notice.match(F.Boxes.Boxes[0].Text).hasMatch(), qPrintable(F.Boxes.Boxes[0].Text));
        QCOMPARE(F.Read_File(QStringLiteral("Tessaro.xml.2.bad")), Broken);
        QCOMPARE(F.Read_File(QStringLiteral("Tessaro.xml.bad")), QByteArray("an older broken file"));

        // The close writes a new Tessaro.xml and leaves the kept copy as it was; no second box
        // appears.
        F.Close_Window();
        QVERIFY(F.Read_File(QStringLiteral("Tessaro.xml")).startsWith("<Conf_Settings>"));
        QCOMPARE(F.Read_File(QStringLiteral("Tessaro.xml.2.bad")), Broken);
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
    }

    // No settings file may hold up the start or fill the memory: past a bound it is unreadable,
    // kept aside like a broken one, and the window starts with its defaults. So is one whose text
    // no save could write back.
    void Settings_Past_A_Bound_Or_Not_Unicode_Are_Kept_Aside_data() {
        QTest::addColumn<QByteArray>("File"); // empty: made by the row's name
        QTest::addColumn<QString>("Says");    // empty: the file is read
        // Head holds the project P, so a row that is read gives "P".
        const QByteArray Head = "<Conf_Settings><lastproj><projectname>P</projectname></lastproj>";
        const QByteArray Tail = "</Conf_Settings>";
        // Puts N empty attributes on the root; for example, attributes(2) gives <Conf_Settings
        // a0="" a1=""> before the rest.
        const auto attributes = [](int N) {
            QByteArray Text = "<Conf_Settings";
            for (int i = 0; i < N; ++i)
                Text += " a" + QByteArray::number(i) + "=\"\"";
            return Text + "><lastproj><projectname>P</projectname></lastproj></Conf_Settings>";
        };
        // Puts Levels-1 nested <a> elements beside lastproj, so with the root the depth is Levels.
        // For example, nested(3) adds <a><a></a></a>, which is the root plus two levels.
        const auto nested = [&](int Levels) {
            return Head + QByteArray("<a>").repeated(Levels - 1) + QByteArray("</a>").repeated(Levels - 1) +
                   Tail;
        };
        // The head holds four parts: three elements and a text.
        const auto parts = [&](int N) { return Head + QByteArray("<x/>").repeated(N - 4) + Tail; };
        // A DOCTYPE line before content that would otherwise be read.
        const QByteArray Doctype = "<!DOCTYPE Conf_Settings>" + Head + Tail;
        // UTF-16 (little-endian, as this machine) with a byte-order mark.
        const auto utf16 = [](const QString& Text) {
            // FF FE is the little-endian byte-order mark. The string's code units are then copied
            // as raw bytes, two per unit.
            return QByteArray("\xFF\xFE") +
                   QByteArray(reinterpret_cast<const char*>(Text.utf16()), Text.size() * 2);
        };
        // 0xDDDD falls in the low-surrogate range and has no high surrogate before it, so the text
        // is not valid Unicode.
        const QByteArray Lone_Half =
            utf16(QStringLiteral("<Conf_Settings><lastproj><projectname>") + QChar(0xDDDD) +
                  QStringLiteral("</projectname></lastproj></Conf_Settings>"));
        QTest::newRow("half a UTF-16 pair") << Lone_Half << "not valid Unicode";
        // The pipe and folder rows have no bytes; the test body makes them from the row's name.
        QTest::newRow("a pipe") << QByteArray() << "not a regular file";
        QTest::newRow("a folder") << QByteArray() << "not a regular file";
        // Max_Bytes spaces plus the head and tail exceed the bound by the length of the head and
        // tail.
        QTest::newRow("larger than 1 MiB")
            << Head + QByteArray(TSettings_File::Max_Bytes, ' ') + Tail << "larger than";
        QTest::newRow("nested one level too deep")
            << nested(TSettings_File::Max_Depth + 1) << "nested deeper";
        // Each bound is tried exactly at its limit, where the file is read, and one past it, where
        // it is kept aside.
        QTest::newRow("nested as deep as allowed") << nested(TSettings_File::Max_Depth) << "";
        QTest::newRow("one part too many") << parts(TSettings_File::Max_Nodes + 1) << "more than";
        QTest::newRow("as many parts as allowed") << parts(TSettings_File::Max_Nodes) << "";
        QTest::newRow("one attribute too many")
            << attributes(TSettings_File::Max_Attributes + 1) << "attributes";
        QTest::newRow("as many attributes as allowed") << attributes(TSettings_File::Max_Attributes) << "";
        QTest::newRow("document type declaration") << Doctype << "document type";
        // The same declaration in UTF-16 is refused too, so the check does not depend on the
        // file's encoding.
        QTest::newRow("document type declaration in UTF-16")
            << utf16(QString::fromLatin1(Doctype)) << "document type";
    }
    void Settings_Past_A_Bound_Or_Not_Unicode_Are_Kept_Aside() {
        QFETCH(QByteArray, File);
        QFETCH(QString, Says);
        const QString Row = QString::fromLatin1(QTest::currentDataTag());
        // Only the pipe row depends on the platform making named pipes.
        if (const char* Why = Row == QStringLiteral("a pipe") ? Missing(TTest_Need::Named_Pipe) : nullptr)
            QSKIP(Why);
        TApp_Fixture F;
        const QString Settings = F.Path(QStringLiteral("Tessaro.xml"));
        // The file's place is taken by a pipe or a folder; every other row writes its bytes there.
        if (Row == QStringLiteral("a pipe"))
            QVERIFY(Make_Named_Pipe(QFile::encodeName(Settings).toStdString()));
        else if (Row == QStringLiteral("a folder"))
            QVERIFY(QDir().mkdir(Settings));
        else
            F.Write_File(QStringLiteral("Tessaro.xml"), File);
        TFTessaroFirmWare& W = F.Open_Window();
        QCOMPARE(W.Btn_Connect->text(), QStringLiteral("Connect"));
        // A row at a bound is read normally: the project is P and no box appears.
        if (Says.isEmpty()) {
            QCOMPARE(Last_Project, QStringLiteral("P"));
            QVERIFY(F.Boxes.Boxes.empty());
            return;
        }
        // Past a bound, the defaults are used.
        QCOMPARE(Last_Project, QString());
        QCOMPARE(Last_IPAddress, Default_IPAddress);
        W.show(); // the notice waits for the window
        QTRY_COMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QVERIFY2(F.Boxes.Boxes[0].Text.contains(Says), qPrintable(F.Boxes.Boxes[0].Text));
        // Kept aside as it was, so the next save writes a file of its own in its place.
        const QFileInfo Bad(F.Path(QStringLiteral("Tessaro.xml.bad")));
        QVERIFY(Bad.exists());
        // No Tessaro.xml.bad existed before, so the plain name is used. A folder is moved aside as
        // a folder.
        QCOMPARE(Bad.isDir(), Row == QStringLiteral("a folder"));
        // A written row is kept byte for byte.
        if (!File.isEmpty()) QCOMPARE(F.Read_File(QStringLiteral("Tessaro.xml.bad")), File);
        F.Close_Window();
        QVERIFY(F.Read_File(QStringLiteral("Tessaro.xml")).startsWith("<Conf_Settings>"));
    }

    // An unknown language falls back to English, takes its texts from English.lng, and is saved as
    // English.
    void A_Missing_Language_Falls_Back_And_Is_Saved_As_English() {
        TApp_Fixture F;
        F.Write_File(QStringLiteral("Tessaro.xml"),
                     "<Conf_Settings><lastlang><language>Klingon</language></lastlang></Conf_Settings>");
        // STR6 is the Connect caption, as the next checks show.
        F.Write_File(QStringLiteral("LANGUAGE/English.lng"), "STR6 = Link up\n");
        TFTessaroFirmWare& W = F.Open_Window();
        QCOMPARE(Language_Name, QStringLiteral("English"));
        QCOMPARE(W.Btn_Connect->text(), QStringLiteral("Link up"));
        F.Close_Window();
        QVERIFY(F.Read_File(QStringLiteral("Tessaro.xml")).contains("<language>English</language>"));
    }

    void The_Language_Reaches_Every_Control_Of_Its_Table() {
        TApp_Fixture F;
        QByteArray Lines;
        // Each entry gets the text "T" and its number, for example "STR6 = T6", so every control's
        // text shows which entry reached it.
        for (const TLang_Target& Target : Main_Lang_Targets)
            Lines +=
                "STR" + QByteArray::number(Target.Entry) + " = T" + QByteArray::number(Target.Entry) + "\n";
        F.Write_File(QStringLiteral("LANGUAGE/Test.lng"), Lines);
        F.Write_File(QStringLiteral("Tessaro.xml"),
                     "<Conf_Settings><lastlang><language>Test</language></lastlang></Conf_Settings>");
        TFTessaroFirmWare& W = F.Open_Window();
        for (const TLang_Target& Target : Main_Lang_Targets) {
            // Controls are found by object name, and a missing one fails with that name.
            QWidget* Control = W.findChild<QWidget*>(QString::fromLatin1(Target.Control));
            QVERIFY2(Control, Target.Control);
            const QString Expected = QStringLiteral("T%1").arg(Target.Entry);
            // The tooltip is the default text to check. A hint target must also set the accessible
            // name to the same text.
            QString Shown = Control->toolTip();
            if (Target.Property == lpHint) QCOMPARE(Control->accessibleName(), Expected);
            if (Target.Property == lpName) Shown = Control->accessibleName();
            if (Target.Property == lpRole) Shown = Control->accessibleDescription();
            // The caption is read according to the widget's kind. Any other kind keeps the
            // tooltip, and the comparison then fails.
            if (Target.Property == lpCaption) {
                if (auto* Label = qobject_cast<QLabel*>(Control))
                    Shown = Label->text();
                else if (auto* Button = qobject_cast<QAbstractButton*>(Control))
                    Shown = Button->text();
                else if (auto* Group = qobject_cast<QGroupBox*>(Control))
                    Shown = Group->title();
            }
            QCOMPARE(Shown, Expected);
        }
        // Picture buttons without a caption show their hint only.
        QCOMPARE(W.Btn_RefreshCOM->text(), QString());
        // The Info button's picture is 48 pixels and Connect's is 24, and Connect has a picture.
        QCOMPARE(W.Btn_Info->iconSize(), QSize(48, 48));
        QCOMPARE(W.Btn_Connect->iconSize(), QSize(24, 24));
        QVERIFY(!W.Btn_Connect->icon().isNull());

        // A status on show is told again in the new language, not left in the old one.
        W.Btn_Disconnect->click();
        Lang_Strings[leBtn_Connect] = QStringLiteral("switched");
        Lang_Strings[leCon_Disconnected] = QStringLiteral("gone");
        W.Change_Language();
        QCOMPARE(W.Btn_Connect->text(), QStringLiteral("switched"));
        QCOMPARE(W.L_Con_Res->text(), QStringLiteral("gone"));
    }

    // Markup in a language file, or in the name of one, is text: every label of both windows
    // shows it as written, so tables nested in it cost nothing to lay out. Only a link the program
    // puts together itself is rich text, with the language's words escaped in it.
    void Language_Texts_Are_Shown_As_Written() {
        // Twelve table openings that are never closed, then x. Laid out as rich text, these would
        // be nested tables.
        const QString Bold = QStringLiteral("<b>x</b>");
        const QString Tables = QStringLiteral("<table><tr><td>").repeated(12) + QLatin1Char('x');
        // A language named like markup, where a file may be named so; elsewhere its name is plain.
        const QString Language =
            Missing(TTest_Need::Markup_File_Names) ? QStringLiteral("Rich") : QStringLiteral("<b>Rich");
        TApp_Fixture F;
        QByteArray Lines;
        // Every entry of the table gets text: even entries get Bold and odd entries get Tables.
        for (std::int32_t Entry = 0; Entry < Lang_Entry_Count; ++Entry)
            Lines += "STR" + QByteArray::number(Entry) + " = " + (Entry % 2 ? Tables : Bold).toUtf8() + "\n";
        F.Write_File(QStringLiteral("LANGUAGE/") + Language + QStringLiteral(".lng"), Lines);
        // The name is escaped in the XML, because a bare "<" would break the settings file.
        F.Write_File(QStringLiteral("Tessaro.xml"), "<Conf_Settings><lastlang><language>" +
                                                        Language.toHtmlEscaped().toUtf8() +
                                                        "</language></lastlang></Conf_Settings>");
        TFTessaroFirmWare& W = F.Open_Window();
        QCOMPARE(Language_Name, Language);
        // The download link is the one text the program builds itself as rich text.
        Show_Download_Link(*W.LL_Update, entry(leLL_Update));
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W));
        F.Options->show();
        QVERIFY(QTest::qWaitForWindowExposed(F.Options.get()));

        // Renders the text as rich or plain and checks that the visible words are a language text
        // exactly as written or contain the language name. Bold rendered as rich would read "x"
        // and fail.
        const auto Reads_As_Written = [&](const QString& Text, bool Rich) {
            QTextDocument Shown;
            Rich ? Shown.setHtml(Text) : Shown.setPlainText(Text);
            const QString Words = Shown.toPlainText();
            return Words == Bold || Words == Tables || Words.contains(Language);
        };
        int Labels = 0;
        for (QWidget* Window : {static_cast<QWidget*>(&W), static_cast<QWidget*>(F.Options.get())}) {
            for (QWidget* Widget : Window->findChildren<QWidget*>()) {
                const QByteArray Name = Widget->objectName().toUtf8();
                if (auto* Label = qobject_cast<QLabel*>(Widget)) {
                    ++Labels;
                    // Plain labels pass outright; rich labels pass only if their rendered words
                    // read as written.
                    QVERIFY2(Label->textFormat() == Qt::PlainText || (Label->textFormat() == Qt::RichText &&
                                                                      Reads_As_Written(Label->text(), true)),
                             Name);
                }
                const QString Tip = Widget->toolTip();
                // A tooltip counts as rich when Qt::mightBeRichText says so, which is how Qt
                // decides for tooltips.
                if (!Tip.isEmpty()) QVERIFY2(Reads_As_Written(Tip, Qt::mightBeRichText(Tip)), Name);
            }
        }
        // More than 30 labels, so the loop did check the windows' labels.
        QVERIFY(Labels > 30);
        // The options window's L_L1 shows the language name literally, markup included.
        QCOMPARE(F.Options->findChild<QLabel*>(QStringLiteral("L_L1"))->text(), Language);
    }

    // The user is told, with the file and the system's reason, the file keeps what it held, and
    // the window closes.
    void Settings_That_Cannot_Be_Written_Are_Reported_And_Close_Still_Closes_data() {
        QTest::addColumn<bool>("Disk_Full");
        QTest::newRow("a folder in the file's place") << false;
        QTest::newRow("a full disk") << true;
    }
    void Settings_That_Cannot_Be_Written_Are_Reported_And_Close_Still_Closes() {
        QFETCH(bool, Disk_Full);
        // The full-disk row needs a file size limit from the platform.
        if (const char* Why = Disk_Full ? Missing(TTest_Need::File_Size_Limit) : nullptr) QSKIP(Why);
        TApp_Fixture F;
        // Entry 122 carries the path and the system's reason, which the expression below takes
        // apart.
        F.Write_File(QStringLiteral("LANGUAGE/English.lng"), "STR122 = Not saved: %1 (%2)\n");
        const QString Settings = F.Path(QStringLiteral("Tessaro.xml"));
        const QByteArray Before(
            "<Conf_Settings><lastproj><projectname>P</projectname></lastproj></Conf_Settings>");
        // Only the full-disk row has an existing file, so the test can show it is left unchanged.
        // The other row puts a folder in the file's place after the window opens.
        if (Disk_Full) F.Write_File(QStringLiteral("Tessaro.xml"), Before);
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        // A changed setting, so the close has something new to write.
        Last_Project = QStringLiteral("changed");
        if (!Disk_Full) QVERIFY(QDir().mkdir(Settings));
        {
            // The limit applies only in the full-disk row. The braces end it right after the
            // close, before the file is read back.
            std::optional<TFile_Size_Limit> Full;
            if (Disk_Full) Full.emplace(0);
            W.Btn_Close->click();
        }
        // The window closes even though the save failed.
        QVERIFY(!W.isVisible());
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Error);
        const QRegularExpressionMatch Notice =
            QRegularExpression(QStringLiteral("^Not saved: (.+) \\((.+)\\)$")).match(F.Boxes.Boxes[0].Text);
        QVERIFY2(Notice.hasMatch(), qPrintable(F.Boxes.Boxes[0].Text));
        QCOMPARE(Notice.captured(1), QDir::toNativeSeparators(Settings));
        if (Disk_Full) {
            // The reason is strerror(EFBIG), the error from writing past the file size limit.
            QCOMPARE(Notice.captured(2), QString::fromLocal8Bit(std::strerror(EFBIG)));
            QCOMPARE(F.Read_File(QStringLiteral("Tessaro.xml")), Before);
        } else {
            QVERIFY(QFileInfo(Settings).isDir());
            // Removes the folder that stood in the file's place.
            QVERIFY(QDir().rmdir(Settings));
        }
        F.Boxes.Boxes.clear();
    }

    void Options_Ok_Saves_And_Sets_The_Timer_Cancel_Does_Neither_data() {
        QTest::addColumn<bool>("Ok");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    void Options_Ok_Saves_And_Sets_The_Timer_Cancel_Does_Neither() {
        QFETCH(bool, Ok);
        TApp_Fixture F;
        // Close acts once the options window shows; Done() confirms that it ran.
        TFTessaroFirmWare& W = F.Open_Window();
        // The user ticks both options in the window, then closes it.
        TWhen Close([&] { return FSoftOptions->isVisible(); },
                    [&] {
                        Enable_Internet = 1;
                        Enable_Update = 1;
                        // OK or Cancel closes the window after both flags were set in the
                        // program's settings.
                        Ok ? FSoftOptions->accept() : FSoftOptions->reject();
                    });
        W.Btn_Opz->click();
        QVERIFY(Close.Done());
        // Cancel writes no file and starts no timer, even though the flags were changed; OK does
        // both.
        QCOMPARE(QFileInfo::exists(F.Path(QStringLiteral("Tessaro.xml"))), Ok);
        QCOMPARE(W.Timer_Update->isActive(), Ok);
        if (Ok)
            QVERIFY(F.Read_File(QStringLiteral("Tessaro.xml")).contains("<enable_update>1</enable_update>"));
    }

    // The default boxes, not the recorder: titled and centred on their window, with Qt's own
    // buttons in the interface language.
    void Message_Boxes_Look_Like_The_Programs_data() {
        QTest::addColumn<QString>("Language");
        QTest::addColumn<QString>("Yes");
        QTest::addColumn<QString>("No");
        QTest::newRow("English") << "English"
                                 << "&Yes"
                                 << "&No";
        QTest::newRow("Deutsch") << "Deutsch"
                                 << "&Ja"
                                 << "&Nein";
        QTest::newRow("Français") << QString::fromUtf8("Français") << "&Oui"
                                  << "&Non";
    }
    void Message_Boxes_Look_Like_The_Programs() {
        QFETCH(QString, Language);
        QFETCH(QString, Yes);
        QFETCH(QString, No);
        // The non-English rows need Qt's own translations for the button texts.
        if (const char* Why =
                Language != QStringLiteral("English") ? Missing(TTest_Need::Qt_Translations) : nullptr)
            QSKIP(Why);
        TApp_Fixture F;
        F.Write_File(QStringLiteral("LANGUAGE/") + Language + QStringLiteral(".lng"), "STR6 = x\n");
        F.Write_File(QStringLiteral("Tessaro.xml"), "<Conf_Settings><lastlang><language>" +
                                                        Language.toUtf8() +
                                                        "</language></lastlang></Conf_Settings>");
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W));
        // Switches to the real message boxes. The recorder is restored right after the question
        // and before any check, because a failed check leaves the test at once.
        Set_Ui_Seam(nullptr);
        QString Title;
        QStringList Buttons;
        QPoint Offset;
        Qt::TextFormat Format = Qt::AutoText;
        // Once the box is the active modal widget, this records its title, text format, button
        // texts and the offset of its centre from the window's centre, then answers No.
        TWhen Answer(
            [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
            [&] {
                auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                Title = Box->windowTitle();
                Format = Box->textFormat();
                Buttons = {Box->button(QMessageBox::Yes)->text(), Box->button(QMessageBox::No)->text()};
                Offset = Box->geometry().center() - W.geometry().center();
                Box->button(QMessageBox::No)->click();
            });
        // The question contains markup; a PlainText format shows that it is displayed as written.
        const bool Said_Yes = Ui_Seam().Ask_Yes_No(&W, QStringLiteral("<b>Stop?</b>"));
        Set_Ui_Seam(&F.Boxes);
        QVERIFY(Answer.Done());
        QVERIFY(!Said_Yes);
        QCOMPARE(Title, W.windowTitle());
        QCOMPARE(Buttons, (QStringList{Yes, No}));
        QCOMPARE(Format, Qt::PlainText);
        // The centres may differ by at most 2 pixels in x and y together.
        QVERIFY2(Offset.manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(Offset.x()).arg(Offset.y())));
    }

    // Each button is reached with Tab and pressed with Space or Enter. Connected, since the
    // converter's commands are disabled until then; Disconnect comes after them.
    void Every_Button_Works_From_The_Keyboard() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        QVERIFY(W.Connected());
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W));
        QApplication::setActiveWindow(&W);
        const QList<QPushButton*> Buttons = {W.Btn_Info,       W.Btn_Opz,        W.Btn_RefreshCOM,
                                             W.Btn_Connect,    W.Btn_WriteData,  W.Btn_ReadData,
                                             W.Btn_UpdateFirm, W.Btn_Disconnect, W.Btn_Close};
        QSet<QWidget*> Reached;
        // Starts at Info and presses Tab 40 times, more than the window's buttons, so the focus
        // chain goes all the way round and every focused widget is collected.
        W.Btn_Info->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 40; ++i) {
            Reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QPushButton* Button : Buttons)
            QVERIFY2(Reached.contains(Button), qPrintable(Button->objectName()));
        // The About and options windows open modally; they are closed as soon as they show.
        TWhen Close_Dialogs([] { return QApplication::activeModalWidget() != nullptr; },
                            [] { QApplication::activeModalWidget()->close(); });
        for (QPushButton* Button : Buttons) {
            for (Qt::Key Key : {Qt::Key_Space, Qt::Key_Return}) {
                // Close is pressed once, with Return. It is last in the list because it hides the
                // window.
                if (Button == W.Btn_Close && Key == Qt::Key_Space) continue; // once is enough
                QSignalSpy Clicked(Button, &QAbstractButton::clicked);
                // Rearm lets the dialog closer act again for this press.
                Close_Dialogs.Rearm();
                Button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(Button, Key);
                // Each key press gives exactly one click.
                QVERIFY2(Clicked.count() == 1, qPrintable(Button->objectName()));
            }
        }
        QVERIFY(!W.isVisible()); // the close button, last
    }

    // Each button shows its picture drawn for its size and for twice that (high-density screens),
    // not scaled from another size and not blank.
    void Every_Button_Has_Its_Picture_At_Both_Scales() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Open_Window();
        // The three large buttons use 48 pixels; the others use 24.
        const std::pair<QPushButton*, int> Buttons[] = {
            {W.Btn_Info, 48},       {W.Btn_Opz, 48},      {W.Btn_Close, 48},
            {W.Btn_RefreshCOM, 24}, {W.Btn_Connect, 24},  {W.Btn_Disconnect, 24},
            {W.Btn_WriteData, 24},  {W.Btn_ReadData, 24}, {W.Btn_UpdateFirm, 24}};
        for (const auto& [Button, Size] : Buttons) {
            const QByteArray Name = Button->objectName().toLatin1();
            QVERIFY2(Button->iconSize() == QSize(Size, Size), Name);
            const QIcon Icon = Button->icon();
            for (int Scale : {1, 2}) {
                const QSize Pixels(Size * Scale, Size * Scale);
                // The icon must hold a picture of exactly these pixels, not scale one from another
                // size.
                QVERIFY2(Icon.availableSizes().contains(Pixels), Name);
                // Asking for the logical size at a given scale gives a pixmap of Size × Scale
                // device pixels, for example 48 pixels for a 24-pixel button at scale 2.
                const QImage Picture = Icon.pixmap(QSize(Size, Size), Scale).toImage();
                QVERIFY2(Picture.size() == Pixels, Name);
                // Drawn: some pixels are covered, and not all alike.
                bool Covered = false;
                bool Varied = false;
                for (int y = 0; y < Picture.height(); ++y)
                    for (int x = 0; x < Picture.width(); ++x) {
                        // Covered means any pixel is not fully transparent; Varied means any pixel
                        // differs from the top-left one.
                        Covered = Covered || qAlpha(Picture.pixel(x, y)) > 0;
                        Varied = Varied || Picture.pixel(x, y) != Picture.pixel(0, 0);
                    }
                QVERIFY2(Covered && Varied, Name);
            }
        }
        // An unknown picture name gives a null icon.
        QVERIFY(Button_Picture(QStringLiteral("no-such-picture"), 24).isNull());
    }

    void Information_Opens_The_About_Window_Modally() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Open_Window();
        // The About window must be visible and modal. Accepting it lets the click return.
        TWhen Close([&] { return FAbout->isVisible() && FAbout->isModal(); }, [&] { FAbout->accept(); });
        W.Btn_Info->click();
        QVERIFY(Close.Done());
    }
};

QTEST_MAIN(TStartup)
#include "tst_startup.moc"
