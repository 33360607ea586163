// The main window with its options and About windows: the periodic update check and its link,
// where the link's row lies, the language chosen in the options window, and the window's buttons.

#include "app_fixture.h"

#include "http_test_server.h"
#include "path_wrap.h"
#include "settings_file.h"
#include "update_check.h"
#include "working_folders.h"

#include <QTextLayout>
#include <QWindow>

#include <map>

namespace {

// The lines a label of Width pixels wraps Text into, as it draws them.
QStringList wrapped_lines(const QString& Text, const QFont& Font, int Width) {
    QTextLayout Layout(Text, Font);
    QTextOption Option;
    Option.setWrapMode(QTextOption::WordWrap);
    Layout.setTextOption(Option);
    Layout.beginLayout();
    QStringList Lines;
    for (QTextLine Line = Layout.createLine(); Line.isValid(); Line = Layout.createLine()) {
        Line.setLineWidth(Width);
        Lines << Text.mid(Line.textStart(), Line.textLength());
    }
    Layout.endLayout();
    return Lines;
}

// Where each control of the window lies, in the window's coordinates.
std::map<QString, QRect> control_places(QWidget& Window) {
    std::map<QString, QRect> Places;
    for (QWidget* W : Window.findChildren<QWidget*>())
        if (!W->objectName().isEmpty() && W->objectName() != QStringLiteral("LL_Update") && W->isVisible())
            Places[W->objectName()] = QRect(W->mapTo(&Window, QPoint(0, 0)), W->size());
    return Places;
}

} // namespace

