// The port box on a made-up system: what it says of each adapter, how it follows adapters plugged
// in and pulled, and what a failed Connect tells of the system.

#include "app_fixture.h"
#include "comm_int.h"
#include "fake_system.h"
#include "path_wrap.h"
#include "test_platform.h"

#include <future>

namespace {

// A CH340 whose port minicom holds under a lock, with ModemManager running beside it.
void held_by_minicom(TFakeSystem& Sys) {
    Sys.Usb_Adapter("ttyUSB0", TFakeUsb::Ch340());
    Sys.Held_By("ttyUSB0", 4321, "minicom");
    Sys.Process(812, "ModemManager");
}

QString held_by_minicom_text(const TFakeSystem& Sys) {
    const QString Lock = QStringLiteral("/run/lock/LCK..ttyUSB0"); // as the system names it
    return entry(leDoc_Held_Locked)
        .arg(QString::fromStdString(Sys.Node("ttyUSB0")), QStringLiteral("4321"), QStringLiteral("minicom"),
             Lock);
}

// A port whose open waits until the test lets it go on.
class THeld_Comm final : public TComm {
public:
    explicit THeld_Comm(std::shared_future<void> Go) : FGo(std::move(Go)) {}

protected:
    void CreateHandle() override {
        FGo.wait();
        TComm::CreateHandle();
    }

private:
    std::shared_future<void> FGo;
};

QString described(const QString& Name) {
    return entry(lePort_With_Adapter).arg(Name, QStringLiteral("FTDI FT232R (A50285BI)"));
}

QStringList names(const TFTessaroFirmWare& W) {
    QStringList Names;
    for (int i = 0; i < W.CB_ComPort->count(); ++i)
        Names << W.CB_ComPort->itemData(i).toString();
    return Names;
}

TPortEvent plug_event(TPortEvent::TKind Kind, const std::string& Tty) {
    return {Kind, Tty, "/dev/" + Tty};
}

} // namespace

