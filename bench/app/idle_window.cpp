// What the main window costs while nobody uses it: processor time and wake-ups of all its threads
// over 10 s after start-up, with nothing connected. The window watches the system for serial ports
// being plugged in and pulled; this is what that watch costs when nothing happens.

#include "UTessaroFirmWare.h"
#include "ui_seam.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace {

double cpu_seconds() {
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

// Context switches of every thread of the program: each is one wake-up.
long switches() {
    long Total = 0;
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream Status(Task.path() / "status");
        for (std::string Line; std::getline(Status, Line);)
            if (Line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                Line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                Total += std::atol(Line.substr(Line.find(':') + 1).c_str());
    }
    return Total;
}

struct TQuiet_Seam final : TUi_Seam {
    void Message(QWidget*, const QString&, TBox_Icon) override {}
    bool Ask_Yes_No(QWidget*, const QString&) override { return false; }
    void Open_Link(const QUrl&) override {}
};

} // namespace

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
    const long Switches_Before = switches();
    const double Cpu_Before = cpu_seconds();
    QTimer::singleShot(static_cast<int>(Idle_Seconds * 1000), &App, &QCoreApplication::quit);
    App.exec();
    const double Cpu = cpu_seconds() - Cpu_Before;
    const long Switches = switches() - Switches_Before;
    std::printf("idle window, nothing connected: %.4f s CPU over %.0f s = %.3f %% of one core, %ld wake-ups "
                "(%.1f per second)\n",
                Cpu, Idle_Seconds, 100.0 * Cpu / Idle_Seconds, Switches, Switches / Idle_Seconds);
    Window.close();
    Set_Ui_Seam(nullptr);
    return 0;
}
