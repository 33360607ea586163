// Reading and writing the converter's line parameters, and the firmware update, against the
// simulated converter; including buttons pressed while a command waits and a link that drops.

#include "app_fixture.h"
#include "path_wrap.h"

#include "fault_plan.h"
#include "memory_map.h"
#include "sim_memory.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocale>
#include <QMessageBox>
#include <QScopeGuard>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

QStringList values(const TFTessaroFirmWare& W) {
    return {W.L_SP_R_Ser_Baud_Val->text(), W.L_SP_R_Ser_Par_Val->text(), W.L_SP_R_MBus_Baud_Val->text(),
            W.L_SP_R_MBus_Par_Val->text()};
}

// A transfer slow enough for a test to press buttons while it runs.
TSimOptions slow_program(std::chrono::milliseconds Delay = 5ms) {
    TSimOptions Options;
    Options.Program_Delay = Delay;
    return Options;
}

// Every text a label shows while the window's own waits run, in order, without repeats. The label
// is looked at before each event the interface thread takes, so a text that stood between two
// events is seen however late a timer fires.
class TText_Log : public QObject {
public:
    explicit TText_Log(const QLabel& Label) : FLabel(Label) { qApp->installEventFilter(this); }
    QStringList Texts;
    bool Any(TLang_Entry Entry) const {
        return std::any_of(Texts.begin(), Texts.end(),
                           [&](const QString& T) { return Lang_Shown_As(T, Entry); });
    }

protected:
    bool eventFilter(QObject*, QEvent*) override {
        if (Texts.isEmpty() || Texts.last() != FLabel.text()) Texts << FLabel.text();
        return false;
    }

private:
    const QLabel& FLabel;
};

} // namespace

class TCommands : public QObject {
    Q_OBJECT

private slots:
    // Their buttons are disabled, and a call that bypasses them does nothing either.
    void Commands_Do_Nothing_While_Not_Connected() {
        TApp_Fixture F;
        F.Start_Sim();
        F.Write_Image(F.Image_Bytes(256));
        TFTessaroFirmWare& W = F.Open_Window();
        for (QPushButton* Button : {W.Btn_ReadData, W.Btn_WriteData, W.Btn_UpdateFirm}) {
            QVERIFY2(!Button->isEnabled(), qPrintable(Button->objectName()));
            W.Btn_Click(Button);
        }
        QVERIFY(F.Boxes.Boxes.empty());
        QCOMPARE(values(W), QStringList(4, QStringLiteral(" ")));
        QCOMPARE(W.L_Status->text(), QStringLiteral(" "));
        QCOMPARE(F.Sim->Counters().Reads.load(), 0u);
    }

    void Read_Data_Shows_The_Block_Through_The_Code_Tables_data() {
        QTest::addColumn<QByteArray>("Block");
        QTest::addColumn<QStringList>("Shown");
        QTest::newRow("factory") << QByteArray("\x09\x00\x05\x00", 4)
                                 << QStringList{"115200", "NONE", "9600", "NONE"};
        QTest::newRow("all out of range")
            << QByteArray("\x0a\x03\x08\xff", 4) << QStringList{"Error", "Error", "Error", "Error"};
        QTest::newRow("M-Bus side stops at 38400")
            << QByteArray("\x08\x02\x09\x01", 4) << QStringList{"57600", "ODD", "Error", "EVEN"};
    }
    void Read_Data_Shows_The_Block_Through_The_Code_Tables() {
        QFETCH(QByteArray, Block);
        QFETCH(QStringList, Shown);
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        F.Sim->Write_Memory(Addr_Data,
                            std::span(reinterpret_cast<const std::uint8_t*>(Block.constData()), 4));
        W.Btn_ReadData->click();
        QCOMPARE(values(W), Shown);
        QVERIFY(F.Boxes.Boxes.empty());
    }

