// Time to start the window and show it with the options window, and its peak memory, with
// hostile input files in the program folder: a settings file nested deeply, with many attributes
// or elements, large, or not a regular file; a large language file or one of markup; huge flags.
// Each case runs in a process of its own, so its peak memory is its own; a case that has not
// started after the limit is stopped and reported as such.
//
//     bench_input_files [LIMIT_SECONDS]     (default 30)

#include "UAbout.h"
#include "USoftOptions.h"
#include "UTessaroFirmWare.h"
#include "quiet_seam.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes Count repetitions of Piece between Head and Tail, in large steps.
void write_repeated(const QString& File, const QByteArray& Head, const QByteArray& Piece, long long Count,
                    const QByteArray& Tail) {
    QFile Out(File);
    if (!Out.open(QIODevice::WriteOnly)) std::exit(2);
    Out.write(Head);
    QByteArray Step;
    for (int i = 0; i < 4096; ++i)
        Step += Piece;
    for (long long Left = Count; Left > 0; Left -= 4096)
        Out.write(Left >= 4096 ? Step : Piece.repeated(static_cast<qsizetype>(Left)));
    Out.write(Tail);
}

void nested(const QString& File, long long Levels) {
    // Opening tags, then as many closing ones.
    QFile Out(File);
    if (!Out.open(QIODevice::WriteOnly)) std::exit(2);
    const QByteArray Open = QByteArray("<a>").repeated(4096), Close = QByteArray("</a>").repeated(4096);
    for (long long Left = Levels; Left > 0; Left -= 4096)
        Out.write(Left >= 4096 ? Open : QByteArray("<a>").repeated(static_cast<qsizetype>(Left)));
    for (long long Left = Levels; Left > 0; Left -= 4096)
        Out.write(Left >= 4096 ? Close : QByteArray("</a>").repeated(static_cast<qsizetype>(Left)));
}

void write_text(const QString& File, const QByteArray& Text) {
    QFile Out(File);
    if (!Out.open(QIODevice::WriteOnly) || Out.write(Text) != Text.size()) std::exit(2);
}

// The root's attributes, each written by Attribute from its number.
QByteArray root_with(int Count, const std::function<QByteArray(int)>& Attribute) {
    QByteArray Text = "<Conf_Settings";
    for (int i = 0; i < Count; ++i)
        Text += Attribute(i);
    return Text;
}

QByteArray plain_attribute(int N) {
    return " a" + QByteArray::number(N) + "=\"\"";
}

void attributes(const QString& File, int Count) {
    write_text(File, root_with(Count, plain_attribute) + "/>");
}

void declared_attributes(const QString& File, int Count) {
    const QByteArray List =
        root_with(Count, [](int N) { return " a" + QByteArray::number(N) + " CDATA \"x\""; });
    write_text(File, "<!DOCTYPE Conf_Settings [<!ATTLIST " + List.mid(1) + ">]><Conf_Settings/>");
}

