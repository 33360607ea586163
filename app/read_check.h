#pragma once
// A check of an installed copy without a test harness: with SW40815_READ_CHECK=COMn the program
// shows its main window, connects on COMn, reads the converter's line parameters once, closes the
// window and ends with status 0 only when all of that worked. Each step is told on the error
// output, with where Qt's translations are found and how Qt's own "Cancel" reads in the window's
// language. Message boxes are not shown in this mode: their texts go to the error output too, so
// that nothing waits for a click. The Windows package test runs the installed window this way on
// the simulated converter.

#include <QString>

class TFTessaroFirmWare;

// Runs the check on the shown window Main and closes it. True when the window was shown, the port
// connected and Read Data brought back all four values.
bool Run_Read_Check(TFTessaroFirmWare& Main, const QString& Port);
