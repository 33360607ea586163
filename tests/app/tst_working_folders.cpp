// Where the settings file and the working folders live: beside a program that may write there,
// else in the user's data folder, with the shipped languages still found beside the program.

#include "UComon.h"
#include "ULanguage.h"
#include "settings_file.h"
#include "test_platform.h"
#include "working_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// No file can be made here, not even by the superuser, so it stands for a program folder the
// program may not write to.
const QString Unwritable = QStringLiteral("/proc");

// Checks where the settings file and the working folders end up, and which settings file is read
// first. Before each test, init empties one shared temporary home, points XDG_DATA_HOME at a
// folder below it that does not exist yet, and reloads the default strings.
// Prepare_Working_Folders, or Set_Working_Folders with chosen folders, fills the globals Path_Exe,
// Path_Data, Path_Master, Path_Projects and Path_Language. The tests then read those globals and
// the lookups built on them. Settings_Start_Path chooses the file to load, while a save always
// goes to Settings_File_Path in the data folder.
QByteArray contents(const QString& File) {
    QFile In(File);
    return In.open(QIODevice::ReadOnly) ? In.readAll() : QByteArray();
}

// Hidden entries count and only . and .. are left out, so a leftover probe file from a writability
// try would show up. Sorting by name keeps the list comparisons stable.
QStringList entries(const QString& Folder) {
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Home is one temporary folder shared by every test; it stays valid across tests because init
// rebuilds it rather than replacing it.
class TWorking_Folders : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    // $XDG_DATA_HOME, below a folder that does not exist yet.
    QString Data_Home() const { return Home.filePath(QStringLiteral("deep/share")); }

private slots:
    // Runs before every test function and before every data row, so each row starts from an empty
    // home and fresh default strings.
    void init() {
        QVERIFY(Home.isValid());
        // removeRecursively deletes Home itself too, which is why it is made again on the next
        // line.
        QDir(Home.path()).removeRecursively();
        QDir().mkpath(Home.path());
        qputenv("XDG_DATA_HOME", Data_Home().toLocal8Bit());
        Load_Default_Strings();
    }

    void Folder_Writable_Is_Tried_data() {
        QTest::addColumn<QString>("Folder");
        QTest::addColumn<bool>("Writable");
        QTest::newRow("a folder of ours") << Home.path() << true;
        QTest::newRow("no such folder") << Home.filePath(QStringLiteral("missing")) << false;
        QTest::newRow("a file") << Home.filePath(QStringLiteral("file")) << false;
        QTest::newRow("read-only for everyone") << Unwritable << false;
    }
    void Folder_Writable_Is_Tried() {
        QFETCH(QString, Folder);
        QFETCH(bool, Writable);
        // The file is made in every row so the "a file" row has a regular file at that path, and
        // so the listing afterwards expects exactly this one entry.
        QFile File(Home.filePath(QStringLiteral("file")));
        QVERIFY(File.open(QIODevice::WriteOnly));
        File.close();
        // /proc must come out not writable even for the superuser, which is why it stands in for a
        // read-only program folder.
        QCOMPARE(Folder_Writable(Folder), Writable);
        // The try leaves nothing behind.
        QCOMPARE(entries(Home.path()), QStringList{QStringLiteral("file")});
    }

    void A_Writable_Program_Folder_Holds_Everything() {
        const QString Program = Home.filePath(QStringLiteral("program"));
        // Only LANGUAGE is made beforehand; the listing below shows that MASTER and PROJECTS are
        // created by Prepare_Working_Folders.
        QVERIFY(QDir().mkpath(Program + QStringLiteral("/LANGUAGE")));
        Prepare_Working_Folders(Program);
        QCOMPARE(Path_Exe, Program);
        QCOMPARE(Path_Data, Program);
        QCOMPARE(Path_Master, Program + QStringLiteral("/MASTER"));
        QCOMPARE(Path_Projects, Program + QStringLiteral("/PROJECTS"));
        QCOMPARE(Path_Language, Program + QStringLiteral("/LANGUAGE"));
        QCOMPARE(Settings_File_Path(), Program + QStringLiteral("/Tessaro.xml"));
        QCOMPARE(Language_Folders(), QStringList{Path_Language});
        QCOMPARE(entries(Program), (QStringList{"LANGUAGE", "MASTER", "PROJECTS"}));
        // The user's data folder is not even created when the program folder is writable.
        QVERIFY(!QFileInfo::exists(Data_Home()));
        // With the image beside the program, the plain text without a path is expected; compare
        // the read-only case, which names the path.
        QCOMPARE(Firmware_Missing_Text(Path_Master + QStringLiteral("/Sim40815.sim")),
                 Lang_Strings[leFirmware_Missing]);
    }

    void A_Read_Only_Program_Folder_Sends_Them_To_The_Users_Data_Folder() {
        // Missing returns a reason when the platform cannot honour the data-home variable, and
        // null otherwise.
        if (const char* Why = Missing(TTest_Need::Data_Home_Variable)) QSKIP(Why);
        // Here the user data folder is Home/deep/share/sw40815, two levels below a folder that did
        // not exist at init.
        const QString Data = Data_Home() + QStringLiteral("/sw40815");
        QCOMPARE(User_Data_Folder(), Data);
        Prepare_Working_Folders(Unwritable);
        QCOMPARE(Path_Exe, Unwritable);
        QCOMPARE(Path_Data, Data);
        // Each folder must exist and sit directly in Data, which also shows that the missing
        // deep/share parents were created.
        for (const QString* Path : {&Path_Master, &Path_Projects, &Path_Language})
            QVERIFY2(QFileInfo(*Path).isDir() && QFileInfo(*Path).path() == Data, qPrintable(*Path));
        QCOMPARE(Settings_File_Path(), Data + QStringLiteral("/Tessaro.xml"));
        // The user's languages first, then the shipped ones.
        QCOMPARE(Language_Folders(), (QStringList{Data + QStringLiteral("/LANGUAGE"), "/proc/LANGUAGE"}));
        const QString Image = Path_Master + QStringLiteral("/Sim40815.sim");
        // The image path is put into the text with native separators, so on Windows the slashes
        // become backslashes.
        QCOMPARE(Firmware_Missing_Text(Image),
                 Lang_Strings[leFirmware_Missing_At].arg(QDir::toNativeSeparators(Image)));
        QVERIFY(Firmware_Missing_Text(Image).contains(QDir::toNativeSeparators(Image)));
    }

    void Existing_Folders_And_Files_In_The_Way_Are_Left_As_They_Are() {
        const QString Program = Home.filePath(QStringLiteral("program"));
        const QString Data = Home.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(Data + QStringLiteral("/PROJECTS/p1")));
        QFile In_The_Way(Data + QStringLiteral("/MASTER"));
        QVERIFY(In_The_Way.open(QIODevice::WriteOnly));
        In_The_Way.close();
        // The program folder does not exist; Data already holds a project and a plain file called
        // MASTER.
        Set_Working_Folders(Program, Data);
        QVERIFY(QFileInfo(Path_Master).isFile());
        QVERIFY(QFileInfo(Path_Projects + QStringLiteral("/p1")).isDir());
        QVERIFY(QFileInfo(Path_Language).isDir());
        // Working folders are made only in the data folder; the program folder is never created.
        QVERIFY(!QFileInfo::exists(Program));
    }

    // Settings left for everyone in a program folder the program may not write to are where each
    // user's own settings start; they are never written, the user's are.
    void The_Data_Folder_Starts_From_The_Program_Folders_Settings_data() {
        QTest::addColumn<bool>("In_Program");
        QTest::addColumn<bool>("In_Data");
        QTest::addColumn<QString>("Read"); // the folder whose file is read
        QTest::newRow("only beside the program") << true << false << "program";
        QTest::newRow("the user's own as well") << true << true << "data";
        QTest::newRow("only the user's") << false << true << "data";
        QTest::newRow("none") << false << false << "data";
    }
    void The_Data_Folder_Starts_From_The_Program_Folders_Settings() {
        QFETCH(bool, In_Program);
        QFETCH(bool, In_Data);
        QFETCH(QString, Read);
        const QString Program = Home.filePath(QStringLiteral("program"));
        const QString Data = Home.filePath(QStringLiteral("data"));
        // Folders are set before any settings file exists, and Program is not created by this
        // call, so the lambda below makes each folder itself.
        Set_Working_Folders(Program, Data);
        // Each file's last project name is the name of its own folder, so Last_Project after
        // loading tells which file was read.
        const auto settings = [](const QString& Folder, const QByteArray& Project) {
            QVERIFY(QDir().mkpath(Folder));
            QFile File(Folder + QStringLiteral("/Tessaro.xml"));
            QVERIFY(File.open(QIODevice::WriteOnly));
            File.write("<Conf_Settings><lastproj><projectname>" + Project +
                       "</projectname></lastproj></Conf_Settings>");
        };
        if (In_Program) settings(Program, "program");
        if (In_Data) settings(Data, "data");
        // In the "none" row no file exists, and the start path still falls on the data folder.
        const QString Start = Settings_Start_Path();
        QCOMPARE(Start, Home.filePath(Read + QStringLiteral("/Tessaro.xml")));

        // The program file's bytes are taken before the save to prove that the save leaves them
        // alone. When the file is absent, both this value and the later read are empty.
        const QByteArray Programs = In_Program ? contents(Program + QStringLiteral("/Tessaro.xml")) : "";
        TSettings_File Settings;
        QString Error;
        // The load result is not checked because the "none" row has no file to read; Last_Project
        // is expected to stay empty there.
        Settings.Load(Start, Error);
        QCOMPARE(Last_Project, In_Program || In_Data ? Read : QString());
        // A language name that neither input file holds gives the save something new to write.
        Language_Name = QStringLiteral("Deutsch");
        QVERIFY2(Settings.Save(Settings_File_Path(), Error), qPrintable(Error));
        QCOMPARE(Settings_File_Path(), Data + QStringLiteral("/Tessaro.xml"));
        QVERIFY(contents(Settings_File_Path()).contains("<language>Deutsch</language>"));
        QCOMPARE(contents(Program + QStringLiteral("/Tessaro.xml")), Programs);
    }
};

QTEST_MAIN(TWorking_Folders)
#include "tst_working_folders.moc"