class TPorts : public QObject {
    Q_OBJECT

private slots:
    void Each_Port_Shows_Its_Adapter_And_Its_Paths() {
        if (const char* Why = Missing(TTest_Need::Made_Up_System)) QSKIP(Why);
        TApp_Fixture F;
        TFakeSystem Sys("tst_ports_box");
        Sys.Uart("ttyS0");
        Sys.Usb_Adapter("ttyUSB0", TFakeUsb::Ftdi());
        TFTessaroFirmWare& W = F.Open_Window();
        W.Use_System(QString::fromStdString(Sys.Root.string()));

        QCOMPARE(names(W), (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2")}));
        QCOMPARE(W.CB_ComPort->itemText(1), described(QStringLiteral("COM2")));
        QCOMPARE(W.CB_ComPort->itemData(1, Qt::ToolTipRole).toString(),
                 QStringList({QString::fromStdString(Sys.Node("ttyUSB0")),
                              QString::fromStdString(
                                  Sys.Path("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0")),
                              QString::fromStdString(
                                  Sys.Path("dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"))})
                     .join(QLatin1Char('\n')));
        // A port the system knows nothing of (the simulator's pseudo-terminal) shows its name only.
        F.Start_Sim();
        W.ReFresh_ComList();
        QCOMPARE(W.CB_ComPort->itemText(W.CB_ComPort->findData(QStringLiteral("COM9"))),
                 QStringLiteral("COM9"));
        // Another language may say it otherwise.
        Lang_Strings[lePort_With_Adapter] = QStringLiteral("%2 (%1)");
        W.Change_Language();
        QCOMPARE(W.CB_ComPort->itemText(W.CB_ComPort->findData(QStringLiteral("COM2"))),
                 QStringLiteral("FTDI FT232R (A50285BI) (COM2)"));
    }

    void The_List_Follows_Adapters_Plugged_In_And_Pulled() {
        if (const char* Why = Missing(TTest_Need::Made_Up_System)) QSKIP(Why);
        TApp_Fixture F;
        F.Start_Sim();
        TFakeSystem Sys("tst_ports_plug");
        Sys.Uart("ttyS0");
        TFTessaroFirmWare& W = F.Open_Window();
        W.Use_System(QString::fromStdString(Sys.Root.string()));
        F.Select_Port(QStringLiteral("COM1"));

        // Plugged in while nothing is connected: the new adapter is the one chosen.
        Sys.Usb_Adapter("ttyUSB0", TFakeUsb::Ftdi());
        W.Ports_Changed({plug_event(TPortEvent::TKind::pkAdded, "ttyUSB0")});
        QCOMPARE(W.CB_ComPort->currentText(), described(QStringLiteral("COM2")));

        // Pulled: it leaves the list; the UART chosen again stays chosen through a refresh.
        Sys.Unplug("1-1");
        F.Select_Port(QStringLiteral("COM1"));
        W.Ports_Changed({plug_event(TPortEvent::TKind::pkRemoved, "ttyUSB0")});
        QCOMPARE(names(W), (QStringList{QStringLiteral("COM1"), QStringLiteral("COM9")}));
        QCOMPARE(W.Selected_Port(), QStringLiteral("COM1"));

        // Another adapter first, then the first one back in another socket under another name:
        // each keeps the number it had, and while connected the choice is left alone.
        TFakeUsb Other = TFakeUsb::Ftdi("1-3", "B1");
        Other.Links.clear();
        Sys.Usb_Adapter("ttyUSB0", Other);
        W.Ports_Changed({plug_event(TPortEvent::TKind::pkAdded, "ttyUSB0")});
        QCOMPARE(W.Selected_Port(), QStringLiteral("COM3"));
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY(W.Connected());
        Sys.Usb_Adapter("ttyUSB1", TFakeUsb::Ftdi("1-2"));
        W.Ports_Changed({plug_event(TPortEvent::TKind::pkAdded, "ttyUSB1")});
        QCOMPARE(W.Selected_Port(), QStringLiteral("COM9"));
        QVERIFY(W.Connected());
        const int Again = W.CB_ComPort->findData(QStringLiteral("COM2"));
        QVERIFY(Again >= 0);
        QVERIFY(W.CB_ComPort->itemData(Again, Qt::ToolTipRole)
                    .toString()
                    .startsWith(QString::fromStdString(Sys.Node("ttyUSB1"))));
        // No events, nothing to do.
        W.Ports_Changed({});
        QCOMPARE(W.Selected_Port(), QStringLiteral("COM9"));
    }

    void A_Failed_Connect_Says_What_Stands_In_The_Way() {
        if (const char* Why = Missing(TTest_Need::Made_Up_System)) QSKIP(Why);
        TApp_Fixture F;
        TFakeSystem Sys("tst_ports_doctor");
        held_by_minicom(Sys);
        TFTessaroFirmWare& W = F.Open_Window();
        W.Use_System(QString::fromStdString(Sys.Root.string()));
        F.Select_Port(QStringLiteral("COM1"));
        W.Btn_Connect->click();
        QVERIFY(!W.Connected());

        // The label names the problem; the tooltip has it with what to do, then the warnings
        // (ModemManager, no stable path), and the port's own message last.
        const QString Node = QString::fromStdString(Sys.Node("ttyUSB0"));
        const QString Held = held_by_minicom_text(Sys);
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Error_Seen).arg(Keep_Paths_Whole(Held)));
        const QString Tip = tip_of(W.L_Con_Res);
        const QString Close =
            QString(entry(leDoc_Close_Program)).replace(QStringLiteral("%3"), QStringLiteral("minicom"));
        const QStringList In_Order{Held.toHtmlEscaped() + QStringLiteral("<br><i>") + Close.toHtmlEscaped(),
                                   entry(leDoc_MM_Probes).arg(Node, QStringLiteral("812")).toHtmlEscaped(),
                                   entry(leDoc_No_Stable_Path).arg(Node).toHtmlEscaped(),
                                   QStringLiteral("<p>") + entry(leOpen_Not_Serial).arg(Node)};
        qsizetype At = 0;
        for (const QString& Part : In_Order) {
            At = Tip.indexOf(Part, At);
            QVERIFY2(At >= 0, qPrintable(Part + QStringLiteral(" in ") + Tip));
        }

        // Told again in another language.
        Lang_Strings[leCon_Init_Error_Seen] = QStringLiteral("Fehler: %1");
        Lang_Strings[leDoc_Held_Locked] = QStringLiteral("belegt von %3");
        W.Change_Language();
        QCOMPARE(W.L_Con_Res->text(), QStringLiteral("Fehler: belegt von minicom"));

        // A connection that works says nothing of it any more.
        F.Start_Sim();
        W.ReFresh_ComList();
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY(W.Connected());
        QVERIFY(tip_of(W.L_Con_Res).isEmpty());
        W.Change_Language();
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Answered));
    }

    // On Windows the device records describe each adapter; a Connect to a port whose adapter has
    // gone names that first, then the system's own problem (an adapter without its driver), then
    // the open's cause.
    void Windows_Device_Records_Describe_The_Ports_And_A_Failed_Connect() {
        if (const char* Why = Missing(TTest_Need::Device_Records)) QSKIP(Why);
        TApp_Fixture F;
        const QString Root = F.Path(QStringLiteral("system"));
        QVERIFY(QDir().mkpath(Root + QStringLiteral("/devices")));
        const auto Record = [&](const QString& Name, const QString& Lines) {
            QFile File(Root + QStringLiteral("/devices/") + Name);
            QVERIFY(File.open(QIODevice::WriteOnly));
            File.write(Lines.toUtf8());
        };
        Record(QStringLiteral("ftdi"),
               QStringLiteral(
                   "instance_id=FTDIBUS\\VID_0403+PID_6001+A50285BIA\\0000\nfriendly_name=USB Serial "
                   "Port (COM3)\nbus_description=FT232R\nservice=FTDIBUS\nmfg=FTDI\nport_name=COM3\n"));
        Record(
            QStringLiteral("ch340"),
            QStringLiteral("instance_id=USB\\VID_1A86&PID_7523\\5&1F2E&0&2\nfriendly_name=USB-SERIAL CH340 "
                           "(COM42)\nservice=CH341SER_A64\nmfg=wch.cn\nport_name=COM42\n"));
        Record(QStringLiteral("ch340-no-driver"),
               QStringLiteral("instance_id=USB\\VID_1A86&PID_7523\\5&1F2E&0&4\nbus_description=USB "
                              "Serial\nproblem=28\n"));
        TFTessaroFirmWare& W = F.Open_Window();
        W.Use_System(Root);
        QCOMPARE(names(W), (QStringList{QStringLiteral("COM3"), QStringLiteral("COM42")}));
        QCOMPARE(W.CB_ComPort->itemText(0), described(QStringLiteral("COM3")));
        QCOMPARE(W.CB_ComPort->itemData(0, Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("\\\\.\\COM3"));

        // COM42 is in the records, but no such port opens.
        F.Select_Port(QStringLiteral("COM42"));
        W.Btn_Connect->click();
        QVERIFY(!W.Connected());
        const QString Gone = entry(leDoc_Adapter_Gone)
                                 .arg(QStringLiteral("COM42"), QStringLiteral("USB-SERIAL CH340 (COM42)"));
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Error_Seen).arg(Gone));
        const QString Tip = tip_of(W.L_Con_Res);
        const QStringList In_Order{
            Gone.toHtmlEscaped(),
            entry(leDoc_Driver_Missing)
                .arg(QStringLiteral("USB Serial"), QStringLiteral("1a86:7523"))
                .toHtmlEscaped(),
            QStringLiteral("<p>") +
                entry(leOpen_No_Device).arg(QStringLiteral("\\\\.\\COM42")).toHtmlEscaped()};
        qsizetype At = 0;
        for (const QString& Part : In_Order) {
            At = Tip.indexOf(Part, At);
            QVERIFY2(At >= 0, qPrintable(Part + QStringLiteral(" in ") + Tip));
        }
    }

    // A pin made, pointed elsewhere or removed in PORTS shows without Refresh; the selection stays,
    // and so does a running connection.
    void The_List_Follows_The_PORTS_Folder() {
        if (const char* Why = Missing(TTest_Need::Made_Up_System)) QSKIP(Why);
        TApp_Fixture F;
        TFakeSystem Sys("tst_ports_folder");
        Sys.Uart("ttyS0");
        TFTessaroFirmWare& W = F.Open_Window();
        W.Use_System(QString::fromStdString(Sys.Root.string()));
        QVERIFY(!QFileInfo::exists(F.Path(QStringLiteral("PORTS"))));
        const auto Device_Of = [&](const QString& Name) {
            const int Index = W.CB_ComPort->findData(Name);
            return Index < 0 ? QString() : W.CB_ComPort->itemData(Index, Qt::ToolTipRole).toString();
        };

        // The folder made while the program runs, with the simulator's pin in it.
        TSimConverter& First = F.Start_Sim();
        QTRY_COMPARE_WITH_TIMEOUT(names(W), (QStringList{QStringLiteral("COM1"), QStringLiteral("COM9")}),
                                  30000);
        QCOMPARE(W.Selected_Port(), QStringLiteral("COM1"));

        // Pointed at another device.
        TSimOptions Options;
        Options.Link = F.Path(QStringLiteral("PORTS/COM9")).toStdString();
        TSimConverter Second(Options);
        Second.Start();
        const QString Second_Device = QString::fromStdString(Second.Slave_Path());
        QTRY_COMPARE_WITH_TIMEOUT(Device_Of(QStringLiteral("COM9")), Second_Device, 30000);

        // Under a connection: a pin added and removed again, the connection and the choice kept.
        F.Select_Port(QStringLiteral("COM9"));
        W.Btn_Connect->click();
        QVERIFY(W.Connected());
        Tarm_SER* const Worker = W.Worker();
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), F.Path(QStringLiteral("PORTS/COM4"))));
        QTRY_VERIFY_WITH_TIMEOUT(names(W).contains(QStringLiteral("COM4")), 30000);
        QCOMPARE(W.Selected_Port(), QStringLiteral("COM9"));
        QVERIFY(QFile::remove(F.Path(QStringLiteral("PORTS/COM4"))));
        QTRY_VERIFY_WITH_TIMEOUT(!names(W).contains(QStringLiteral("COM4")), 30000);
        QCOMPARE(W.Selected_Port(), QStringLiteral("COM9"));
        QVERIFY(W.Connected());
        QCOMPARE(W.Worker(), Worker);
        W.Btn_Disconnect->click();
        First.Stop();
    }

    // The doctor probes the port itself, so it waits until the worker's own open has ended.
    void The_Doctor_Waits_For_A_Slow_Open_To_End() {
        if (const char* Why = Missing(TTest_Need::Made_Up_System)) QSKIP(Why);
        TApp_Fixture F;
        TFakeSystem Sys("tst_ports_slow_open");
        held_by_minicom(Sys);
        TFTessaroFirmWare& W = F.Open_Window();
        W.Use_System(QString::fromStdString(Sys.Root.string()));
        struct TGate {
            std::promise<void> Go;
            std::shared_future<void> Going = Go.get_future().share();
            bool Gone = false;
            void Let_Go() {
                if (!Gone) Go.set_value();
                Gone = true;
            }
            ~TGate() { Let_Go(); } // before the window ends the worker
        } Gate;
        W.Make_Port = [Going = Gate.Going] { return std::make_unique<THeld_Comm>(Going); };
        F.Select_Port(QStringLiteral("COM1"));
        W.Btn_Connect->click();
        QVERIFY(!W.Connected());
        QCOMPARE(W.L_Con_Res->text(), entry(leCon_Init_Error));
        const auto Tip = [&] { return tip_of(W.L_Con_Res); };
        QVERIFY2(Tip().contains(QStringLiteral("did not open within")), qPrintable(Tip()));
        QVERIFY2(!Tip().contains(QStringLiteral("minicom")), qPrintable(Tip()));

        Gate.Let_Go();
        QTRY_COMPARE_WITH_TIMEOUT(
            W.L_Con_Res->text(),
            entry(leCon_Init_Error_Seen).arg(Keep_Paths_Whole(held_by_minicom_text(Sys))), 30000);
        QVERIFY2(!Tip().contains(QStringLiteral("did not open within")), qPrintable(Tip()));
    }
};

QTEST_MAIN(TPorts)
#include "tst_ports.moc"
