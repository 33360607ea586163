#include "std_streams.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <string_view>
#include <unistd.h>

void Hold_Standard_Streams() {
    for (int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened for reading only, so every write to it fails as a write to a closed stream does.
        const int Held = ::open("/dev/null", O_RDONLY);
        if (Held >= 0 && Held != Fd) ::close(Held);
    }
}

bool Enable_Line_Redraw() {
    // Every terminal emulator in use takes the controls; a "dumb" one, as an editor's shell gives, does not.
    const char* Term = std::getenv("TERM");
    return Term && *Term && std::string_view(Term) != "dumb";
}
