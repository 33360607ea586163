// Profiles in the main window: Load Profile sets the M-Bus choices that Write Data then writes,
// Save Profile saves what Read Data read, the settings remember the last profile, and a file that
// is no usable profile is refused in a box, changing nothing.

#include "app_fixture.h"

#include "memory_map.h"
#include "profile.h"

#include <span>

namespace {

// Writes a profile with the program's own writer and, when the writer reports a failure, fails the
// running test with the writer's message. QVERIFY2 returns only from this helper, so the caller
// goes on after a failure; the failure is still recorded.
void write_profile(const QString& File, const TLineParams& Params) {
    std::error_code Error;
    QVERIFY2(Write_Profile(File.toStdString(), Params, Error), Error.message().c_str());
}

// Returns the two M-Bus choices as shown, baud first and parity second, so one QCOMPARE checks
// both. "9600" and "NONE" are what these tests expect while no profile has been applied.
QStringList choices(const TFTessaroFirmWare& W) {
    return {W.CB_Baud_MBus->currentText(), W.CB_Par_MBus->currentText()};
}

} // namespace

// Every test slot builds its own TApp_Fixture, and the fixture's recorder stands in for the file
// dialogs and message boxes: File_Answer is what a dialog returns, File_Asks lists each dialog
// that was opened, and Boxes lists each message box.
class TProfiles : public QObject {
    Q_OBJECT

private slots:
    // Loads a profile, then checks that Write Data sends exactly its four values to the simulated
    // converter and that the last profile's name survives a close and a reopen.
    void A_Loaded_Profile_Is_What_Write_Data_Writes_And_Is_Remembered() {
        TApp_Fixture F;
        F.Start_Sim();
        TFTessaroFirmWare& W = F.Open_Window();
        // Loading needs no converter; saving needs values read from one.
        QVERIFY(W.Btn_LoadProfile->isEnabled());
        // Save Profile starts disabled because nothing has been read yet.
        QVERIFY(!W.Btn_SaveProfile->isEnabled());
        // The name has a space in it; the status text and Last_Project must hold it unchanged,
        // extension included.
        const QString File = QDir(Path_Projects).filePath(QStringLiteral("bench 3.json"));
        write_profile(File, {9, 0, 7, 2});
        F.Boxes.File_Answer = File;
        W.Btn_LoadProfile->click();
        // According to this test, the values 9, 0, 7, 2 show as 38400 baud and ODD parity.
        QCOMPARE(choices(W), (QStringList{"38400", "ODD"}));
        QCOMPARE(W.L_SP_Status->text(), entry(leProfile_Loaded).arg(QStringLiteral("bench 3.json")));
        // A good load shows no box. It also writes nothing to the converter, because only Write
        // Data sends the choices.
        QVERIFY(F.Boxes.Boxes.empty());
        QCOMPARE(F.Sim->Counters().Writes.load(), 0u);
        // The first dialog opened in PROJECTS and listed the profiles.
        QCOMPARE(F.Boxes.File_Asks.size(), std::size_t(1));
        // Save is false: this was an open dialog, filtered to the profiles' extension.
        QVERIFY(!F.Boxes.File_Asks[0].Save);
        QCOMPARE(F.Boxes.File_Asks[0].Start, Path_Projects);
        QCOMPARE(F.Boxes.File_Asks[0].Filter, entry(leProfile_Filter).arg(QStringLiteral("*.json")));
        // Last_Project keeps only the file name, not the folder.
        QCOMPARE(Last_Project, QStringLiteral("bench 3.json"));

        // COM9 is where the started simulator appears in the port list.
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY(W.Connected());
        W.Btn_WriteData->click();
        // The four bytes read back from the data address are the profile's values in order, so
        // Write Data took the loaded choices.
        QCOMPARE(F.Sim->Read_Memory(Addr_Data, 4), (std::vector<std::uint8_t>{9, 0, 7, 2}));

        // The settings file keeps the last profile, and the next start's dialog opens at it.
        F.Close_Window();
        // Clearing Last_Project means the next check can only pass if the new window read the name
        // back from the settings file written at close.
        Last_Project.clear();
        TFTessaroFirmWare& Again = F.Open_Window();
        QCOMPARE(Last_Project, QStringLiteral("bench 3.json"));
        // An empty answer is a cancelled dialog. The dialog is still recorded, so its start can be
        // checked.
        F.Boxes.File_Answer.clear();
        Again.Btn_LoadProfile->click();
        // Once a profile is remembered, the dialog starts at that profile's full path rather than
        // at PROJECTS. The reopened window's choices are still the defaults, so starting up does
        // not apply the profile.
        QCOMPARE(F.Boxes.File_Asks.back().Start, File);
        // Cancelled: nothing changes.
        QCOMPARE(choices(Again), (QStringList{"9600", "NONE"}));
    }

