// The main window with its options and About windows: the periodic update check and its link,
// where the link's row lies, the language chosen in the options window, and the window's buttons.

#include "app_fixture.h"

#include "http_test_server.h"
#include "settings_file.h"
#include "update_check.h"
#include "working_folders.h"

#include <QWindow>

#include <map>

namespace {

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
        QCOMPARE(F.About->findChild<QLabel*>(QStringLiteral("Label6"))->text(), QStringLiteral("Software-Code:"));
    }

    // After the options window, the window, the settings file and the next start agree on the
    // language: OK keeps the one chosen, Cancel goes back to the one before.
    void The_Window_And_The_Settings_Agree_After_The_Options_data() {
        QTest::addColumn<QString>("Button");
        QTest::addColumn<QString>("Language");
        QTest::addColumn<QString>("Connect");
        QTest::newRow("OK") << "Btn_OK" << "Deutsch" << "Verbinden";
        QTest::newRow("Cancel") << "Btn_Cancel" << "English" << "Connect";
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
                         QTest::mouseClick(FSoftOptions->findChild<QLabel*>(QStringLiteral("L_L1")), Qt::LeftButton);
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

    // The window's size is fixed: it offers minimize and close, but no maximize.
    void The_Fixed_Window_Has_No_Maximize_Button() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W, 30'000));
        QCOMPARE(W.minimumSize(), W.maximumSize());
        for (const Qt::WindowFlags Flags : {W.windowFlags(), W.windowHandle()->flags()}) {
            QVERIFY(!Flags.testFlag(Qt::WindowMaximizeButtonHint));
            QVERIFY(Flags.testFlag(Qt::WindowMinimizeButtonHint));
            QVERIFY(Flags.testFlag(Qt::WindowCloseButtonHint));
            QVERIFY(Flags.testFlag(Qt::WindowTitleHint));
        }
    }
};

QTEST_MAIN(TUpdate_Link)
#include "tst_update_link.moc"
