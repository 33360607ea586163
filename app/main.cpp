// sw40815: the configurator's window.

#include "UAbout.h"
#include "UComon.h"
#include "USoftOptions.h"
#include "UTessaroFirmWare.h"
#include "read_check.h"
#include "screenshot_tour.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <string_view>

namespace {

void describe_program() {
    QCoreApplication::setApplicationName(QStringLiteral("sw40815"));
    QCoreApplication::setApplicationVersion(SW_Version);
}

// --help and --version are answered before the window's application exists, so that both work
// without a display: on a terminal over the network, and when the manual page is made from them.
bool asks_help_or_version(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view Arg = argv[i];
        if (Arg == "-h" || Arg == "--help" || Arg == "--help-all" || Arg == "-?" || Arg == "-v" ||
            Arg == "--version")
            return true;
    }
    return false;
}

int answer_help_or_version(int argc, char** argv) {
    QCoreApplication Core(argc, argv);
    describe_program();
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "The configurator of the SW40815 M-Bus / RS232 converter: connects to the converter on a serial "
        "port, reads and writes its line parameters and updates its firmware from MASTER/Sim40815.sim.\n\n"
        "The settings file Tessaro.xml and the folders MASTER, PROJECTS and LANGUAGE are kept beside the "
        "program when it may write there, otherwise in the user's data folder, $XDG_DATA_HOME/sw40815 "
        "(~/.local/share/sw40815). Languages are found there and beside the program."));
    Parser.addHelpOption();
    Parser.addVersionOption();
    Parser.process(Core); // prints the answer and ends the program
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (asks_help_or_version(argc, argv)) return answer_help_or_version(argc, argv);
    QApplication App(argc, argv);
    describe_program();
    // The desktop entry's name, so that a desktop shows the running window with its entry.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(SW_App_Id));
    TFTessaroFirmWare Main;
    FTessaroFirmWare = &Main;
    TFAbout About(&Main);
    FAbout = &About;
    TFSoftOptions Options(Main, &Main);
    FSoftOptions = &Options;
    Main.show();

    int Result = 0;
    const QString Screenshots = qEnvironmentVariable("SW40815_SCREENSHOTS");
    if (!Screenshots.isEmpty())
        QTimer::singleShot(0, &Main, [&] { Result = Run_Screenshot_Tour(Main, Screenshots) ? 0 : 1; });
    const QString Check_Port = qEnvironmentVariable("SW40815_READ_CHECK");
    if (!Check_Port.isEmpty() && Screenshots.isEmpty())
        QTimer::singleShot(0, &Main, [&] { Result = Run_Read_Check(Main, Check_Port) ? 0 : 1; });
    const int Exit = App.exec();
    FSoftOptions = nullptr;
    FAbout = nullptr;
    FTessaroFirmWare = nullptr;
    return Exit != 0 ? Exit : Result;
}