    // Save Profile writes the values Read Data read; what the choice boxes show plays no part.
    void Save_Profile_Saves_What_Read_Data_Read() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        QVERIFY(W.Connected());
        // Being connected is not enough, because nothing has been read yet.
        QVERIFY(!W.Btn_SaveProfile->isEnabled());
        const std::uint8_t Block[] = {9, 0, 3, 1};
        // Puts the block into the simulator's memory at the data address, where Read Data reads
        // from.
        F.Sim->Write_Memory(Addr_Data, Block);
        W.Btn_ReadData->click();
        QVERIFY(W.Btn_SaveProfile->isEnabled());
        // The choices play no part: the values read are saved.
        W.CB_Baud_MBus->setCurrentText(QStringLiteral("300"));
        // A name without an extension gets the profiles' one.
        F.Boxes.File_Answer = QDir(Path_Projects).filePath(QStringLiteral("line 2"));
        W.Btn_SaveProfile->click();
        QVERIFY(F.Boxes.File_Asks.at(0).Save);
        // Reads the file back with the program's own reader; Fault None means the reader found
        // nothing wrong with it.
        const TProfile_Read Saved =
            Read_Profile(QDir(Path_Projects).filePath(QStringLiteral("line 2.json")).toStdString());
        QCOMPARE(int(Saved.Fault), int(TProfile_Fault::None));
        QVERIFY(Same_Params(Saved.Params, {9, 0, 3, 1}));
        // Both the status text and Last_Project name the file with the ".json" that was added.
        QCOMPARE(W.L_SP_Status->text(), entry(leProfile_Saved).arg(QStringLiteral("line 2.json")));
        QCOMPARE(Last_Project, QStringLiteral("line 2.json"));
        QVERIFY(F.Boxes.Boxes.empty());

