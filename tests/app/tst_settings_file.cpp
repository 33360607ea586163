// The settings file's writer: a save that cannot be written whole leaves the file as it was and
// says why, and a save keeps what another window of the program saved in the meantime.

#include "UComon.h"
#include "file_size_limit.h"
#include "settings_file.h"
#include "test_platform.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <tuple>

namespace {

auto settings() {
    return std::tie(Last_Project, Last_IPAddress, Language_Name, Enable_Internet, Enable_Update,
                    Last_ComPort);
}

const QByteArray Found_File = "<Conf_Settings><lastproj><projectname>P0</projectname></lastproj><lastipadd>"
                              "<ipaddress>10.0.0.1</ipaddress></lastipadd><lastlang><language>English"
                              "</language></lastlang><lastinternet><enable_internet>0</enable_internet>"
                              "<enable_update>0</enable_update></lastinternet><lastport><comport>COM1"
                              "</comport></lastport></Conf_Settings>";

} // namespace

class TSettings_File_Test : public QObject {
    Q_OBJECT

    QTemporaryDir Dir;
    QString File() const { return Dir.filePath(QStringLiteral("Tessaro.xml")); }
    void Write(const QByteArray& Bytes) const {
        QFile Out(File());
        QVERIFY(Out.open(QIODevice::WriteOnly));
        QCOMPARE(Out.write(Bytes), Bytes.size());
    }
    QByteArray Read() const {
        QFile In(File());
        return In.open(QIODevice::ReadOnly) ? In.readAll() : QByteArray();
    }

private slots:
    void init() {
        QVERIFY(Dir.isValid());
        QDir(Dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(Dir.path()));
    }

    // The write stops at once (a full disk) or after part of the file (a disk that fills during
    // the write); Qt's buffer hides both until the flush.
    void A_Save_That_Cannot_Be_Written_Leaves_The_File_And_Says_Why_data() {
        QTest::addColumn<int>("Room");
        QTest::newRow("no room at all") << 0;
        QTest::newRow("room for part of it") << 100;
    }
    void A_Save_That_Cannot_Be_Written_Leaves_The_File_And_Says_Why() {
        QFETCH(int, Room);
        if (const char* Why = Missing(TTest_Need::File_Size_Limit)) QSKIP(Why);
        Write(Found_File);
        TSettings_File Settings;
        QString Error;
        QCOMPARE(Settings.Load(File(), Error), TSettings_File::TLoad::Read);
        Language_Name = QStringLiteral("Deutsch");
        bool Saved = true;
        {
            TFile_Size_Limit Full(static_cast<std::uint64_t>(Room));
            Saved = Settings.Save(File(), Error);
        }
        QVERIFY(!Saved);
        QVERIFY2(Error.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(Error));
        QCOMPARE(Read(), Found_File);
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Tessaro.xml"});
        // With room again, the next save writes it.
        QVERIFY2(Settings.Save(File(), Error), qPrintable(Error));
        QVERIFY(Read().contains("<language>Deutsch</language>"));
    }

    // Two windows start from the same file; each one's save keeps what the other saved, except
    // where it changed the same setting itself.
    void Each_Window_Saves_Only_What_It_Changed() {
        Write(Found_File);
        QString Error;
        TSettings_File A;
        TSettings_File B;
        QCOMPARE(A.Load(File(), Error), TSettings_File::TLoad::Read);
        QCOMPARE(B.Load(File(), Error), TSettings_File::TLoad::Read);
        const auto Found = std::tuple(Last_Project, Last_IPAddress, Language_Name, Enable_Internet,
                                      Enable_Update, Last_ComPort);
        // The settings values are the program's, so each window's are put in place before its save.
        const auto save_as = [&](TSettings_File& Window, const std::function<void()>& Changes) {
            settings() = Found;
            Changes();
            QVERIFY2(Window.Save(File(), Error), qPrintable(Error));
        };
        const auto changes_of_a = [] {
            Language_Name = QStringLiteral("Deutsch");
            Last_ComPort = QStringLiteral("COM3");
        };
        const auto changes_of_b = [] {
            Enable_Internet = 1;
            Last_ComPort = QStringLiteral("COM7");
        };
        save_as(A, changes_of_a);
        save_as(B, changes_of_b);
        // A saves again with one more change of its own, then B closes with none.
        save_as(A, [&] {
            changes_of_a();
            Last_Project = QStringLiteral("P2");
        });
        save_as(B, changes_of_b);

        TSettings_File Next_Start;
        QCOMPARE(Next_Start.Load(File(), Error), TSettings_File::TLoad::Read);
        QCOMPARE(Last_Project, QStringLiteral("P2"));
        QCOMPARE(Last_IPAddress, QStringLiteral("10.0.0.1"));
        QCOMPARE(Language_Name, QStringLiteral("Deutsch"));
        QCOMPARE(int(Enable_Internet), 1);
        QCOMPARE(int(Enable_Update), 0);
        QCOMPARE(Last_ComPort, QStringLiteral("COM7")); // both chose a port; B's was the later
    }
};

QTEST_MAIN(TSettings_File_Test)
#include "tst_settings_file.moc"
