#pragma once
// What a test needs of the system that not every platform gives, and why a platform does not: a
// test that needs one asks first and is skipped with the reason where it is missing, e.g.
//     if (const char* Why = Missing(TTest_Need::Ports_Folder)) QSKIP(Why);
// Each platform answers in its own file (test_platform_posix.cpp, test_platform_win32.cpp).

#include <string>

enum class TTest_Need {
    Ports_Folder,       // COMn pinned to any file by a link in the program folder's PORTS
    Made_Up_System,     // a made-up sysfs, udev and /proc tree that the port list and doctor read
    Device_Records,     // made-up Windows device records (devices/*) that the port list and doctor read
    File_Size_Limit,    // a limit on the size of the files this process writes (TFile_Size_Limit)
    Posix_Processes,    // other programs started and ended through POSIX (a shell holding a port)
    Device_Path_Rights, // a device path whose permissions refuse its owner
    Named_Pipe,         // a pipe with a name in a folder, made by Make_Named_Pipe
    Qt_Translations,    // the translations of Qt's own texts where Qt looks for them
    Markup_File_Names,  // file names that hold < and >, such as a language named like markup
    Data_Home_Variable, // the user's data folder pointed elsewhere by a variable (XDG_DATA_HOME)
};

// Why this platform cannot give Need to a test, or nullptr when it can.
const char* Missing(TTest_Need Need);

// Makes a pipe with a name at Path; false when it cannot.
bool Make_Named_Pipe(const std::string& Path);

// Whether the tests run as the superuser, whom no file's rights refuse.
bool Superuser();
