// What the main window costs while nobody uses it: processor time and wake-ups of all its threads
// over 10 s after start-up, with nothing connected. The window watches the system for serial ports
// being plugged in and pulled; this is what that watch costs when nothing happens, measured once
// with the watch and once with the port list reading the system on demand only, as without it.

#include "UTessaroFirmWare.h"
#include "process_load.h"
#include "quiet_seam.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    TQuiet_Seam Seam;
    Set_Ui_Seam(&Seam);
    QTemporaryDir Dir;
    QDir(Dir.path()).mkpath(QStringLiteral("PORTS"));

    TFTessaroFirmWare Window(Dir.path());
    Window.show();
    // Start-up's own work settles before the count begins.
    QTimer::singleShot(1000, &App, &QCoreApplication::quit);
    App.exec();

    const double Idle_Seconds = 10.0;
    const auto Measure = [&](const char* What) {
        const long Switches_Before = Thread_Switches(false);
        const double Cpu_Before = Process_Cpu_Seconds();
        QTimer::singleShot(static_cast<int>(Idle_Seconds * 1000), &App, &QCoreApplication::quit);
        App.exec();
        const double Cpu = Process_Cpu_Seconds() - Cpu_Before;
        const long Switches = Thread_Switches(false) - Switches_Before;
        std::printf("idle window, nothing connected, %s: %.4f s CPU over %.0f s = %.3f %% of one core, %ld "
                    "wake-ups (%.1f per second)\n",
                    What, Cpu, Idle_Seconds, 100.0 * Cpu / Idle_Seconds, Switches, Switches / Idle_Seconds);
    };
    Measure("watching for adapters");
    // The same system without the watch: the list then follows Refresh only.
    Window.Use_System(QStringLiteral("/"));
    Measure("without the watch");
    Window.close();
    Set_Ui_Seam(nullptr);
    return 0;
}
