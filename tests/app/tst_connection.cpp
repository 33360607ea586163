// The port list, Connect and Disconnect.

#include "app_fixture.h"
#include "comm_int.h"
#include "fault_plan.h"
#include "holding_program.h"
#include "port_fault.h"
#include "test_platform.h"
#include "working_folders.h"

#include <QApplication>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>

namespace {

// A port refused as a user without the right to open the path meets it.
class TRefused_Comm final : public TComm {
protected:
    // Every open through this port fails in CreateHandle with EACCES, before the path is ever
    // examined. Swapped in through Make_Port, it shows whether a refused open of a non-serial path
    // is still reported as "not a serial device" rather than as a permission problem.
    void CreateHandle() override { RaiseCommError("Error accessing specified device", EACCES); }
};

// The command buttons, which stay disabled while the Connect asks the converter.
QList<bool> command_buttons_enabled(const TFTessaroFirmWare& W) {
    // The order is Connect, Read, Write, Update. The tests compare this list with QList<bool>(4,
    // …), or with {true, false, false, false}, which means only Connect can be pressed.
    return {W.Btn_Connect->isEnabled(), W.Btn_ReadData->isEnabled(), W.Btn_WriteData->isEnabled(),
            W.Btn_UpdateFirm->isEnabled()};
}

} // namespace

// Each private slot is a separate Qt test case. A slot with the suffix _data supplies the rows
// that QFETCH reads in the slot of the same name, so that slot runs once per row.
class TConnection : public QObject {
    Q_OBJECT

private slots:
    // Each row of the port combo holds the port name as its data and the resolved device path as
    // its tooltip, so COM9 must carry the simulator's slave path.
    void Ports_Are_Listed_With_Their_Device_Paths() {
        TApp_Fixture F;
        TSimConverter& Sim = F.Start_Sim();
        TFTessaroFirmWare& W = F.Open_Window();
        const int Index = W.CB_ComPort->findData(QStringLiteral("COM9"));
        QVERIFY(Index >= 0);
        const QString Device = QString::fromStdString(Sim.Slave_Path());
        QCOMPARE(W.CB_ComPort->itemData(Index, Qt::ToolTipRole).toString(), Device);
        // With no port remembered in the settings, the combo starts on the first entry rather than
        // on the simulator's COM9.
        QCOMPARE(W.CB_ComPort->currentIndex(), 0);
        // EnumPorts is expected to report COM9 by its bare number "9".
        QVERIFY(W.EnumPorts().contains(QStringLiteral("9")));

        // Held by our own worker, the port is still listed; a refresh keeps it selected and leaves
        // the connection alone.
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY(W.Connected());
        W.Btn_RefreshCOM->click();
        QCOMPARE(W.Selected_Port(), QStringLiteral("COM9"));
        QVERIFY(W.Connected());
        // The worker's Com_Port holds the device path that COM9 resolved to, not the COM9 name.
        QCOMPARE(QString::fromStdString(W.Worker()->Com_Port.Get()), Device);
    }