        // A folder that is not there: the box says where and why, and the last profile stays.
        const QString Nowhere = F.Path(QStringLiteral("no-such-folder/p.json"));
        // A path inside a folder that does not exist, so the save cannot create the file.
        F.Boxes.File_Answer = Nowhere;
        W.Btn_SaveProfile->click();
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Error);
        // Only the entry's text before %1 is compared, followed by the path in native separators.
        // The reason after it comes from the system and is not fixed.
        QVERIFY2(
            F.Boxes.Boxes[0].Text.startsWith(entry(leProfile_Not_Saved).section(QStringLiteral("%1"), 0, 0) +
                                             QDir::toNativeSeparators(Nowhere)),
            qPrintable(F.Boxes.Boxes[0].Text));
        // The failed save leaves the remembered profile unchanged.
        QCOMPARE(Last_Project, QStringLiteral("line 2.json"));

        // Values that hold no setting, or a connection gone, leave nothing to save.
        const std::uint8_t Unknown[] = {9, 0, 8, 1};
        // This block differs from Block only in its third value, 8 instead of 3, which the test
        // expects to match no setting.
        F.Sim->Write_Memory(Addr_Data, Unknown);
        W.Btn_ReadData->click();
        QVERIFY(!W.Btn_SaveProfile->isEnabled());
        // Reading the good block again turns Save back on, so the disabling came from the values
        // and is not one-way.
        F.Sim->Write_Memory(Addr_Data, Block);
        W.Btn_ReadData->click();
        QVERIFY(W.Btn_SaveProfile->isEnabled());
        W.Btn_Disconnect->click();
        // Disconnecting disables Save, while Load stays on because it needs no converter.
        QVERIFY(!W.Btn_SaveProfile->isEnabled());
        QVERIFY(W.Btn_LoadProfile->isEnabled());
    }

    // Each row is a file's text and the reason the refusal box must give. An empty text means no
    // file is written at all.
    void A_Profile_That_Cannot_Be_Used_Is_Refused_With_Its_Reason_data() {
        QTest::addColumn<QByteArray>("Text");
        QTest::addColumn<QString>("Why");
        // Head opens the outer object and leaves it open; Serial closes only the serial object.
        // Head + Serial therefore lacks the final brace, which is the "cut short" row.
        const QByteArray Head = R"({"format": "sw40815-profile", "version": 1, )";
        const QByteArray Serial = R"("serial": {"baud": "115200", "parity": "NONE"})";
        QTest::newRow("not there") << QByteArray() << entry(leProfile_Missing);
        QTest::newRow("cut short") << Head + Serial << entry(leProfile_Not_Json);
        // Valid JSON with no format field counts as another program's file.
        QTest::newRow("another program's") << QByteArray(R"({"port": "COM1"})") << entry(leProfile_Foreign);
        // Version 3 is refused, and the reason names the number found.
        QTest::newRow("newer") << QByteArray(R"({"format": "sw40815-profile", "version": 3})")
                               << entry(leProfile_Newer).arg(3);
        // Here the closing "}}" ends both the mbus object and the outer one, so only the missing
        // parity is wrong.
        QTest::newRow("no M-Bus parity") << Head + Serial + R"(, "mbus": {"baud": "2400"}})"
                                         << entry(leProfile_No_Value).arg(QStringLiteral("mbus.parity"));
        // Per the expected reason, 57600 is not in the M-Bus baud table, and the reason names both
        // the field and the value.
        QTest::newRow("M-Bus baud outside the table")
            << Head + Serial + R"(, "mbus": {"baud": "57600", "parity": "ODD"}})"
            << entry(leProfile_Bad_Value).arg(QStringLiteral("mbus.baud"), QStringLiteral("57600"));
        // A serial side of 9600 EVEN instead of Head + Serial's 115200 NONE. The reason quotes the
        // values found in the file.
        QTest::newRow("another serial side")
            << Head +
                   R"("serial": {"baud": "9600", "parity": "EVEN"}, "mbus": {"baud": "2400", "parity": "ODD"}})"
            << entry(leProfile_Serial_Side).arg(QStringLiteral("9600"), QStringLiteral("EVEN"));
    }
    // For every row, a refused load changes nothing: not the choices, the status, Last_Project or
    // the converter.
    void A_Profile_That_Cannot_Be_Used_Is_Refused_With_Its_Reason() {
        QFETCH(QByteArray, Text);
        QFETCH(QString, Why);
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        QVERIFY(W.Connected());
        // Set beforehand so the test can show that a refusal does not replace it.
        Last_Project = QStringLiteral("before.json");
        const QString File = QDir(Path_Projects).filePath(QStringLiteral("p.json"));
        // The "not there" row writes nothing, so the dialog answers with a path to a missing file.
        if (!Text.isEmpty()) F.Write_File(QStringLiteral("PROJECTS/p.json"), Text);
        // Taken before the load, to show afterwards that the status was left alone.
        const QString Status = W.L_SP_Status->text();
        F.Boxes.File_Answer = File;
        W.Btn_LoadProfile->click();
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Error);
        // The box names the path in native separators, then the row's reason.
        QCOMPARE(F.Boxes.Boxes[0].Text, entry(leProfile_Refused).arg(QDir::toNativeSeparators(File), Why));
        QCOMPARE(choices(W), (QStringList{"9600", "NONE"}));
        QCOMPARE(W.L_SP_Status->text(), Status);
        QCOMPARE(Last_Project, QStringLiteral("before.json"));
        // No write reached the converter, even though the window is connected.
        QCOMPARE(F.Sim->Counters().Writes.load(), 0u);
    }
};

QTEST_MAIN(TProfiles)
#include "tst_profiles.moc"
