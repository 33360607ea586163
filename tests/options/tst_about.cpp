/*
 * Checks the About window against the shipped language files and a recording UI seam. One
 * data-driven test loads each shipped language into an open window and compares every label with
 * the string table; it also checks the fixed texts, the logo, the window size and that the colon
 * labels line up by their drawn right edge. Another test clicks the address or the logo and reads
 * the opened address from the seam instead of launching a browser. A last test confirms that OK
 * closes the dialog as accepted.
 */
#include "options_test_util.h"

#include "UAbout.h"
#include "working_folders.h"

#include <QLabel>

class TestAbout : public QObject {
    Q_OBJECT

    QString text(TFAbout& About, const char* Name) {
        // A missing label gives the text "(no Name)" rather than a null dereference, so the failed
        // comparison names the absent control.
        auto* l = About.findChild<QLabel*>(QString::fromLatin1(Name));
        return l ? l->text() : QStringLiteral("(no %1)").arg(Name);
    }

    // Where the last character of a label's text ends, as drawn.
    static int text_end(const QLabel& Label) {
        const QRect r = Label.contentsRect();
        // Right-aligned text ends at the contents rectangle's right edge; otherwise it ends at the
        // left edge plus the text's advance width. For example, left-aligned text 70 pixels wide
        // in a label at x = 10 with contents left 0 ends at 80, in the parent's coordinates.
        const int right = Label.alignment() & Qt::AlignRight
                              ? r.right() + 1
                              : r.left() + Label.fontMetrics().horizontalAdvance(Label.text());
        return Label.x() + right;
    }

private slots:
    void texts_in_every_language_data() {
        QTest::addColumn<QString>("language");
        for (const char* name : {"English", "Deutsch", "Español", "Français", "Italiano"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void texts_in_every_language() {
        QFETCH(QString, language);
        // Starting from the shipped folder means the first comparison sees the English default
        // strings before any language is loaded.
        reset_program_state(SW_DIST_LANGUAGE_DIR);
        TFAbout about;
        about.show();
        QCOMPARE(text(about, "Label6"), "Software Code:");
        // The window follows a change of language while it exists.
        Language_Name = language;
        // Loading only fills the string table; the open window shows the new texts only after
        // Set_Lang is called.
        Load_Language(Language_Folders(), Language_Name);
        QCOMPARE(Lang_Name, language);
        about.Set_Lang();
        QCOMPARE(about.windowTitle(), Lang_Strings[leAbout_Title]);
        QCOMPARE(text(about, "Label6"), Lang_Strings[leAbout_Software_Code]);
        QCOMPARE(text(about, "Label3"), Lang_Strings[leAbout_Version]);
        QCOMPARE(text(about, "Label8"), Lang_Strings[leAbout_Document_Code]);
        QCOMPARE(about.findChild<QPushButton*>("LbButton1")->text(), Lang_Strings[leBtn_OK]);
        // names and codes are the same in every language
        QCOMPARE(text(about, "Label2"), "M-Bus / RS232 - Converter");
        QCOMPARE(text(about, "Label9"), "SW40815");
        QCOMPARE(text(about, "Label10"), "1.000");
        QCOMPARE(text(about, "Label12"), "MN40815");
        QVERIFY(!about.findChild<QLabel*>("Image2")->pixmap().isNull());
        // The size is fixed, so a longer translation must fit the same space.
        QCOMPARE(about.size(), QSize(406, 148));

        // The colons stand one under the other, each name whole, and each code after them.
        QCoreApplication::processEvents();
        const int colons = text_end(*about.findChild<QLabel*>("Label6"));
        for (const auto& [name, code] : {std::pair{"Label6", "Label9"}, std::pair{"Label3", "Label10"},
                                         std::pair{"Label8", "Label12"}}) {
            auto* l = about.findChild<QLabel*>(name);
            QVERIFY2(l->text().endsWith(u':'), name);
            QCOMPARE(text_end(*l), colons);
            // The label is at least as wide as its text, so no name is cut off.
            QVERIFY2(l->contentsRect().width() >= l->fontMetrics().horizontalAdvance(l->text()), name);
            QVERIFY2(about.findChild<QLabel*>(code)->x() >= colons, code);
        }
    }

    void logo_and_address_open_the_home_page_data() {
        QTest::addColumn<QByteArray>("clicked");
        QTest::newRow("address") << QByteArray("Label4");
        QTest::newRow("logo") << QByteArray("Image2");
    }
    void logo_and_address_open_the_home_page() {
        QFETCH(QByteArray, clicked);
        // The variable is set before the window is built because Label4 shows its host and port.
        qputenv(Maker_Server_Variable, "http://127.0.0.1:9");
        TRecording_Ui_Seam seam;
        TFAbout about;
        about.show();
        QCOMPARE(text(about, "Label4"), "127.0.0.1:9");
        QTest::mouseClick(about.findChild<QLabel*>(clicked), Qt::LeftButton);
        // The address joins the server variable, the home page path and the software code as the
        // query.
        QCOMPARE(seam.Opened, QList<QUrl>{QUrl("http://127.0.0.1:9/HOME/default.asp?frompg=SW40815")});
        qunsetenv(Maker_Server_Variable);
    }

    void ok_closes_with_ok() {
        TFAbout about;
        about.show();
        QTest::mouseClick(about.findChild<QPushButton*>("LbButton1"), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