    // A connected fixture window must show the answered text with an empty tooltip and a worker
    // whose result is 1. The fixture must have recorded no message box, so success is reported
    // only in the label.
    void Connect_Reports_As_Soon_As_The_Port_Is_Open() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        QVERIFY(W.Connected());
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Answered));
        QVERIFY(tip_of(W.L_Con_Res).isEmpty());
        QVERIFY(W.Worker() != nullptr);
        QCOMPARE(W.Worker()->res_connessione(), 1);
        QVERIFY(F.Boxes.Boxes.empty());
    }

    // Path_In_Tip is a name under the fixture folder, and an empty value means no path is
    // expected. The row with no port empties the combo instead of choosing a port.
    void A_Failed_Connect_Says_Why_In_Its_Tooltip_data() {
        QTest::addColumn<QString>("Port");
        QTest::addColumn<QString>("Path_In_Tip");
        QTest::addColumn<QString>("Reason_In_Tip");
        QTest::newRow("not a serial device") << QStringLiteral("COM3") << QStringLiteral("plain-file")
                                             << QStringLiteral("not a serial device");
        QTest::newRow("no port at all") << QString() << QString() << QStringLiteral("no port selected");
    }
    void A_Failed_Connect_Says_Why_In_Its_Tooltip() {
        QFETCH(QString, Port);
        QFETCH(QString, Path_In_Tip);
        QFETCH(QString, Reason_In_Tip);
        // Only rows that name a port need the ports folder; with an empty Port, Why stays null and
        // the case runs everywhere.
        if (const char* Why = Port.isEmpty() ? nullptr : Missing(TTest_Need::Ports_Folder)) QSKIP(Why);
        TApp_Fixture F;
        // The folder and the plain file are made for both rows, so the two setups differ only in
        // the link.
        QDir().mkpath(F.Path(QStringLiteral("PORTS")));
        F.Write_File(QStringLiteral("plain-file"), "x");
        // Only where it is chosen: a port that is no serial device is a problem the doctor names.
        if (!Port.isEmpty())
            QFile::link(F.Path(QStringLiteral("plain-file")), F.Path(QStringLiteral("PORTS/COM3")));
        TFTessaroFirmWare& W = F.Open_Window();
        // An emptied combo leaves Connect with nothing selected, which is its own failure cause.
        if (Port.isEmpty())
            W.CB_ComPort->clear();
        else
            F.Select_Port(Port);
        W.Btn_Connect->click();
        QVERIFY(!W.Connected());
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Error));
        // More than ten characters rules out an empty or token tooltip before its contents are
        // checked.
        QVERIFY(tip_of(W.L_Con_Res).size() > 10);
        // The expected path goes through F.Path, so the tooltip must name the absolute path of the
        // link target, plain-file, rather than PORTS/COM3.
        if (!Path_In_Tip.isEmpty()) QVERIFY(tip_of(W.L_Con_Res).contains(F.Path(Path_In_Tip)));
        QVERIFY2(tip_of(W.L_Con_Res).contains(Reason_In_Tip), qPrintable(tip_of(W.L_Con_Res)));
        // The failed worker stays until Disconnect; the commands cannot be started meanwhile.
        QVERIFY(W.Worker() != nullptr);
        QVERIFY(!W.Btn_ReadData->isEnabled());
        // Even when the disabled Read Data is invoked through the window's Btn_Click, no message
        // box may appear.
        W.Btn_Click(W.Btn_ReadData);
        QVERIFY(F.Boxes.Boxes.empty());
        W.Btn_Disconnect->click();
        QVERIFY(W.Worker() == nullptr);
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Disconnected));
        // Disconnect also clears the failure explanation, so no stale cause outlives the worker.
        QVERIFY(tip_of(W.L_Con_Res).isEmpty());
    }

    // The cause is told in the interface language, whatever the cause.
    void A_Failed_Connects_Cause_Is_In_The_Interface_Language_data() {
        QTest::addColumn<QString>("Port");
        QTest::addColumn<int>("Entry");
        QTest::newRow("not a serial device") << QStringLiteral("COM3") << int(leOpen_Not_Serial);
        QTest::newRow("no port at all") << QString() << int(leOpen_No_Port);
    }
    // The language file maps the row's entry to a German text ending in %1, and the settings file
    // makes Deutsch the language at start. The tooltip must therefore carry that prefix, whatever
    // fills %1.
    void A_Failed_Connects_Cause_Is_In_The_Interface_Language() {
        QFETCH(QString, Port);
        QFETCH(int, Entry);
        if (const char* Why = Port.isEmpty() ? nullptr : Missing(TTest_Need::Ports_Folder)) QSKIP(Why);
        TApp_Fixture F;
        F.Write_File(QStringLiteral("LANGUAGE/Deutsch.lng"),
                     "STR" + QByteArray::number(Entry) + " = Ursache in Deutsch: %1\n");
        F.Write_File(QStringLiteral("Tessaro.xml"),
                     "<Conf_Settings><lastlang><language>Deutsch</language></lastlang></Conf_Settings>");
        QDir().mkpath(F.Path(QStringLiteral("PORTS")));
        F.Write_File(QStringLiteral("plain-file"), "x");
        if (!Port.isEmpty())
            QFile::link(F.Path(QStringLiteral("plain-file")), F.Path(QStringLiteral("PORTS/") + Port));
        TFTessaroFirmWare& W = F.Open_Window();
        if (Port.isEmpty())
            W.CB_ComPort->clear();
        else
            F.Select_Port(Port);
        W.Btn_Connect->click();
        QVERIFY(!W.Connected());
        QVERIFY2(tip_of(W.L_Con_Res).contains(QStringLiteral("Ursache in Deutsch: ")),
                 qPrintable(tip_of(W.L_Con_Res)));
        // Told again in the language chosen next.
        Lang_Strings[Entry] = QStringLiteral("Cause in another language: %1");
        W.Change_Language();
        QVERIFY2(tip_of(W.L_Con_Res).contains(QStringLiteral("Cause in another language: ")),
                 qPrintable(tip_of(W.L_Con_Res)));
    }

    // Connect asks the converter for its protection word and says what it found; the connection
    // stays whatever the answer, so a converter switched on later is used without a new Connect.
    void Connect_Says_Whether_A_Converter_Answers_data() {
        // Fault holds one fault-plan spec, or nothing for a healthy simulator. Word is the
        // protection word the simulator reports, and Said_Entry is the label text expected after
        // Connect.
        QTest::addColumn<QString>("Fault");
        QTest::addColumn<quint32>("Word");
        QTest::addColumn<int>("Said_Entry");
        QTest::newRow("answers") << "" << 0u << int(leCon_Init_Answered);
        // Both word 0 and 0xA7 count as an answer; only 0xBEEF is reported as refused.
        QTest::newRow("answers with the configurator's word") << "" << 0xA7u << int(leCon_Init_Answered);
        QTest::newRow("refuses") << "" << 0xBEEFu << int(leCon_Init_Refuses);
        QTest::newRow("silent, then switched on") << "silent@1" << 0u << int(leCon_Init_Silent);
        QTest::newRow("garbled, then understood") << "corrupt@1" << 0u << int(leCon_Init_Garbled);
    }
    void Connect_Says_Whether_A_Converter_Answers() {
        QFETCH(QString, Fault);
        QFETCH(quint32, Word);
        QFETCH(int, Said_Entry);
        TApp_Fixture F;
        TSimOptions Options;
        if (!Fault.isEmpty())
            QVERIFY_THROWS_NO_EXCEPTION(Options.Fault_Plan = Fault_Plan({Fault.toStdString()}));
        // Set_Protection chooses the word the simulator gives back when Connect asks for it.
        F.Start_Sim(Options).Set_Protection(Word);
        TFTessaroFirmWare& W = F.Open_Window();
        // The texts are the table's once the window has loaded it.
        const QString Said = Said_Entry == leCon_Init_Refuses
                                 ? entry(leCon_Init_Refuses).arg(QStringLiteral("0x0000BEEF"))
                                 : entry(static_cast<TLang_Entry>(Said_Entry));
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QCOMPARE(W.L_Con_Res->text(), Said);
        QVERIFY(W.Connected());
        // Connect asks exactly once: even a silent or garbled first answer is not retried, so the
        // simulator counts a single read.
        QCOMPARE(F.Sim->Counters().Reads.load(), 1u);
        QVERIFY(F.Boxes.Boxes.empty());
        // All four buttons are enabled whatever the answer, because the connection is kept even
        // when the converter was silent, garbled or refused.
        QCOMPARE(command_buttons_enabled(W), QList<bool>(4, true));
        // Said again in the language chosen next, with the word in its place.
        Lang_Strings[leCon_Init_Refuses] = QStringLiteral("Wort %1 abgelehnt");
        W.Change_Language();
        // Only the refused entry was replaced, so only that row's label changes, to "Wort
        // 0x0000BEEF abgelehnt"; the other rows keep their text.
        QCOMPARE(W.L_Con_Res->text(), Word == 0xBEEFu ? QStringLiteral("Wort 0x0000BEEF abgelehnt") : Said);
        // Rows with word 0 include the silent and garbled ones, whose fault hits only the first
        // read. Their Read Data must then succeed on the same connection and show the simulator's
        // baud rate, 115200.
        if (Word != 0) return;
        W.Btn_ReadData->click();
        QCOMPARE(W.L_SP_R_Ser_Baud_Val->text(), QStringLiteral("115200"));
    }

    // The converter's answer is awaited with the window going on; whatever the user does then
    // ends the Connect cleanly.
    void What_Happens_While_Connect_Asks_Is_Safe_data() {
        QTest::addColumn<QString>("Action");
        QTest::newRow("Disconnect") << "disconnect";
        QTest::newRow("adapter pulled") << "pull";
        QTest::newRow("window closed") << "close";
    }
    // The "silent@1-" plan keeps the converter from answering, so Connect is still waiting for its
    // answer when the action runs.
    void What_Happens_While_Connect_Asks_Is_Safe() {
        QFETCH(QString, Action);
        TApp_Fixture F;
        TSimOptions Options;
        Options.Fault_Plan = Fault_Plan({"silent@1-"});
        F.Start_Sim(Options);
        TFTessaroFirmWare& W = F.Open_Window();
        F.Select_Port(QStringLiteral("COM9"));
        QList<bool> Enabled_During;
        QString Said_During;
        // The action fires once the simulator has counted its first read, which is while Connect
        // waits. It records the buttons and the label at that moment, then disconnects, stops the
        // simulator or closes the window.
        TWhen Act([&] { return F.Sim->Counters().Reads.load() >= 1; },
                  [&] {
                      Enabled_During = command_buttons_enabled(W);
                      Said_During = W.L_Con_Res->text();
                      if (Action == "disconnect") W.Btn_Disconnect->click();
                      if (Action == "pull") F.Sim->Stop();
                      if (Action == "close") W.close();
                  });
        W.Btn_Connect->click();
        // Done confirms that the action really ran during the Connect, so the checks on what it
        // recorded mean something.
        QVERIFY(Act.Done());
        // While Connect waits, even Connect itself is disabled, so a second Connect cannot begin
        // on top of it.
        QCOMPARE(Enabled_During, QList<bool>(4, false));
        QCOMPARE(Said_During, entry(leCon_Initialized));
        // The worker may take a while to end after the action, so its removal is awaited for up to
        // 30 seconds instead of being expected at once.
        QTRY_VERIFY_WITH_TIMEOUT(W.Worker() == nullptr, 30000);
        QVERIFY(!W.Connected());
        QVERIFY(F.Boxes.Boxes.empty());
        // After a close, the window's label and buttons are not checked.
        if (Action == "close") return;
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Disconnected));
        // Once the interrupted Connect has ended, only Connect is enabled.
        QCOMPARE(command_buttons_enabled(W), (QList<bool>{true, false, false, false}));
    }

    // Another program that merely has the port open did not stop the Connect: with no converter
    // answering, the tooltip names it as what may take the answers, not as what stands in the way.
    void A_Program_Beside_A_Silent_Port_Is_A_Warning() {
        // The case needs POSIX processes because another program has to hold the simulator's
        // device open.
        if (const char* Why = Missing(TTest_Need::Posix_Processes)) QSKIP(Why);
        TApp_Fixture F;
        TSimOptions Options;
        Options.Fault_Plan = Fault_Plan({"silent@1-"});
        const QString Device = QString::fromStdString(F.Start_Sim(Options).Slave_Path());
        // Other runs a shell whose Pid must be non-zero before the port's holders are examined.
        const THolding_Program Other(Device.toStdString());
        QVERIFY(Other.Pid() != 0);
        // Open once the shell has become the program it runs.
        const auto Holder = [&] {
            const std::vector<TPortHolder> Holders = Port_Holders(Device.toStdString());
            return Holders.empty() ? std::string() : Holders.front().Name;
        };
        QTRY_COMPARE_WITH_TIMEOUT(Holder(), std::string("sleep"), 30000);
        TFTessaroFirmWare& W = F.Open_Window();
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY(W.Connected());
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Silent));
        const QString Pid = QString::number(Other.Pid());
        const QString Tip = tip_of(W.L_Con_Res);
        // The tooltip is HTML, so the expected sentence is HTML-escaped. Its arguments are the
        // device, the pid and the program name, and it uses the "also open" wording.
        QVERIFY2(Tip.contains(
                     entry(leDoc_Held_Open_Too).arg(Device, Pid, QStringLiteral("sleep")).toHtmlEscaped()),
                 qPrintable(Tip));
        // The wording that treats the other program as holding the port against Connect must not
        // appear.
        QVERIFY2(
            !Tip.contains(entry(leDoc_Held_Open).arg(Device, Pid, QStringLiteral("sleep")).toHtmlEscaped()),
            qPrintable(Tip));
        // Told again in the language chosen next; gone with the connection.
        Lang_Strings[leDoc_Held_Open_Too] = QStringLiteral("auch offen in %3");
        W.Change_Language();
        QVERIFY2(tip_of(W.L_Con_Res).contains(QStringLiteral("auch offen in sleep")),
                 qPrintable(tip_of(W.L_Con_Res)));
        W.Btn_Disconnect->click();
        // The note about the other program goes away with the connection.
        QVERIFY(tip_of(W.L_Con_Res).isEmpty());
    }

    // A file or /dev/null pinned as a port is no serial device, whether the open failed on what it
    // found or, for a user without the right, before it could look.
    void A_Pinned_Path_That_Is_No_Serial_Device_Is_Told_So_data() {
        // Target is either an absolute path or a file name under the fixture folder. Refused makes
        // the open fail with a permission error before the target is examined.
        QTest::addColumn<QString>("Port");
        QTest::addColumn<QString>("Target");
        QTest::addColumn<bool>("Refused");
        QTest::newRow("a file") << "COM3"
                                << "plain-file" << false;
        QTest::newRow("/dev/null") << "COM4"
                                   << "/dev/null" << false;
        QTest::newRow("a file the user may not open") << "COM3"
                                                      << "plain-file" << true;
    }
    void A_Pinned_Path_That_Is_No_Serial_Device_Is_Told_So() {
        QFETCH(QString, Port);
        QFETCH(QString, Target);
        QFETCH(bool, Refused);
        if (const char* Why = Missing(TTest_Need::Ports_Folder)) QSKIP(Why);
        TApp_Fixture F;
        F.Write_File(QStringLiteral("plain-file"), "x");
        QDir().mkpath(F.Path(QStringLiteral("PORTS")));
        // Example: "/dev/null" is used as it stands, while "plain-file" becomes its absolute path
        // under the fixture folder.
        const QString Path = Target.startsWith(u'/') ? Target : F.Path(Target);
        // The link must be created; otherwise the port would name nothing at all, and the failure
        // would have a different cause.
        QVERIFY(QFile::link(Path, F.Path(QStringLiteral("PORTS/") + Port)));
        TFTessaroFirmWare& W = F.Open_Window();
        // Make_Port is set after the window is open and before Connect, so this Connect builds a
        // TRefused_Comm instead of the ordinary port.
        if (Refused) W.Make_Port = [] { return std::make_unique<TRefused_Comm>(); };
        F.Select_Port(Port);
        W.Btn_Connect->click();
        QVERIFY(!W.Connected());
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Error));
        const QString Tip = tip_of(W.L_Con_Res);
        // The message names the link's target, not the PORTS entry.
        QVERIFY2(Tip.contains(entry(leOpen_Not_Serial).arg(Path).toHtmlEscaped()), qPrintable(Tip));
        // None of the rows, including the EACCES one, may be reported as denied access or carry
        // the dialout group hint.
        QVERIFY2(!Tip.contains(QStringLiteral("denied"), Qt::CaseInsensitive), qPrintable(Tip));
        QVERIFY2(!Tip.contains(QStringLiteral("dialout")), qPrintable(Tip));
    }

    // Every part of a failed Connect's tooltip comes from the language on show, down to the last
    // line: switched while the failure is shown, it reads as a Connect made in that language.
    void A_Failed_Connects_Tooltip_Follows_A_Language_Switch() {
        if (const char* Why = Missing(TTest_Need::Ports_Folder)) QSKIP(Why);
        TApp_Fixture F;
        // The German file covers both the "not a serial device" entry and the system error code
        // entry, so every line of this failure has a German text.
        F.Write_File(QStringLiteral("LANGUAGE/Deutsch.lng"),
                     "STR" + QByteArray::number(leOpen_Not_Serial) + " = %1 ist kein serielles Gerät.\n" +
                         "STR" + QByteArray::number(leOpen_Code) + " = Fehlercode des Systems: %1.\n");
        F.Write_File(QStringLiteral("plain-file"), "x");
        QDir().mkpath(F.Path(QStringLiteral("PORTS")));
        QVERIFY(QFile::link(F.Path(QStringLiteral("plain-file")), F.Path(QStringLiteral("PORTS/COM3"))));
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        // Use changes the global language name, loads that language's table from the language
        // folders and refreshes the window, as a language choice in the window would.
        const auto Use = [&](const char* Name) {
            Language_Name = QString::fromUtf8(Name);
            Load_Language(Language_Folders(), Language_Name);
            W.Change_Language();
        };
        // Lines cuts the HTML tooltip at breaks and paragraph tags. The <qt> wrappers are left as
        // items of their own and are skipped when lines are compared.
        const auto Lines = [&] {
            return tip_of(W.L_Con_Res)
                .split(QRegularExpression(QStringLiteral("<br>|<p>|</p>")), Qt::SkipEmptyParts);
        };
        F.Select_Port(QStringLiteral("COM3"));
        W.Btn_Connect->click();
        const QStringList English = Lines();
        Use("Deutsch");
        const QStringList Switched = Lines();
        // No English line may survive the switch, so even the last line of the tooltip must come
        // from the German table.
        for (const QString& Line : English)
            if (Line != QStringLiteral("<qt>") && Line != QStringLiteral("</qt>"))
                QVERIFY2(!Switched.contains(Line), qPrintable(Line));
        // A new Connect made in German must give exactly the tooltip that the switch produced.
        W.Btn_Connect->click();
        QCOMPARE(Lines(), Switched);
        // Opening a plain file is expected to fail with ENOTTY, and that number is filled into the
        // German error code line.
        QVERIFY(Switched.contains(QStringLiteral("Fehlercode des Systems: %1.").arg(ENOTTY)));
        Use("English");
        // Switching back to English must restore the original lines exactly.
        QCOMPARE(Lines(), English);
    }

    void A_Refused_Permission_Carries_The_Access_Hint() {
        if (const char* Why = Missing(TTest_Need::Device_Path_Rights)) QSKIP(Why);
        // The superuser is not stopped by file permissions, so the refusal this case needs could
        // never happen.
        if (Superuser()) QSKIP("the superuser opens any device");
        TApp_Fixture F;
        F.Start_Sim();
        // Removing every permission from the slave device makes the open fail for lack of rights,
        // and the tooltip must then carry the dialout hint.
        QFile::setPermissions(QString::fromStdString(F.Sim->Slave_Path()), QFileDevice::Permissions());
        TFTessaroFirmWare& W = F.Open_Window();
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Error));
        QVERIFY(tip_of(W.L_Con_Res).contains(QStringLiteral("dialout")));
    }

    void Disconnect_Releases_The_Worker_And_Its_Port() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        // Reading and then writing fills both the baud label and the status label, so clearing
        // them on Disconnect can be observed.
        W.Btn_ReadData->click();
        W.Btn_WriteData->click();
        QCOMPARE(W.L_SP_R_Ser_Baud_Val->text(), QStringLiteral("115200"));
        QCOMPARE(W.L_SP_Status->text(), entry(leParams_Written));
        // The close count is taken before Disconnect, so a later increase proves this worker let
        // go of the port.
        const auto Closes = F.Sim->Counters().Closes.load();
        W.Btn_Disconnect->click();
        // What was read and written belongs to a converter that is no longer connected.
        QCOMPARE(W.L_SP_R_Ser_Baud_Val->text(), QStringLiteral(" "));
        QCOMPARE(W.L_SP_Status->text(), QStringLiteral(" "));
        QVERIFY(!W.Connected());
        QVERIFY(W.Worker() == nullptr);
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Disconnected));
        // The port may be closed after the click returns, so the simulator's count is awaited for
        // up to 30 seconds.
        QVERIFY(F.Sim->Wait_For([&](const TSimCounters& C) { return C.Closes.load() > Closes; },
                                std::chrono::seconds(30)));
        // And the port opens again.
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY(W.Connected());
    }

    // The adapter pulled out while nothing runs: the window says so at once, not at the next command.
    void A_Hang_Up_While_Idle_Is_Seen_At_Once() {
        // Read Data confirms that the connection is working and idle before the simulator is
        // stopped.
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        W.Btn_ReadData->click();
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Answered));
        F.Sim->Stop();
        // No command is run after the stop, so the change to the disconnected text can only come
        // from the window noticing the hang-up on its own. The baud label is cleared at the same
        // time.
        QTRY_COMPARE_WITH_TIMEOUT(W.L_Con_Res->text(), entry(leCon_Disconnected), 30000);
        QVERIFY(!W.Connected());
        QVERIFY(W.Worker() == nullptr);
        QCOMPARE(W.L_SP_R_Ser_Baud_Val->text(), QStringLiteral(" "));
        QVERIFY(F.Boxes.Boxes.empty());
    }

    // The simulator comes back under another device while the list still holds the old one.
    void Connect_Uses_The_Port_As_It_Is_Now() {
        if (const char* Why = Missing(TTest_Need::Ports_Folder)) QSKIP(Why);
        TApp_Fixture F;
        TSimConverter& Old = F.Start_Sim();
        TFTessaroFirmWare& W = F.Open_Window();
        TSimOptions Options;
        // Pointing Link at PORTS/COM9 makes the new simulator's device appear under the COM9 name
        // the combo already lists.
        Options.Link = F.Path(QStringLiteral("PORTS/COM9")).toStdString();
        TSimConverter Again(Options); // takes the link over before the old one goes
        Again.Start();
        Old.Stop();
        // The two slave paths must differ, otherwise the case could not tell a fresh resolution of
        // the link from the old one.
        QVERIFY(Again.Slave_Path() != Old.Slave_Path());
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY2(W.Connected(), qPrintable(tip_of(W.L_Con_Res)));
        // Connect resolves COM9 when pressed, so both the worker and the combo's tooltip must show
        // the new device instead of the one listed earlier.
        QCOMPARE(QString::fromStdString(W.Worker()->Com_Port.Get()),
                 QString::fromStdString(Again.Slave_Path()));
        QCOMPARE(W.CB_ComPort->currentData(Qt::ToolTipRole).toString(),
                 QString::fromStdString(Again.Slave_Path()));
        W.Btn_Disconnect->click();
    }

    void The_Chosen_Port_Is_Remembered_data() {
        QTest::addColumn<QByteArray>("Settings");
        QTest::addColumn<QString>("Selected");
        const QByteArray Head = "<Conf_Settings><lastlang><language>English</language></lastlang>";
        // An empty Selected means the first entry of the combo, both for a settings file without a
        // port and for a remembered port that no longer exists.
        QTest::newRow("remembered") << Head + "<lastport><comport>COM9</comport></lastport></Conf_Settings>"
                                    << "COM9";
        QTest::newRow("a file from before") << Head + "</Conf_Settings>"
                                            << ""; // the first port
        QTest::newRow("a port no longer there")
            << Head + "<lastport><comport>COM4</comport></lastport></Conf_Settings>"
            << "";
    }
    void The_Chosen_Port_Is_Remembered() {
        QFETCH(QByteArray, Settings);
        QFETCH(QString, Selected);
        TApp_Fixture F;
        F.Start_Sim();
        F.Write_File(QStringLiteral("Tessaro.xml"), Settings);
        TFTessaroFirmWare& W = F.Open_Window();
        QCOMPARE(W.CB_ComPort->currentText(), Selected.isEmpty() ? W.CB_ComPort->itemText(0) : Selected);
        // The port of the last Connect is the one the next start chooses.
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        // Moving the combo away after Connect shows that what is stored is the port of the last
        // Connect, not whatever the combo shows at close.
        W.CB_ComPort->setCurrentIndex(0);
        F.Close_Window();
        // The window opened again must choose COM9 from the settings written on close.
        QCOMPARE(F.Open_Window().CB_ComPort->currentText(), QStringLiteral("COM9"));
    }

    void Disconnect_Without_Connect_Shows_Its_Text() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Open_Window();
        // Disconnect with no worker still shows the disconnected text.
        W.Btn_Disconnect->click();
        QVERIFY(!W.Connected());
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Disconnected));
    }

    void Connect_While_Connected_Releases_The_First_Worker() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        const auto Closes = F.Sim->Counters().Closes.load();
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        // The second worker could open the port only because the first had let it go.
        QVERIFY(W.Connected());
        // The close count rising before the second worker reports success shows the first one was
        // released first.
        QVERIFY(F.Sim->Counters().Closes.load() > Closes);
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Answered));
    }

    // A Connect and a change of port start from an empty firmware group; a refresh that keeps
    // the port keeps what the group says.
    void Connect_And_A_Port_Change_Clear_The_Firmware_Group_data() {
        // Cleared says whether the status label and the progress bar must be back to blank and 0
        // after the step, instead of keeping the update's result.
        QTest::addColumn<QString>("Step");
        QTest::addColumn<bool>("Cleared");
        QTest::newRow("Connect that fails") << "failed Connect" << true;
        QTest::newRow("Connect again") << "Connect" << true;
        QTest::newRow("another port chosen") << "other port" << true;
        QTest::newRow("refresh") << "refresh" << false;
    }
    void Connect_And_A_Port_Change_Clear_The_Firmware_Group() {
        QFETCH(QString, Step);
        QFETCH(bool, Cleared);
        if (const char* Why = Step == "failed Connect" || Step == "other port"
                                  ? Missing(TTest_Need::Ports_Folder)
                                  : nullptr)
            QSKIP(Why);
        TApp_Fixture F;
        F.Start_Sim();
        F.Write_File(QStringLiteral("plain-file"), "x");
        // COM3 is a plain file, which makes it a port that can be chosen but is never a serial
        // device.
        QFile::link(F.Path(QStringLiteral("plain-file")), F.Path(QStringLiteral("PORTS/COM3")));
        TFTessaroFirmWare& W = F.Open_Window();
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        // A completed firmware update leaves a done status and a full progress bar, the state the
        // step may or may not clear.
        F.Write_Image(F.Image_Bytes(300, 16));
        W.Btn_UpdateFirm->click();
        QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
        if (Step == "failed Connect") {
            // The same port, now a plain file.
            F.Sim->Stop();
            QFile::link(F.Path(QStringLiteral("plain-file")), F.Path(QStringLiteral("PORTS/COM9")));
            W.Btn_Connect->click();
            QVERIFY(!W.Connected());
        } else if (Step == "Connect") {
            W.Btn_Connect->click();
            QVERIFY(W.Connected());
        } else if (Step == "other port") {
            // Choosing another port clears the group on its own, without any Connect.
            F.Select_Port(QStringLiteral("COM3"));
        } else {
            W.Btn_RefreshCOM->click();
            // A refresh that keeps COM9 selected must keep what the firmware group says.
            QCOMPARE(W.Selected_Port(), QStringLiteral("COM9"));
        }
        // Cleared means " " for the status text and 0 for the progress bar; otherwise the done
        // text and 100 stay.
        QCOMPARE(W.L_Status->text(), Cleared ? QStringLiteral(" ") : entry(leUpdate_Done));
        QCOMPARE(W.GPB->value(), Cleared ? 0 : 100);
    }

    // Write Data, Read Data and Update Firmware can be pressed while connected, and only then;
    // Connect always, but during a command.
    void The_Commands_Are_Enabled_Only_While_Connected_data() {
        QTest::addColumn<QString>("Step");
        // Enabled is the expected state of both the connection and the three command buttons after
        // the step.
        QTest::addColumn<bool>("Enabled");
        QTest::newRow("window opened") << "open" << false;
        QTest::newRow("connected") << "connect" << true;
        QTest::newRow("a command ended") << "read" << true;
        QTest::newRow("disconnected") << "disconnect" << false;
        QTest::newRow("a failed Connect after a good one") << "failed Connect" << false;
        QTest::newRow("adapter pulled while idle") << "pull" << false;
        QTest::newRow("adapter lost during a command") << "lose in a command" << false;
    }
    void The_Commands_Are_Enabled_Only_While_Connected() {
        QFETCH(QString, Step);
        QFETCH(bool, Enabled);
        // Only the failed Connect row uses the COM3 link, so only that row needs the ports folder.
        if (const char* Why = Step == "failed Connect" ? Missing(TTest_Need::Ports_Folder) : nullptr)
            QSKIP(Why);
        TApp_Fixture F;
        TSimOptions Options;
        // With "hangup@1" the adapter drops on the first read, which here is the read made by Read
        // Data.
        if (Step == "lose in a command") Options.Fault_Plan = Fault_Plan({"hangup@1"});
        F.Start_Sim(std::move(Options));
        QDir().mkpath(F.Path(QStringLiteral("PORTS")));
        F.Write_File(QStringLiteral("plain-file"), "x");
        QFile::link(F.Path(QStringLiteral("plain-file")), F.Path(QStringLiteral("PORTS/COM3")));
        TFTessaroFirmWare& W = F.Open_Window();
        // Every row except "open" starts from a good Connect on COM9.
        if (Step != "open") {
            F.Select_Port(QStringLiteral("COM9"));
            W.Btn_Connect->click();
            QVERIFY(W.Connected());
        }
        if (Step == "read" || Step == "lose in a command") {
            W.Btn_ReadData->click();
        } else if (Step == "disconnect") {
            W.Btn_Disconnect->click();
        } else if (Step == "failed Connect") {
            F.Select_Port(QStringLiteral("COM3"));
            W.Btn_Connect->click();
        } else if (Step == "pull") {
            F.Sim->Stop();
            // The window notices the pulled adapter on its own, so its state is awaited rather
            // than read straight away.
            QTRY_VERIFY_WITH_TIMEOUT(!W.Connected(), 30000);
        }
        QCOMPARE(W.Connected(), Enabled);
        // Write Data, Read Data and Update Firmware must all follow the connection.
        for (QPushButton* Button : {W.Btn_WriteData, W.Btn_ReadData, W.Btn_UpdateFirm})
            QVERIFY2(Button->isEnabled() == Enabled, qPrintable(Button->objectName()));
        // Whatever the row, Connect can still be pressed at the end.
        QVERIFY(W.Btn_Connect->isEnabled());
    }

    // From the keyboard: Connect with Enter keeps the focus there and Tab reaches the commands; a
    // command button that goes with the connection hands its focus to Connect.
    void The_Focus_Stays_Where_The_Keyboard_Can_Go_On_data() {
        QTest::addColumn<QString>("Focused");
        QTest::addColumn<QString>("Step");
        QTest::newRow("Write Data, Disconnect") << "Btn_WriteData"
                                                << "disconnect";
        QTest::newRow("Read Data, adapter pulled") << "Btn_ReadData"
                                                   << "pull";
        QTest::newRow("Update Firmware, adapter pulled") << "Btn_UpdateFirm"
                                                         << "pull";
        QTest::newRow("Read Data, adapter lost during it") << "Btn_ReadData"
                                                           << "press";
    }
    void The_Focus_Stays_Where_The_Keyboard_Can_Go_On() {
        QFETCH(QString, Focused);
        QFETCH(QString, Step);
        TApp_Fixture F;
        TSimOptions Options;
        if (Step == "press") Options.Fault_Plan = Fault_Plan({"hangup@1"});
        F.Start_Sim(std::move(Options));
        TFTessaroFirmWare& W = F.Open_Window();
        W.show();
        // Keyboard focus and key clicks need a shown, exposed and active window, otherwise the
        // focus checks would fail whatever the code does.
        QVERIFY(QTest::qWaitForWindowExposed(&W));
        QApplication::setActiveWindow(&W);
        F.Select_Port(QStringLiteral("COM9"));
        // Focus is placed on Connect as if it had been reached with Tab, and Connect is then
        // pressed with Enter.
        W.Btn_Connect->setFocus(Qt::TabFocusReason);
        QTest::keyClick(W.Btn_Connect, Qt::Key_Return);
        QVERIFY(W.Connected());
        QCOMPARE(QApplication::focusWidget(), W.Btn_Connect);
        auto* Button = W.findChild<QPushButton*>(Focused);
        // The loop stops after twenty Tabs, so a command button that the keyboard cannot reach
        // fails the comparison instead of looping forever.
        for (int i = 0; i < 20 && QApplication::focusWidget() != Button; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), Button);
        if (Step == "disconnect") {
            W.Btn_Disconnect->click();
        } else if (Step == "pull") {
            F.Sim->Stop();
            QTRY_VERIFY_WITH_TIMEOUT(!W.Connected(), 30000);
        } else {
            // Space presses the focused button, and with "hangup@1" its command loses the adapter.
            QTest::keyClick(Button, Qt::Key_Space);
        }
        QVERIFY(!W.Connected());
        // In every row the focus must land on Connect once the connection is gone.
        QCOMPARE(QApplication::focusWidget(), W.Btn_Connect);
    }

    void Closing_After_A_Connect_Ends_The_Worker() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        const auto Closes = F.Sim->Counters().Closes.load();
        // The worker must already be gone when the click returns, and the simulator must see the
        // port closed. The settings file must exist afterwards, since it is written on close.
        W.Btn_Close->click();
        QVERIFY(W.Worker() == nullptr);
        QVERIFY(F.Sim->Wait_For([&](const TSimCounters& C) { return C.Closes.load() > Closes; },
                                std::chrono::seconds(30)));
        QVERIFY(QFileInfo::exists(F.Path(QStringLiteral("Tessaro.xml"))));
    }
};

// QTEST_MAIN supplies main with the application object that these widget tests need. The moc
// include is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TConnection)
#include "tst_connection.moc"