// Just inside every bound of the settings reader: size, depth, parts and attributes.
void at_the_bounds(const QString& File) {
    QByteArray Text = root_with(999, plain_attribute) + ">" + QByteArray("<a>").repeated(31) +
                      QByteArray("</a>").repeated(31) + QByteArray("<b/>").repeated(9'900) + "<c>";
    Text += QByteArray(1'040'000 - Text.size(), 'x') + "</c></Conf_Settings>";
    write_text(File, Text);
}

// Six languages besides English, each with a flag of Side x Side pixels in Format.
void flags(const QString& Folder, const char* Format, int Side) {
    QImage Flag(Side, Side, QImage::Format_RGB32);
    Flag.fill(Qt::darkGreen);
    const QString First = Folder + "/A1.bmp";
    if (!Flag.save(First, Format)) std::exit(2);
    for (int i = 1; i <= 6; ++i) {
        const QString Name = Folder + "/A" + QString::number(i);
        write_text(Name + ".lng", "STR40 = OK\r\n");
        if (i > 1 && !QFile::copy(First, Name + ".bmp")) std::exit(2);
    }
}

void fifo(const QString& File) {
    if (::mkfifo(QFile::encodeName(File).constData(), 0600) != 0) std::exit(2);
}

struct TCase {
    const char* Name;
    std::function<void(const QString& Settings, const QString& English)> Make;
};

const TCase Cases[] = {
    {"no settings file, a one-line English.lng", [](const QString&, const QString&) {}},
    {"Tessaro.xml nested 40,000 levels", [](const QString& S, const QString&) { nested(S, 40'000); }},
    {"Tessaro.xml nested 1,000,000 levels", [](const QString& S, const QString&) { nested(S, 1'000'000); }},
    {"Tessaro.xml root with 200,000 attributes",
     [](const QString& S, const QString&) { attributes(S, 200'000); }},
    {"Tessaro.xml root with 110,000 attributes (1 MiB)",
     [](const QString& S, const QString&) { attributes(S, 110'000); }},
    {"Tessaro.xml declaring 60,000 attributes (1 MiB)",
     [](const QString& S, const QString&) { declared_attributes(S, 60'000); }},
    {"Tessaro.xml 20 MB, 5 M elements",
     [](const QString& S, const QString&) { write_repeated(S, "<r>", "<a/>", 5'000'000, "</r>"); }},
    {"Tessaro.xml 1 MiB, 262,000 elements",
     [](const QString& S, const QString&) { write_repeated(S, "<r>", "<a/>", 262'000, "</r>"); }},
    {"Tessaro.xml just inside every bound", [](const QString& S, const QString&) { at_the_bounds(S); }},
    {"Tessaro.xml a FIFO", [](const QString& S, const QString&) { fifo(S); }},
    {"Tessaro.xml a directory", [](const QString& S, const QString&) { QDir().mkdir(S); }},
    {"English.lng 100 MB of line ends",
     [](const QString&, const QString& E) { write_repeated(E, {}, "\n", 100'000'000, {}); }},
    {"English.lng 1 MiB of line ends",
     [](const QString&, const QString& E) { write_repeated(E, {}, "\n", 1'000'000, {}); }},
    {"English.lng a FIFO", [](const QString&, const QString& E) { fifo(E); }},
    {"English.lng a label of 20 nested tables",
     [](const QString&, const QString& E) {
         write_text(E, "STR4 = " + QByteArray("<table><tr><td>").repeated(20) + "x\r\n");
     }},
    {"six flags 5700 x 5700 (PNG)",
     [](const QString&, const QString& E) { flags(QFileInfo(E).path(), "PNG", 5700); }},
    {"six flags 5700 x 5700 (JPEG)",
     [](const QString&, const QString& E) { flags(QFileInfo(E).path(), "JPEG", 5700); }},
    {"six flags 1024 x 1024 (PNG)",
     [](const QString&, const QString& E) { flags(QFileInfo(E).path(), "PNG", 1024); }},
    {"six flags 1024 x 1024 (JPEG)",
     [](const QString&, const QString& E) { flags(QFileInfo(E).path(), "JPEG", 1024); }},
};

// In the child: starts the window as the program does, shows it and the options window (which
// lists the languages with their flags), and reports the time to stdout.
int start_window(int argc, char** argv, const QString& Folder) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    TQuiet_Seam Seam;
    Set_Ui_Seam(&Seam);
    QElapsedTimer Clock;
    Clock.start();
    TFTessaroFirmWare Main(Folder);
    TFAbout About(&Main);
    TFSoftOptions Options(Main, &Main);
    Main.show();
    Options.show();
    QApplication::processEvents();
    // Drawn once, so what only painting costs is counted too.
    (void)Main.grab();
    (void)Options.grab();
    std::printf("%lld\n", static_cast<long long>(Clock.elapsed()));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--start")
        return start_window(argc, argv, QString::fromLocal8Bit(argv[2]));
    const int Limit = argc > 1 ? std::atoi(argv[1]) : 30;

    std::printf("%-52s %12s %14s\n", "input file", "start (ms)", "peak RSS (MB)");
    for (const TCase& Case : Cases) {
        QTemporaryDir Dir;
        QDir().mkdir(Dir.path() + "/LANGUAGE");
        const QString English = Dir.path() + "/LANGUAGE/English.lng";
        Case.Make(Dir.path() + "/Tessaro.xml", English);
        if (!QFileInfo::exists(English)) {
            QFile Out(English);
            if (!Out.open(QIODevice::WriteOnly)) return 2;
            Out.write("STR6 = Connect\r\n");
        }
        std::fflush(stdout);

        int Pipe[2];
        if (::pipe(Pipe) != 0) return 2;
        const pid_t Child = ::fork();
        if (Child == 0) {
            ::dup2(Pipe[1], STDOUT_FILENO);
            ::close(Pipe[0]);
            ::execl("/proc/self/exe", argv[0], "--start", Dir.path().toLocal8Bit().constData(), nullptr);
            std::_Exit(127);
        }
        ::close(Pipe[1]);
        // The child reports its time once started; past the limit it is stopped.
        fd_set Ready;
        FD_ZERO(&Ready);
        FD_SET(Pipe[0], &Ready);
        timeval Wait{Limit, 0};
        char Text[64] = {};
        const bool Answered = ::select(Pipe[0] + 1, &Ready, nullptr, nullptr, &Wait) > 0 &&
                              ::read(Pipe[0], Text, sizeof Text - 1) > 0;
        if (!Answered) ::kill(Child, SIGKILL);
        int Status = 0;
        rusage Usage{};
        ::wait4(Child, &Status, 0, &Usage);
        ::close(Pipe[0]);
        const double Peak_MB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
        if (Answered)
            std::printf("%-52s %12ld %14.1f\n", Case.Name, std::strtol(Text, nullptr, 10), Peak_MB);
        else
            std::printf("%-52s %9s %2d s %14.1f\n", Case.Name, "over", Limit, Peak_MB);
        std::fflush(stdout);
    }
    return 0;
}
