#include "test_platform.h"

#include <sys/stat.h>
#include <unistd.h>

// Linux gives the tests everything they ask for but Windows' own.
const char* Missing(TTest_Need Need) {
    if (Need == TTest_Need::Device_Records)
        return "the device records are Windows'; Linux lists its ports from sysfs and udev";
    return nullptr;
}

bool Superuser() {
    return ::geteuid() == 0;
}

bool Make_Named_Pipe(const std::string& Path) {
    return ::mkfifo(Path.c_str(), 0600) == 0;
}
