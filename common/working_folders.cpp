/*
 * Works out where the program keeps its data and stores it in the program-wide paths.
 * Prepare_Working_Folders picks the data folder and passes it to Set_Working_Folders, which fills
 * Path_Exe, Path_Data and the three working folders. The other functions read those paths, so they
 * give sound answers only after that call.
 */
#include "working_folders.h"

#include "UComon.h"
#include "ULanguage.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

bool data_beside_program() {
    // Cleaning first makes a trailing slash or a "." step count as the same folder.
    return QDir::cleanPath(Path_Data) == QDir::cleanPath(Path_Exe);
}

} // namespace

QString User_Data_Folder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : QDir::cleanPath(base + QStringLiteral("/sw40815"));
}

bool Folder_Writable(const QString& Folder) {
    if (!QFileInfo(Folder).isDir()) return false;
    QTemporaryFile probe(Folder + QStringLiteral("/.sw40815-XXXXXX"));
    // Opening actually creates the probe file; the temporary file removes it again when it goes
    // out of scope.
    return probe.open();
}

void Set_Working_Folders(const QString& Program_Folder, const QString& Data_Folder) {
    Path_Exe = Program_Folder;
    Path_Data = Data_Folder;
    if (!data_beside_program()) QDir().mkpath(Path_Data);
    for (auto [Path, Name] : {std::pair{&Path_Master, "MASTER"}, std::pair{&Path_Projects, "PROJECTS"},
                              std::pair{&Path_Language, "LANGUAGE"}}) {
        *Path = Path_Data + u'/' + QString::fromLatin1(Name);
        // A link to a folder counts as a folder; anything else there makes the creation fail.
        if (!QFileInfo(*Path).isDir()) QDir().mkdir(*Path);
    }
}

void Prepare_Working_Folders(const QString& Program_Folder) {
    const QString user = User_Data_Folder();
    Set_Working_Folders(Program_Folder,
                        user.isEmpty() || Folder_Writable(Program_Folder) ? Program_Folder : user);
}

QString Settings_File_Path() {
    return Path_Data + QStringLiteral("/Tessaro.xml");
}

QString Settings_Start_Path() {
    const QString Own = Settings_File_Path();
    // The program folder's copy is read only while the separate user folder holds no settings file
    // of its own.
    if (data_beside_program() || QFileInfo::exists(Own)) return Own;
    const QString Shared = Path_Exe + QStringLiteral("/Tessaro.xml");
    return QFileInfo::exists(Shared) ? Shared : Own;
}

QStringList Language_Folders() {
    QStringList folders;
    // An empty path would be the working folder, which is no language folder.
    if (!Path_Language.isEmpty()) folders << QDir::cleanPath(Path_Language);
    if (!Path_Exe.isEmpty()) {
        const QString shipped = QDir::cleanPath(Path_Exe + QStringLiteral("/LANGUAGE"));
        // When the data sits beside the program, both entries clean to the same folder, so it is
        // listed only once.
        if (!folders.contains(shipped)) folders << shipped;
    }
    return folders;
}

QString Firmware_Missing_Text(const QString& Image) {
    if (data_beside_program()) return Lang_Strings.value(leFirmware_Missing);
    return Lang_Strings.value(leFirmware_Missing_At).arg(QDir::toNativeSeparators(Image));
}
