#include "std_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

void Hold_Standard_Streams() {
    for (int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened for reading only, so every write to it fails as a write to a closed stream does.
        const int Held = ::open("/dev/null", O_RDONLY);
        if (Held >= 0 && Held != Fd) ::close(Held);
    }
}
