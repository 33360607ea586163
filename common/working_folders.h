#pragma once
// Where the settings file and the working folders MASTER, PROJECTS and LANGUAGE live. A program
// folder the program may write to (the portable layout, the build's own program folder) holds
// them itself, as it always has. An installed program's folder belongs to the system, so they go
// to the user's data folder instead; the shipped languages stay in the program folder and are
// still found there.

#include <QString>
#include <QStringList>

// The user's folder for this program: $XDG_DATA_HOME/sw40815 (~/.local/share/sw40815), on
// Windows the per-user application-data folder. Empty when the system names no such place.
QString User_Data_Folder();

// True when a file can be made in Folder. It is tried rather than read from the permission bits,
// which do not tell it everywhere: a read-only mount, Windows' access lists.
bool Folder_Writable(const QString& Folder);

// Path_Exe := Program_Folder, Path_Data := Data_Folder, and Path_Master, Path_Projects and
// Path_Language inside Path_Data, each created when missing (only that level; a failure is left
// for the users of the folder to meet). A data folder apart from the program folder is created
// with its parents first.
void Set_Working_Folders(const QString& Program_Folder, const QString& Data_Folder);

// Set_Working_Folders with the data folder chosen as above.
void Prepare_Working_Folders(const QString& Program_Folder);

// Tessaro.xml in Path_Data, where the settings are saved.
QString Settings_File_Path();

// Where the settings are read at start: Settings_File_Path(), or while the user's data folder has
// none yet, the one the program folder may hold, which is the starting point there and is never
// written.
QString Settings_Start_Path();

// Where language files and flags are looked for: Path_Language, where the user adds a language,
// then the program folder's LANGUAGE with the shipped ones when that is another folder.
QStringList Language_Folders();

// What the window says when the firmware image Image is missing. Beside the program the image
// ships with the software; in the user's data folder the user puts it there, so the text says
// where.
QString Firmware_Missing_Text(const QString& Image);