class TUpdate_Link : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { qunsetenv(Maker_Server_Variable); }

    void Each_Tick_Shows_Or_Hides_The_Link_And_Rearms_data() {
        QTest::addColumn<QByteArray>("Answer");
        QTest::addColumn<bool>("Shown");
        QTest::newRow("newer") << QByteArray("VER. 1.001") << true;
        QTest::newRow("not newer") << QByteArray("VER. 1.000") << false;
        QTest::newRow("never answers") << QByteArray() << false;
    }
    void Each_Tick_Shows_Or_Hides_The_Link_And_Rearms() {
        QFETCH(QByteArray, Answer);
        QFETCH(bool, Shown);
        THttp_Test_Server Server;
        QVERIFY(Server.Listening);
        if (Answer.isEmpty())
            Server.Mode = THttp_Test_Server::TMode::Silent;
        else
            Server.Reply("200 OK", Answer);
        use_update_server(Server.Base_Url());
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        FSoftOptions->Update_Check().Set_Timeout_Ms(500);
        Enable_Internet = 1;
        Enable_Update = 1;
        W.Set_Update_Timer();
        // the last state stays until a check says otherwise
        W.LL_Update->setVisible(!Shown);
        QCoreApplication::processEvents();
        const std::map<QString, QRect> Before = control_places(W);

        W.Timer_Update->setInterval(0); // the first tick, without its minute's wait
        QVERIFY(QTest::qWaitFor([&] { return W.Timer_Update->interval() == Update_Interval_Ms; }, 30'000));
        QVERIFY(W.Timer_Update->isActive());
        QCOMPARE(W.LL_Update->isVisible(), Shown);
        QCOMPARE(Server.Requests.size(), 1);
        if (Shown) {
            QVERIFY(W.LL_Update->text().contains(">" + entry(leLL_Update) + "</a>"));
            emit W.LL_Update->linkActivated(Download_Page_Url());
            QCOMPARE(F.Boxes.Links, std::vector<QUrl>{QUrl(Download_Page_Url())});
        }
        QVERIFY(F.Boxes.Boxes.empty()); // a check never shows a message
        // The link appearing or going moves nothing that a click might be aimed at.
        QCoreApplication::processEvents();
        QVERIFY(Before.size() > 20);
        QCOMPARE(control_places(W), Before);
    }

    // The link and the About window speak the language the options window has just taken.
    void The_Link_And_About_Follow_A_Language_Change() {
        TApp_Fixture F;
        F.Write_File(QStringLiteral("LANGUAGE/Deutsch.lng"),
                     "STR57 = Neue Version\nSTR148 = Info\nSTR149 = Software-Code:\n");
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        Show_Download_Link(*W.LL_Update, entry(leLL_Update));
        W.LL_Update->show();
        Language_Name = QStringLiteral("Deutsch");
        Load_Language(Language_Folders(), Language_Name);
        W.Change_Language();
        QCOMPARE(W.LL_Update->text(), "<a href=\"" + Download_Page_Url() + "\">Neue Version</a>");
        QCOMPARE(F.About->windowTitle(), QStringLiteral("Info"));
        QCOMPARE(F.About->findChild<QLabel*>(QStringLiteral("Label6"))->text(),
                 QStringLiteral("Software-Code:"));
    }

    // After the options window, the window, the settings file and the next start agree on the
    // language: OK keeps the one chosen, Cancel goes back to the one before.
    void The_Window_And_The_Settings_Agree_After_The_Options_data() {
        QTest::addColumn<QString>("Button");
        QTest::addColumn<QString>("Language");
        QTest::addColumn<QString>("Connect");
        QTest::newRow("OK") << "Btn_OK"
                            << "Deutsch"
                            << "Verbinden";
        QTest::newRow("Cancel") << "Btn_Cancel"
                                << "English"
                                << "Connect";
    }
    void The_Window_And_The_Settings_Agree_After_The_Options() {
        QFETCH(QString, Button);
        QFETCH(QString, Language);
        QFETCH(QString, Connect);
        TApp_Fixture F;
        F.Write_File(QStringLiteral("LANGUAGE/Deutsch.lng"), "STR6 = Verbinden\n");
        F.Write_File(QStringLiteral("LANGUAGE/English.lng"), "STR6 = Connect\n");
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        QCOMPARE(W.Btn_Connect->text(), QStringLiteral("Connect"));
        TWhen Choose([] { return FSoftOptions->isVisible(); },
                     [&] {
                         QTest::mouseClick(FSoftOptions->findChild<QLabel*>(QStringLiteral("L_L1")),
                                           Qt::LeftButton);
                         QTest::mouseClick(FSoftOptions->findChild<QPushButton*>(Button), Qt::LeftButton);
                     });
        W.Btn_Opz->click();
        QVERIFY(Choose.Done());
        QVERIFY(!FSoftOptions->isVisible());
        QCOMPARE(W.Btn_Connect->text(), Connect);

        F.Close_Window();
        Language_Name.clear();
        TSettings_File Saved;
        QString Error;
        QCOMPARE(Saved.Load(F.Path(QStringLiteral("Tessaro.xml")), Error), TSettings_File::TLoad::Read);
        QCOMPARE(Language_Name, Language);
        QCOMPARE(F.Open_Window().Btn_Connect->text(), Connect);
    }

    // At any width, a path in a status line breaks after one of its separators or not at all,
    // and it reads as it was written.
    void A_Path_In_A_Status_Line_Breaks_Only_After_A_Separator_data() {
        QTest::addColumn<QString>("Text");
        QTest::addColumn<QString>("Path");
        const QString Temp = QStringLiteral("/tmp/tmp.8tedXm4J1d/system/dev/ttyUSB1");
        QTest::newRow("held, in Italian")
            << QStringLiteral(
                   "minicom (processo 4321) occupa %1 con il file di blocco /run/lock/LCK..ttyUSB1.")
                   .arg(Temp)
            << Temp;
        const QString By_Id =
            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
        QTest::newRow("stable name, in brackets")
            << QStringLiteral("Porta (%1) non pronta").arg(By_Id) << By_Id;
        const QString Windows = QStringLiteral("C:\\Users\\m.rossi-admin\\AppData\\Tessaro.xml");
        QTest::newRow("Windows folder")
            << QStringLiteral("Impossibile salvare %1: accesso negato").arg(Windows) << Windows;
    }
    void A_Path_In_A_Status_Line_Breaks_Only_After_A_Separator() {
        QFETCH(QString, Text);
        QFETCH(QString, Path);
        const QString Shown = Keep_Paths_Whole(Text);
        QCOMPARE(QString(Shown).remove(QChar(Word_Joiner)), Text);
        QLabel Label;
        const qsizetype Path_At = Text.indexOf(Path);
        for (int Width = 60; Width <= 480; Width += 10) {
            const QStringList Lines = wrapped_lines(Shown, Label.font(), Width);
            qsizetype At = 0; // in Text
            for (qsizetype i = 0; i + 1 < Lines.size(); ++i) {
                At += QString(Lines[i]).remove(QChar(Word_Joiner)).size();
                if (At <= Path_At || At >= Path_At + Path.size()) continue;
                const QChar Before = Text[At - 1];
                QVERIFY2((Before == u'/' || Before == u'\\') && At - 1 != Path_At,
                         qPrintable(QStringLiteral("%1 px: %2").arg(Width).arg(Lines.join(u'|'))));
            }
        }
    }

    // The window's size is fixed: what the window manager is told offers it no maximize button.
    void The_Fixed_Window_Offers_No_Maximize() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W, 30'000));
        const QWindow* Shown = W.windowHandle();
        QVERIFY(!Shown->flags().testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(Shown->flags().testFlag(Qt::WindowCloseButtonHint));
        QCOMPARE(Shown->minimumSize(), W.size());
        QCOMPARE(Shown->maximumSize(), W.size());
    }
};

QTEST_MAIN(TUpdate_Link)
#include "tst_update_link.moc"
