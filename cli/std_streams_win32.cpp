#include "std_streams.h"

#include <windows.h>

// A closed standard handle is no number that a port opened later could take.
void Hold_Standard_Streams() {}

bool Enable_Line_Redraw() {
    // The console takes the cursor controls once asked to (Windows 10 and later).
    const HANDLE Console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD Mode = 0;
    if (Console == INVALID_HANDLE_VALUE || !GetConsoleMode(Console, &Mode)) return false;
    return SetConsoleMode(Console, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
