#include "test_platform.h"

// Windows, as Wine runs it: the simulated converter is a COM port that Wine registers, and the
// port list and doctor read the system's own device records.
const char* Missing(TTest_Need Need) {
    switch (Need) {
    case TTest_Need::Ports_Folder:
        return "Windows names its COM ports itself; the PORTS folder that pins a port to a file is Linux's";
    case TTest_Need::Made_Up_System:
        return "the made-up system is a Linux sysfs, udev and /proc tree; Windows lists its ports "
               "through its own device records";
    case TTest_Need::Device_Records:
        return nullptr;
    case TTest_Need::File_Size_Limit:
        return "Windows has no limit on the size of the files a process writes (setrlimit)";
    case TTest_Need::Posix_Processes:
        return "the second program that holds the port is a POSIX shell, which Windows does not start";
    case TTest_Need::Named_Pipe:
        return "Windows keeps no pipes among the files of a folder (mkfifo)";
    case TTest_Need::Qt_Translations:
        return nullptr; // beside the programs, as the installed window has them
    case TTest_Need::Markup_File_Names:
        return "Windows file names may not hold < or >";
    case TTest_Need::Data_Home_Variable:
        return "Windows takes the user's data folder from its known folders, which no variable points "
               "elsewhere (XDG_DATA_HOME)";
    case TTest_Need::Device_Path_Rights:
        return "a COM port's rights on Windows are not file permissions of its device path";
    }
    return nullptr;
}

// A COM port's rights are not asked of a file, so there is nothing the superuser would skip.
bool Superuser() {
    return false;
}

bool Make_Named_Pipe(const std::string&) {
    return false;
}