    void Write_Data_Writes_The_Chosen_M_Bus_Codes() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        W.CB_Baud_MBus->setCurrentText(QStringLiteral("19200"));
        W.CB_Par_MBus->setCurrentText(QStringLiteral("EVEN"));
        W.Btn_WriteData->click();
        QCOMPARE(F.Sim->Counters().Acks.load(), 1u);
        QCOMPARE(F.Sim->Read_Memory(Addr_Data, 4), (std::vector<std::uint8_t>{9, 0, 6, 1}));
        QCOMPARE(values(W), QStringList(4, QStringLiteral(" ")));
        QVERIFY(F.Boxes.Boxes.empty());
    }

    // The outcome stands under the two buttons, never in the firmware group, and the next
    // write's outcome replaces it.
    void Write_Data_Says_How_It_Ended_data() {
        QTest::addColumn<QString>("Fault");
        QTest::addColumn<quint32>("Word");
        QTest::addColumn<int>("First");
        QTest::addColumn<int>("Second");
        QTest::newRow("acknowledged") << "" << 0u << int(leParams_Written) << int(leParams_Written);
        QTest::newRow("not acknowledged, then acknowledged")
            << "drop-ack@1" << 0u << int(leParams_Not_Acknowledged) << int(leParams_Written);
        // Half an acknowledgement, the rest long after it was judged.
        QTest::newRow("garbled acknowledgement, then acknowledged")
            << "split-ack=600@1" << 0u << int(leAnswer_Garbled) << int(leParams_Written);
        QTest::newRow("no answer") << "silent@1-" << 0u << int(leNo_Answer) << int(leNo_Answer);
        QTest::newRow("refused by protection") << "" << 1u << int(leProtection_Why) << int(leProtection_Why);
    }
    void Write_Data_Says_How_It_Ended() {
        QFETCH(QString, Fault);
        QFETCH(quint32, Word);
        QFETCH(int, First);
        QFETCH(int, Second);
        TApp_Fixture F;
        TSimOptions Options;
        if (!Fault.isEmpty())
            QVERIFY_THROWS_NO_EXCEPTION(Options.Fault_Plan = Fault_Plan({Fault.toStdString()}));
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        F.Sim->Set_Protection(Word);
        for (const int Outcome : {First, Second}) {
            W.Btn_WriteData->click();
            QCOMPARE(W.L_SP_Status->text(), Outcome == leProtection_Why
                                                ? entry(leProtection_Why).arg(QStringLiteral("0x00000001"))
                                                : entry(TLang_Entry(Outcome)));
        }
        QCOMPARE(W.L_Status->text(), QStringLiteral(" "));
        // Only the protection's refusal is a message box as well.
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(Word != 0 ? 2 : 0));
    }

    // A refusal names the word that refused, as the command-line tool prints it.
    void The_Protection_Word_Admits_Or_Refuses_data() {
        QTest::addColumn<quint32>("Word");
        QTest::addColumn<bool>("Admitted");
        QTest::addColumn<QString>("Shown");
        QTest::newRow("0") << quint32(0) << true << "";
        QTest::newRow("0xA7") << quint32(0xA7) << true << "";
        QTest::newRow("1") << quint32(1) << false << "0x00000001";
        QTest::newRow("0x1A7") << quint32(0x1A7) << false << "0x000001A7";
        QTest::newRow("0xFFFFFFFF") << quint32(0xFFFFFFFF) << false << "0xFFFFFFFF";
    }
    void The_Protection_Word_Admits_Or_Refuses() {
        QFETCH(quint32, Word);
        QFETCH(bool, Admitted);
        QFETCH(QString, Shown);
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        F.Sim->Set_Protection(Word);
        F.Write_Image(F.Image_Bytes(300));
        W.Btn_ReadData->click();
        W.Btn_WriteData->click();
        W.Btn_UpdateFirm->click();
        if (Admitted) {
            QVERIFY(F.Boxes.Boxes.empty());
            QCOMPARE(W.L_SP_R_Ser_Baud_Val->text(), QStringLiteral("115200"));
            QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
            QVERIFY(F.Sim->Counters().Writes.load() > 0);
            return;
        }
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(3));
        for (const TShown_Box& Box : F.Boxes.Boxes) {
            QCOMPARE(Box.Text, entry(leProtection_Why).arg(Shown));
            QCOMPARE(Box.Icon, TBox_Icon::Error);
        }
        QCOMPARE(values(W), QStringList(4, QStringLiteral(" ")));
        QCOMPARE(F.Sim->Counters().Writes.load(), 0u);
        QCOMPARE(W.L_Status->text(), entry(leProtection_Why).arg(Shown));
    }

    // A refused protection word is told alike by every command: one error box, and the same line
    // in the command's own status label; nothing is written.
    void Every_Command_Tells_A_Refusal_Alike_data() {
        QTest::addColumn<QString>("Button");
        QTest::addColumn<QString>("Status");
        QTest::newRow("Write Data") << QStringLiteral("Btn_WriteData") << QStringLiteral("L_SP_Status");
        QTest::newRow("Read Data") << QStringLiteral("Btn_ReadData") << QStringLiteral("L_SP_Status");
        QTest::newRow("Update Firmware") << QStringLiteral("Btn_UpdateFirm") << QStringLiteral("L_Status");
    }
    void Every_Command_Tells_A_Refusal_Alike() {
        QFETCH(QString, Button);
        QFETCH(QString, Status);
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        F.Sim->Set_Protection(1);
        F.Write_Image(F.Image_Bytes(300));
        W.findChild<QPushButton*>(Button)->click();
        const QString Refusal = entry(leProtection_Why).arg(QStringLiteral("0x00000001"));
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Text, Refusal);
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Error);
        for (QLabel* Label : {W.L_SP_Status, W.L_Status})
            QCOMPARE(Label->text(), Label->objectName() == Status ? Refusal : QStringLiteral(" "));
        QCOMPARE(F.Sim->Counters().Writes.load(), 0u);
    }

    // A converter whose protection word could not be judged: every command says why in its own
    // status line, and only Read Data adds a box; nothing is written.
    void Every_Command_Says_Why_The_Converter_Was_Not_Understood_data() {
        QTest::addColumn<QString>("Fault");
        QTest::addColumn<int>("Why");
        QTest::newRow("silent") << "silent@1-" << int(leNo_Answer);
        QTest::newRow("answers with a wrong checksum") << "corrupt@1-" << int(leAnswer_Garbled);
        QTest::newRow("answers one byte short") << "noise@1-" << int(leAnswer_Garbled);
    }
    void Every_Command_Says_Why_The_Converter_Was_Not_Understood() {
        QFETCH(QString, Fault);
        QFETCH(int, Why);
        TApp_Fixture F;
        TSimOptions Options;
        QVERIFY_THROWS_NO_EXCEPTION(Options.Fault_Plan = Fault_Plan({Fault.toStdString()}));
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        F.Write_Image(F.Image_Bytes(300));
        QVERIFY(W.Connected());
        const QString Said = entry(TLang_Entry(Why));
        W.Btn_ReadData->click();
        QCOMPARE(W.L_SP_Status->text(), Said);
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Text, Said);
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Error);
        QCOMPARE(values(W), QStringList(4, QStringLiteral(" ")));
        W.L_SP_Status->clear();
        W.Btn_WriteData->click();
        QCOMPARE(W.L_SP_Status->text(), Said);
        QCOMPARE(W.L_Status->text(), QStringLiteral(" "));
        W.Btn_UpdateFirm->click();
        QCOMPARE(W.L_Status->text(), Said);
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Sim->Counters().Writes.load(), 0u);
    }

    // The second Read Data fails after a good one: its values go, and the line and the box say
    // why. Reads 1 and 3 are the protection words, 2 and 4 the parameter blocks.
    void Read_Data_Says_Why_It_Failed_data() {
        QTest::addColumn<QString>("Fault");
        QTest::addColumn<int>("Why");
        QTest::newRow("block not answered") << "silent@4-" << int(leNo_Answer);
        QTest::newRow("block with a wrong checksum") << "corrupt@4" << int(leAnswer_Garbled);
        QTest::newRow("block one byte short") << "noise@4" << int(leAnswer_Garbled);
        QTest::newRow("protection word with a wrong checksum") << "corrupt@3" << int(leAnswer_Garbled);
    }
    void Read_Data_Says_Why_It_Failed() {
        QFETCH(QString, Fault);
        QFETCH(int, Why);
        TApp_Fixture F;
        TSimOptions Options;
        QVERIFY_THROWS_NO_EXCEPTION(Options.Fault_Plan = Fault_Plan({Fault.toStdString()}));
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        F.Sim->Write_Memory(Addr_Data, std::vector<std::uint8_t>{9, 0, 5, 0});
        W.Btn_ReadData->click();
        QCOMPARE(values(W), (QStringList{"115200", "NONE", "9600", "NONE"}));
        W.Btn_ReadData->click();
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Text, entry(TLang_Entry(Why)));
        QCOMPARE(values(W), QStringList(4, QStringLiteral(" ")));
        QCOMPARE(W.L_SP_Status->text(), entry(TLang_Entry(Why)));
    }

    void An_Update_Writes_Reads_Back_And_Compares_data() {
        QTest::addColumn<int>("Size");
        QTest::addColumn<bool>("Read_Back");
        QTest::newRow("1000 bytes, read back") << 1000 << true;
        QTest::newRow("1000 bytes, no read-back") << 1000 << false;
        QTest::newRow("one whole block") << 128 << true;
    }
    void An_Update_Writes_Reads_Back_And_Compares() {
        QFETCH(int, Size);
        QFETCH(bool, Read_Back);
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        const auto Image = F.Image_Bytes(static_cast<std::size_t>(Size), 5);
        F.Write_Image(Image);
        W.CB_Firm_Read->setChecked(Read_Back);
        W.Btn_UpdateFirm->click();
        QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
        QCOMPARE(W.GPB->value(), 100);
        QVERIFY(F.Boxes.Boxes.empty());
        QCOMPARE(F.Sim->Read_Memory(Addr_Prg_Start, Image.size()), Image);
        QCOMPARE(F.Sim->Counters().Writes.load(), static_cast<std::uint32_t>((Size + 127) / 128));
        QVERIFY(F.Readback_Files().isEmpty());
    }

    // Made while nothing has been written yet, so an update whose check could not run is never
    // started; named after this run, and gone at the end.
    void The_Read_Back_File_Is_Made_Before_The_First_Block() {
        TApp_Fixture F;
        TSimOptions Paced;
        Paced.Pace = true;
        TFTessaroFirmWare& W = F.Connected_Window(Paced);
        const std::uint32_t Blocks = 64;
        F.Write_Image(F.Image_Bytes(Blocks * 128, 8));
        W.CB_Firm_Read->setChecked(true);
        QStringList During_Write;
        std::uint32_t Written = 0;
        TWhen Writing([&] { return F.Sim->Counters().Writes.load() >= 1; },
                      [&] {
                          During_Write = F.Readback_Files();
                          Written = F.Sim->Counters().Writes.load();
                      });
        W.Btn_UpdateFirm->click();
        QVERIFY(Writing.Done());
        QVERIFY(Written < Blocks);
        QCOMPARE(During_Write.size(), 1);
        QVERIFY2(During_Write[0].endsWith(QStringLiteral("_%1.b79").arg(QCoreApplication::applicationPid())),
                 qPrintable(During_Write[0]));
        QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
        QVERIFY(F.Readback_Files().isEmpty());
    }

    // The converter keeps wrong bytes in some blocks: the blocks that differ are read again, the
    // status line saying so meanwhile, and the end says how many differ and where the first is.
    // Writes 1 to 8 are the image's eight blocks.
    void A_Read_Back_That_Differs_Says_How_Many_Blocks_And_Where_data() {
        QTest::addColumn<QStringList>("Faults");
        QTest::addColumn<QString>("Differing");
        QTest::addColumn<QString>("First");
        QTest::newRow("third block") << QStringList{"flip@3"} << "1"
                                     << "0x00004100";
        QTest::newRow("fifth and last block") << QStringList{"flip@5", "flip@8"} << "2"
                                              << "0x00004200";
    }
    void A_Read_Back_That_Differs_Says_How_Many_Blocks_And_Where() {
        QFETCH(QStringList, Faults);
        QFETCH(QString, Differing);
        QFETCH(QString, First);
        TApp_Fixture F;
        TSimOptions Options;
        std::vector<std::string> Words;
        for (const QString& Fault : Faults)
            Words.push_back(Fault.toStdString());
        QVERIFY_THROWS_NO_EXCEPTION(Options.Fault_Plan = Fault_Plan(Words));
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        F.Write_Image(F.Image_Bytes(1000, 6));
        W.CB_Firm_Read->setChecked(true);
        TText_Log Log(*W.L_Status);
        W.Btn_UpdateFirm->click();
        QVERIFY2(Log.Texts.contains(entry(leRead_Again).arg(Differing)), qPrintable(Log.Texts.join(u'\n')));
        QCOMPARE(W.L_Status->text(), entry(leRead_Back_Differs).arg(Differing, QStringLiteral("8"), First));
        QVERIFY(F.Boxes.Boxes.empty());
        QVERIFY(F.Readback_Files().isEmpty());
    }

    // The status line says what is wrong with the image, with the size found and the size allowed.
    void Unusable_Images_Are_Refused_Unsent_data() {
        QTest::addColumn<int>("Size");
        QTest::addColumn<int>("Why");
        QTest::newRow("empty") << 0 << int(leImage_Empty);
        QTest::newRow("one byte larger than the program region")
            << int(Prg_Size + 1) << int(leImage_Too_Large);
    }
    void Unusable_Images_Are_Refused_Unsent() {
        QFETCH(int, Size);
        QFETCH(int, Why);
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        F.Write_Image(F.Image_Bytes(static_cast<std::size_t>(Size)));
        W.CB_Firm_Read->setChecked(true);
        W.Btn_UpdateFirm->click();
        const QString Image =
            Keep_Paths_Whole(QDir::toNativeSeparators(F.Path(QStringLiteral("MASTER/Sim40815.sim"))));
        QCOMPARE(W.L_Status->text(),
                 Why == leImage_Empty ? entry(leImage_Empty).arg(Image)
                                      : entry(leImage_Too_Large).arg(Image, QString::number(Size), "131072"));
        QVERIFY(F.Boxes.Boxes.empty());
        QCOMPARE(F.Sim->Counters().Writes.load(), 0u);
        QCOMPARE(F.Sim->Counters().Reads.load(), 2u); // the protection word, at Connect and here
        QVERIFY(F.Readback_Files().isEmpty());
        QVERIFY(W.Connected());
    }

    // The box as before, and the status line, which would otherwise stay blank, says the same.
    void A_Missing_Image_Is_Reported() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        W.Btn_UpdateFirm->click();
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Text, entry(leFirmware_Missing));
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Error);
        QCOMPARE(W.L_Status->text(), entry(leFirmware_Missing));
        QCOMPARE(F.Sim->Counters().Writes.load(), 0u);
    }

    // Before an update the group shows what it would write, and follows the file as it changes.
    void The_Firmware_Group_Shows_The_Image_To_Be_Written() {
        TApp_Fixture F;
        const QString Language = Lang_Name;
        const auto Restore = qScopeGuard([&] { Lang_Name = Language; });
        TFTessaroFirmWare& W = F.Open_Window();
        QCOMPARE(W.L_Firm_Image->text(), QStringLiteral(" "));
        const QString Image = F.Path(QStringLiteral("MASTER/Sim40815.sim"));
        const auto shown = [&](const QString& Size, const QLocale& Locale) {
            return entry(leImage_Info)
                .arg(QStringLiteral("Sim40815.sim"), Size,
                     Locale.toString(QFileInfo(Image).lastModified(), QLocale::ShortFormat));
        };
        F.Write_Image(F.Image_Bytes(300));
        QTRY_COMPARE_WITH_TIMEOUT(W.L_Firm_Image->text(), shown("300", QLocale(QLocale::English)), 30000);
        F.Write_Image(F.Image_Bytes(1000));
        QTRY_COMPARE_WITH_TIMEOUT(W.L_Firm_Image->text(), shown("1000", QLocale(QLocale::English)), 30000);
        // Another language: its words and its way of writing a date.
        Lang_Name = QStringLiteral("Deutsch");
        Lang_Strings[leImage_Info] = QStringLiteral("Abbild: %1 (%2 Bytes) vom %3");
        W.Change_Language();
        QCOMPARE(W.L_Firm_Image->text(), shown("1000", QLocale(QLocale::German)));
        QVERIFY(QFile::remove(Image));
        QTRY_COMPARE_WITH_TIMEOUT(W.L_Firm_Image->text(), QStringLiteral(" "), 30000);
        F.Write_Image(F.Image_Bytes(128));
        QTRY_COMPARE_WITH_TIMEOUT(W.L_Firm_Image->text(), shown("128", QLocale(QLocale::German)), 30000);
    }

    // Both leave the converter half-written or unchecked, so both ask; No leaves the transfer running.
    void Leaving_A_Transfer_Asks_First_data() {
        QTest::addColumn<QString>("Leave");
        QTest::addColumn<bool>("Read_Back");
        QTest::addColumn<bool>("Yes");
        QTest::newRow("Disconnect while writing, Yes") << "Btn_Disconnect" << false << true;
        QTest::newRow("Disconnect while writing, No") << "Btn_Disconnect" << false << false;
        QTest::newRow("Disconnect while reading back, Yes") << "Btn_Disconnect" << true << true;
        QTest::newRow("Disconnect while reading back, No") << "Btn_Disconnect" << true << false;
        QTest::newRow("Close while writing, Yes") << "Btn_Close" << false << true;
        QTest::newRow("Close while writing, No") << "Btn_Close" << false << false;
    }
    void Leaving_A_Transfer_Asks_First() {
        QFETCH(QString, Leave);
        QFETCH(bool, Read_Back);
        QFETCH(bool, Yes);
        TApp_Fixture F;
        // At the line's own pace, so that the read-back too lasts long enough to be left.
        TSimOptions Options;
        Options.Pace = true;
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        const auto Image = F.Image_Bytes(64 * 128, 7);
        F.Write_Image(Image);
        W.CB_Firm_Read->setChecked(Read_Back);
        F.Boxes.Answer = Yes;
        const std::int32_t Phase = Read_Back ? St_Read_Mem : St_Write_Mem;
        TWhen Press(
            [&] { return W.Worker() && W.Worker()->stato.load() == Phase && W.Worker()->nciclo.load() >= 2; },
            [&] { W.findChild<QPushButton*>(Leave)->click(); });
        W.Btn_UpdateFirm->click();
        QVERIFY(Press.Done());
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Question);
        QCOMPARE(F.Boxes.Boxes[0].Text, entry(Read_Back ? leConfirm_Stop_Read : leConfirm_Stop_Write));
        QCOMPARE(QFileInfo::exists(F.Path(QStringLiteral("Tessaro.xml"))), Yes && Leave == "Btn_Close");
        QVERIFY(F.Readback_Files().isEmpty());
        if (!Yes) {
            QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
            QVERIFY(W.Connected());
            QCOMPARE(F.Sim->Read_Memory(Addr_Prg_Start, Image.size()), Image);
            return;
        }
        QCOMPARE(W.L_Status->text(), entry(Read_Back ? leRead_Interrupted : leWrite_Interrupted));
        QVERIFY(!W.Connected());
        QVERIFY(W.Worker() == nullptr);
        QVERIFY(!W.T_Auto->isActive());
        // The port is free again at once.
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY(W.Connected());
    }

    void A_Lost_Link_During_A_Command_Is_Said_Once_data() {
        QTest::addColumn<QString>("Button");
        QTest::addColumn<QString>("Fault");
        QTest::newRow("Read Data") << "Btn_ReadData"
                                   << "hangup@1";
        QTest::newRow("Write Data") << "Btn_WriteData"
                                    << "hangup@1";
        QTest::newRow("Update Firmware") << "Btn_UpdateFirm"
                                         << "hangup@5";
    }
    void A_Lost_Link_During_A_Command_Is_Said_Once() {
        QFETCH(QString, Button);
        QFETCH(QString, Fault);
        TApp_Fixture F;
        TSimOptions Options = slow_program();
        QVERIFY_THROWS_NO_EXCEPTION(Options.Fault_Plan = Fault_Plan({Fault.toStdString()}));
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        F.Write_Image(F.Image_Bytes(64 * 128, 8));
        W.findChild<QPushButton*>(Button)->click();
        // The monitor's word about the same hang-up may come late: it must add nothing.
        QTest::qWait(50);
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(F.Boxes.Boxes[0].Text, entry(leAdapter_Lost));
        QCOMPARE(F.Boxes.Boxes[0].Icon, TBox_Icon::Error);
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Disconnected));
        QVERIFY(!W.Connected());
        QVERIFY(W.Worker() == nullptr);
        QCOMPARE(W.L_Status->text(),
                 Button == "Btn_UpdateFirm" ? entry(leWrite_Interrupted) : QStringLiteral(" "));
    }

    void During_An_Update_The_Other_Commands_Cannot_Start_data() {
        QTest::addColumn<QString>("Button");
        QTest::newRow("Update Firmware") << "Btn_UpdateFirm";
        QTest::newRow("Read Data") << "Btn_ReadData";
        QTest::newRow("Write Data") << "Btn_WriteData";
        QTest::newRow("Connect") << "Btn_Connect";
    }
    void During_An_Update_The_Other_Commands_Cannot_Start() {
        QFETCH(QString, Button);
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window(slow_program());
        const auto Image = F.Image_Bytes(32 * 128, 9);
        F.Write_Image(Image);
        W.CB_Firm_Read->setChecked(true);
        QPushButton* Pressed = W.findChild<QPushButton*>(Button);
        bool Enabled_During = true;
        QStringList Before, After;
        TWhen Press([&] { return F.Sim->Counters().Writes.load() >= 2; },
                    [&] {
                        Enabled_During = Pressed->isEnabled();
                        Before = QStringList{W.L_Status->text(), W.L_SP_Status->text(), W.L_Con_Res->text()};
                        Pressed->click();
                        W.Btn_Click(Pressed); // a call that bypasses the button
                        After = QStringList{W.L_Status->text(), W.L_SP_Status->text(), W.L_Con_Res->text()};
                    });
        W.Btn_UpdateFirm->click();
        QVERIFY(Press.Done());
        QVERIFY(!Enabled_During);
        QCOMPARE(After, Before); // a status line only speaks of its own command
        QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
        QVERIFY(Pressed->isEnabled());
        QVERIFY(F.Boxes.Boxes.empty());
        QCOMPARE(F.Sim->Read_Memory(Addr_Prg_Start, Image.size()), Image);
        QCOMPARE(F.Sim->Read_Memory(Addr_Data, 4), (std::vector<std::uint8_t>{9, 0, 5, 0}));
    }

    void A_Converter_That_Falls_Silent_Is_Said_And_Given_Up_data() {
        QTest::addColumn<bool>("Read_Back");
        QTest::addColumn<QString>("Fault");
        // Frame 1 is the protection read, 2 to 9 the eight blocks, 10 on the read-back.
        QTest::newRow("while writing") << false << "silent@2-";
        QTest::newRow("while reading back") << true << "silent@10-";
    }
    void A_Converter_That_Falls_Silent_Is_Said_And_Given_Up() {
        QFETCH(bool, Read_Back);
        QFETCH(QString, Fault);
        TApp_Fixture F;
        TSimOptions Options;
        QVERIFY_THROWS_NO_EXCEPTION(Options.Fault_Plan = Fault_Plan({Fault.toStdString()}));
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        F.Write_Image(F.Image_Bytes(1000, 11));
        W.CB_Firm_Read->setChecked(Read_Back);
        W.Stall_Limit_ms = 4000;
        TText_Log Log(*W.L_Status);
        W.Btn_UpdateFirm->click();
        QVERIFY2(Log.Texts.contains(entry(Read_Back ? leRead_Silent : leWrite_Silent).arg("3", "0", "8")),
                 qPrintable(Log.Texts.join(u'\n')));
        QCOMPARE(W.L_Status->text(), entry(Read_Back ? leRead_Stalled : leWrite_Stalled));
        QVERIFY(F.Boxes.Boxes.empty());
        QVERIFY(W.Connected());
        QCOMPARE(W.Worker()->stato.load(), St_Idle);
        QVERIFY(F.Readback_Files().isEmpty());
        QVERIFY(W.Btn_UpdateFirm->isEnabled());
    }

    // The adapter pulled while the question to leave an update is open: the question no longer
    // stands, the window says the truth behind it at once, and the loss is told once, also when
    // the answer came just as the adapter went.
    void A_Pulled_Adapter_Withdraws_The_Stop_Question_data() {
        QTest::addColumn<QString>("Leave");
        QTest::addColumn<int>("Answer"); // -1 none; 0 No, 1 Yes, given as the window told the loss
        QTest::newRow("Disconnect, unanswered") << "Btn_Disconnect" << -1;
        QTest::newRow("Close, unanswered") << "Btn_Close" << -1;
        QTest::newRow("Disconnect, No as it went") << "Btn_Disconnect" << 0;
        QTest::newRow("Disconnect, Yes as it went") << "Btn_Disconnect" << 1;
    }
    void A_Pulled_Adapter_Withdraws_The_Stop_Question() {
        QFETCH(QString, Leave);
        QFETCH(int, Answer);
        TApp_Fixture F;
        TSimOptions Options;
        Options.Pace = true;
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        F.Write_Image(F.Image_Bytes(64 * 128, 13));
        TWhen Press(
            [&] {
                return W.Worker() && W.Worker()->stato.load() == St_Write_Mem &&
                       W.Worker()->nciclo.load() >= 2;
            },
            [&] { W.findChild<QPushButton*>(Leave)->click(); });
        TWhen Pull([&] { return F.Boxes.Asking; }, [&] { F.Sim->Stop(); });
        QStringList While_Asked; // as the question goes
        F.Boxes.Answer = Answer == 1;
        F.Boxes.Answered_When = [&] {
            While_Asked = {W.L_Con_Res->text(), W.L_Status->text(),
                           W.T_Auto->isActive() ? QStringLiteral("ticking") : QStringLiteral("stopped")};
            return Answer >= 0 && !W.Connected();
        };
        W.Btn_UpdateFirm->click();
        QVERIFY(Press.Done());
        QVERIFY(Pull.Done());
        QCOMPARE(While_Asked,
                 (QStringList{entry(leCon_Disconnected), entry(leWrite_Interrupted), "stopped"}));
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(2));
        QCOMPARE(F.Boxes.Boxes[0].Text, entry(leConfirm_Stop_Write));
        QCOMPARE(F.Boxes.Boxes[0].Withdrawn, Answer < 0);
        QCOMPARE(F.Boxes.Boxes[1].Text, entry(leAdapter_Lost));
        QCOMPARE(W.L_Status->text(), entry(leWrite_Interrupted));
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Disconnected));
        QVERIFY(!W.Connected());
        QVERIFY(W.Worker() == nullptr);
        QVERIFY(!W.Btn_UpdateFirm->isEnabled());
        // Unanswered, the close did not happen: the window stays to tell the loss.
        QVERIFY(!QFileInfo::exists(F.Path(QStringLiteral("Tessaro.xml"))));
        QVERIFY(F.Readback_Files().isEmpty());
    }

    // The real question, as the default seam shows it: Enter and Escape keep the transfer
    // running, and a pulled adapter takes the box away by itself.
    void The_Real_Stop_Question_Keeps_The_Transfer_data() {
        QTest::addColumn<int>("Key"); // 0: no key, the adapter is pulled
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
        QTest::newRow("adapter pulled") << 0;
    }
    void The_Real_Stop_Question_Keeps_The_Transfer() {
        QFETCH(int, Key);
        TApp_Fixture F;
        TSimOptions Options;
        Options.Pace = true;
        TFTessaroFirmWare& W = F.Connected_Window(Options);
        W.show();
        QVERIFY(QTest::qWaitForWindowExposed(&W));
        Set_Ui_Seam(nullptr);
        F.Boxes.Ask_Through = &Ui_Seam();
        Set_Ui_Seam(&F.Boxes);
        const auto Image = F.Image_Bytes(48 * 128, 14);
        F.Write_Image(Image);
        TWhen Press(
            [&] {
                return W.Worker() && W.Worker()->stato.load() == St_Write_Mem &&
                       W.Worker()->nciclo.load() >= 2;
            },
            [&] { W.Btn_Disconnect->click(); });
        bool Still_Open = false;
        QDeadlineTimer Bound(QDeadlineTimer::Forever);
        TWhen Answer([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); },
                     [&] {
                         Bound.setRemainingTime(30000);
                         auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (Key == 0) return F.Sim->Stop();
                         QTest::keyClick(Box->focusWidget() ? Box->focusWidget() : Box, Qt::Key(Key));
                     });
        // A box that did not go by itself is answered No after a generous bound, and the row fails.
        TWhen Unstick(
            [&] { return Answer.Done() && Bound.hasExpired() && QApplication::activeModalWidget(); },
            [&] {
                Still_Open = true;
                qobject_cast<QMessageBox*>(QApplication::activeModalWidget())
                    ->button(QMessageBox::No)
                    ->click();
            });
        W.Btn_UpdateFirm->click();
        QVERIFY(Answer.Done());
        QVERIFY(!Still_Open);
        QVERIFY(F.Boxes.Boxes.size() >= 1);
        QCOMPARE(F.Boxes.Boxes[0].Text, entry(leConfirm_Stop_Write));
        QVERIFY(F.Boxes.Boxes[0].Keeps_Work);
        if (Key == 0) {
            QCOMPARE(F.Boxes.Boxes.size(), std::size_t(2));
            QCOMPARE(F.Boxes.Boxes[1].Text, entry(leAdapter_Lost));
            QCOMPARE(W.L_Status->text(), entry(leWrite_Interrupted));
            QVERIFY(!W.Connected());
            return;
        }
        QCOMPARE(F.Boxes.Boxes.size(), std::size_t(1));
        QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
        QVERIFY(W.Connected());
        QCOMPARE(F.Sim->Read_Memory(Addr_Prg_Start, Image.size()), Image);
    }

    // Nothing of a finished update stands beside the next command: its bar is back at 0 and its
    // line says only what the new command says.
    void Each_Command_Starts_With_A_Clear_Firmware_Group_data() {
        QTest::addColumn<QString>("Button");
        QTest::addColumn<bool>("Protected");
        QTest::newRow("Read Data") << "Btn_ReadData" << false;
        QTest::newRow("Write Data") << "Btn_WriteData" << false;
        QTest::newRow("Update Firmware, refused") << "Btn_UpdateFirm" << true;
    }
    void Each_Command_Starts_With_A_Clear_Firmware_Group() {
        QFETCH(QString, Button);
        QFETCH(bool, Protected);
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window();
        // The firmware line after it: the refusal of its own, or nothing.
        const QString Status =
            Protected ? entry(leProtection_Why).arg(QStringLiteral("0x00000001")) : QStringLiteral(" ");
        F.Write_Image(F.Image_Bytes(300, 15));
        W.Btn_UpdateFirm->click();
        QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
        QCOMPARE(W.GPB->value(), 100);
        F.Sim->Set_Protection(Protected ? 1 : 0);
        W.findChild<QPushButton*>(Button)->click();
        QCOMPARE(W.L_Status->text(), Status);
        QCOMPARE(W.GPB->value(), 0);
    }

    void Progress_Says_The_Step_The_Blocks_And_The_Time_Left() {
        TApp_Fixture F;
        TFTessaroFirmWare& W = F.Connected_Window(slow_program(30ms));
        F.Write_Image(F.Image_Bytes(100 * 128, 12));
        W.CB_Firm_Read->setChecked(true);
        TText_Log Log(*W.L_Status);
        W.Btn_UpdateFirm->click();
        QCOMPARE(W.L_Status->text(), entry(leUpdate_Done));
        const QString Texts = Log.Texts.join(u'\n');
        // Each step is told with its blocks done of the 100 before the time left is known; how
        // many are done when it is first told depends on how soon the interface thread looks.
        const auto Counted = [&](TLang_Entry Entry) {
            for (int Done = 0; Done < 100; ++Done)
                if (Log.Texts.contains(entry(Entry).arg(QString::number(Done), QStringLiteral("100"))))
                    return true;
            return false;
        };
        QVERIFY2(Counted(leWrite_Progress), qPrintable(Texts));
        QVERIFY2(Log.Any(leWrite_Progress_Left), qPrintable(Texts));
        QVERIFY2(Counted(leRead_Progress), qPrintable(Texts));
        QVERIFY2(!Log.Any(leWrite_Silent), qPrintable(Texts));
    }
};

QTEST_MAIN(TCommands)
#include "tst_commands.moc"
