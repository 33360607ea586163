// The window of the Windows build starts, shows and ends: the program's start (main window, About,
// options) in a scratch program folder, on the platform QT_QPA_PLATFORM names (offscreen under
// Wine). Exit status 0 once the main window was shown and closed again.

#include "UAbout.h"
#include "UComon.h"
#include "USoftOptions.h"
#include "UTessaroFirmWare.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>

namespace {

bool shown(const TFTessaroFirmWare& Main) {
    return Main.isVisible() && Main.windowHandle() && Main.windowHandle()->isVisible();
}

} // namespace

int main(int argc, char** argv) {
    QApplication App(argc, argv);
    QTemporaryDir Folder;
    if (!Folder.isValid()) {
        std::fprintf(stderr, "no scratch folder: %s\n", qPrintable(Folder.errorString()));
        return 2;
    }
    int Result = 0;
    {
        TFTessaroFirmWare Main(Folder.path());
        FTessaroFirmWare = &Main;
        TFAbout About(&Main);
        FAbout = &About;
        TFSoftOptions Options(Main, &Main);
        FSoftOptions = &Options;
        Main.show();
        // The window's events are handled until it is shown; Wine is slow on a busy machine, so
        // the bound is generous.
        const QDeadlineTimer Deadline(120000);
        QCoreApplication::processEvents();
        while (!shown(Main) && !Deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (shown(Main)) {
            std::printf("window shown: %s\n", qPrintable(Main.windowTitle()));
        } else {
            std::fprintf(stderr, "the main window was not shown\n");
            Result = 1;
        }
        Main.close();
        QCoreApplication::processEvents();
        FSoftOptions = nullptr;
        FAbout = nullptr;
        FTessaroFirmWare = nullptr;
    }
    std::fflush(stdout);
    return Result;
}
