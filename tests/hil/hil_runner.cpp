// hil_runner: boots the guest of the hardware-in-the-loop run under QEMU, wires its 16550 UART and
// its FTDI adapter to far ends on this machine, runs the cases of a list inside the guest and
// reports them as a test runner does. scripts/hil.sh prepares the kernel and the initramfs and
// starts it.
//
//   here (working folder)        QEMU                            guest
//   console.sock  <- lines ->    ttyS0, 16550                    init: the console, runs each case
//   uart.sock     <- relay ->    ttyS1, 16550                    8250 driver, /dev/ttyS1
//   usb.sock      <- relay ->    usb-serial (FTDI) on xHCI       ftdi_sio driver, /dev/ttyUSB0
//                                a second FTDI adapter, not plugged in at start, with nothing behind it
//   monitor.sock                 QEMU's monitor, for plugging devices in and out
//
// A case plugs a USB adapter in or pulls it out by a line on the console ("@@HIL plug in ftdi"),
// which this program carries out through the monitor.
// QEMU connects to the first three, which this program listens on; each device's far end changes
// from case to case: a fresh sw40815-sim, an echo, or nothing at all. Every wait is bounded, and
// QEMU and the simulators die with this program.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the guest's init writes on the console, at the start of a line of its own.
constexpr std::string_view Marker = "@@HIL ";
// Between two polls, at most: the longest a dead QEMU or a signal goes unnoticed.
constexpr auto Poll_Slice = 100ms;
// A case's command is killed in the guest after its own limit; the guest answers within this more.
constexpr auto Answer_Slack = 30s;
// The monitor answers a command at once; this bounds a QEMU that does not.
constexpr auto Monitor_Bound = 10s;

// The guest's USB adapters. Each has a serial number of its own, as a real one has (QEMU would
// otherwise make one from the socket it is plugged into).
struct TUsb_Adapter {
    // Used by the "@@HIL plug" line to pick an adapter, and as the name given to device_del.
    std::string_view Id;
    // The argument given to -device at boot and to device_add when a case plugs the adapter in.
    std::string_view Device; // QEMU's description of it
    // When true, the adapter is on QEMU's command line; when false, it exists only after a case
    // plugs it in.
    bool At_Start;
};
constexpr TUsb_Adapter Usb_Adapters[] = {
    {"ftdi", "usb-serial,id=ftdi,bus=xhci.0,chardev=usb,serial=FTHIL001", true},
    {"spare", "usb-serial,id=spare,bus=xhci.0,chardev=spare,serial=FTHIL002", false},
};

double seconds_since(TClock::time_point Start) {
    return std::chrono::duration<double>(TClock::now() - Start).count();
}

// Strips spaces, tabs and carriage returns at both ends, but not '\n'. " a\r" becomes "a"; a line
// that is all blanks becomes empty.
std::string trim(std::string_view Text) {
    const auto First = Text.find_first_not_of(" \t\r");
    if (First == std::string_view::npos) return {};
    const auto Last = Text.find_last_not_of(" \t\r");
    return std::string(Text.substr(First, Last - First + 1));
}

// Leaves Fd at -1, so calling it again, as the teardown paths do, does nothing.
void close_fd(int& Fd) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
}

// A program started by this one. It is killed when this program dies, however that happens.
class TChild {
public:
    TChild() = default;
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;
    // Stop(0ms) skips SIGTERM and goes straight to SIGKILL.
    ~TChild() { Stop(0ms); }

    // Stdout and stderr go to the end of Log; with Pipe_Stdout, stdout comes back through Stdout().
    bool Start(const std::vector<std::string>& Argv, const std::string& Log, bool Pipe_Stdout = false) {
        int Out[2] = {-1, -1};
        if (Pipe_Stdout && ::pipe2(Out, O_CLOEXEC) < 0) return false;
        // The log is opened before fork, so the child inherits it. Append mode lets stdout and
        // stderr, and several children, share it.
        const int Log_Fd = ::open(Log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const pid_t Parent = ::getpid();
        FPid = ::fork();
        if (FPid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died before prctl ran, the signal will never come, so the child leaves
            // at once.
            if (::getppid() != Parent) ::_exit(127);
            // The runner blocks SIGINT, SIGTERM and SIGHUP and ignores SIGPIPE; the mask and the
            // ignore both survive exec, so they are reset for the child.
            sigset_t None;
            sigemptyset(&None);
            ::sigprocmask(SIG_SETMASK, &None, nullptr);
            std::signal(SIGPIPE, SIG_DFL);
            // The child's stdin is /dev/null, so it can never wait for input.
            const int Null = ::open("/dev/null", O_RDONLY);
            ::dup2(Null, 0);
            ::dup2(Pipe_Stdout ? Out[1] : Log_Fd, 1);
            ::dup2(Log_Fd, 2);
            // execvp takes non-const char pointers; they point into Argv, which outlives the exec.
            std::vector<char*> Args;
            for (const auto& Arg : Argv)
                Args.push_back(const_cast<char*>(Arg.c_str()));
            Args.push_back(nullptr);
            ::execvp(Args[0], Args.data());
            ::_exit(127);
        }
        if (Log_Fd >= 0) ::close(Log_Fd);
        // The parent closes its copy of the write end, so reading the pipe sees end-of-file once
        // the child exits.
        close_fd(Out[1]);
        FStdout = Out[0];
        // Only a failed fork is seen here. A failed exec shows up later as a child that exits with
        // 127, so Running turns false.
        return FPid > 0;
    }

    int Stdout() const { return FStdout; }
    pid_t Pid() const { return FPid; }

    // Reaps the child without blocking. Once it has been reaped, FPid becomes -1, so no later kill
    // can reach a reused pid; a waitpid error also counts as not running.
    bool Running() {
        if (FPid <= 0) return false;
        int Status;
        if (::waitpid(FPid, &Status, WNOHANG) == 0) return true;
        FPid = -1;
        return false;
    }

    // SIGTERM, then SIGKILL when it has not ended within Grace; reaped either way.
    void Stop(std::chrono::milliseconds Grace) {
        close_fd(FStdout);
        if (!Running()) return;
        if (Grace > 0ms) {
            ::kill(FPid, SIGTERM);
            const auto Deadline = TClock::now() + Grace;
            while (Running() && TClock::now() < Deadline)
                ::poll(nullptr, 0, 10);
            if (!Running()) return;
        }
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
    int FStdout = -1;
};

int listen_unix(const std::string& Path) {
    ::unlink(Path.c_str());
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // The path plus its terminating NUL must fit in sun_path; longer paths are refused rather than
    // cut short.
    if (Path.size() >= sizeof Address.sun_path) return -1;
    std::memcpy(Address.sun_path, Path.c_str(), Path.size() + 1);
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0) return -1;
    // A backlog of one is enough, since QEMU makes a single connection to each socket.
    if (::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) < 0 || ::listen(Fd, 1) < 0) {
        ::close(Fd);
        return -1;
    }
    return Fd;
}

// Bytes on their way to a descriptor that may not take them all at once.
struct TOutbox {
    std::string Pending;

    // Writes until everything has gone or the descriptor would block. EAGAIN keeps the rest for
    // the next call; any other error drops it all. With Fd < 0, the bytes stay queued.
    void Flush(int Fd) {
        while (Fd >= 0 && !Pending.empty()) {
            const ssize_t Put = ::write(Fd, Pending.data(), Pending.size());
            if (Put > 0) {
                Pending.erase(0, static_cast<std::size_t>(Put));
                continue;
            }
            if (Put < 0 && errno == EINTR) continue;
            if (Put < 0 && errno != EAGAIN) Pending.clear(); // the other side is gone
            return;
        }
    }
};

// Reads what waits on a non-blocking descriptor; false when the other side has closed or failed.
bool drain(int Fd, std::string& Into) {
    // Needs a non-blocking descriptor, since it reads until EAGAIN. Bytes read before end-of-file
    // or an error are still appended to Into.
    char Buf[4096];
    for (;;) {
        const ssize_t Got = ::read(Fd, Buf, sizeof Buf);
        if (Got > 0) {
            Into.append(Buf, static_cast<std::size_t>(Got));
            continue;
        }
        if (Got < 0 && errno == EINTR) continue;
        return Got < 0 && errno == EAGAIN;
    }
}

// Runs one command on QEMU's human monitor and returns what it answered (empty: nothing, which is
// how it says done), or why there was no answer. The monitor echoes the command line with terminal
// edits and ends every answer with its prompt.
std::string monitor_command(const std::string& Socket, const std::string& Command) {
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // Address is zeroed and at most sun_path - 1 bytes are copied, so the path is always
    // terminated, even when it is cut short.
    std::memcpy(Address.sun_path, Socket.c_str(), std::min(Socket.size() + 1, sizeof Address.sun_path - 1));
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (Fd < 0 || ::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) < 0) {
        if (Fd >= 0) ::close(Fd);
        return "no monitor at " + Socket + ": " + std::strerror(errno);
    }
    constexpr std::string_view Prompt = "(qemu) ";
    const auto Deadline = TClock::now() + Monitor_Bound;
    std::string Got;
    // The first call consumes the greeting that ends in a prompt. Both calls share Deadline, so
    // the whole command is bounded by Monitor_Bound.
    auto await_prompt = [&] {
        while (!Got.ends_with(Prompt) && TClock::now() < Deadline) {
            pollfd Wait{Fd, POLLIN, 0};
            ::poll(&Wait, 1, static_cast<int>(Poll_Slice.count()));
            if (!drain(Fd, Got)) break;
        }
        return Got.ends_with(Prompt);
    };
    // This is what the caller gets if either wait for the prompt runs out.
    std::string Answer = "the monitor did not answer within " + std::to_string(Monitor_Bound.count()) + " s";
    if (await_prompt()) {
        // The greeting is dropped so that Got holds only the echo, the answer and the prompt.
        Got.clear();
        TOutbox Out{Command + "\n"};
        while (!Out.Pending.empty() && TClock::now() < Deadline) {
            Out.Flush(Fd);
            pollfd Wait{Fd, POLLOUT, 0};
            if (!Out.Pending.empty()) ::poll(&Wait, 1, static_cast<int>(Poll_Slice.count()));
        }
        if (await_prompt()) {
            // The answer lies between the first CRLF, which ends the echo, and the final prompt;
            // for example, "cmd\r\n(qemu) " gives an empty answer. With no CRLF at all, the answer
            // is also taken as empty.
            const auto Echo_End = Got.find("\r\n");
            Answer = Echo_End == std::string::npos
                         ? std::string()
                         : trim(std::string_view(Got).substr(Echo_End + 2,
                                                             Got.size() - Prompt.size() - Echo_End - 2));
        }
    }
    ::close(Fd);
    return Answer;
}

// One serial device of the guest and whatever sits at its far end on this machine.
struct TLink {
    // frNone drops what the guest sends, frEcho sends it straight back, and frSim passes it on to
    // the simulator's terminal.
    enum TFar { frNone, frEcho, frSim };

    std::string Device; // its name in the guest
    std::string Socket; // QEMU's side of the wire connects here
    int Listener = -1;
    // The connection QEMU made to Listener; -1 until it is accepted.
    int Qemu = -1;
    TOutbox To_Qemu;
    TFar Far = frNone;
    TChild Sim;
    int Pty = -1; // the simulator's terminal, opened as its client
    TOutbox To_Pty;

    // Bytes are also dropped under frSim once Pty is closed, so a simulator that has hung up
    // swallows whatever the guest still writes.
    void From_Qemu(const std::string& Bytes) {
        if (Far == frEcho) To_Qemu.Pending += Bytes;
        if (Far == frSim && Pty >= 0) To_Pty.Pending += Bytes;
    }
    // Closes the terminal before stopping the simulator, with up to 5 s grace. It runs before each
    // new far end and after each case.
    void Disconnect_Far_End() {
        close_fd(Pty);
        To_Pty.Pending.clear();
        Sim.Stop(5000ms);
        Far = frNone;
    }
};

struct TCase {
    std::string Name, Device, Far_End, Command;
    int Exit = 0;
    int Seconds = 120;
    // The case's line number in the list, used in failure reports. The defaults above are always
    // replaced by read_cases.
    int Line = 0;
};

// NAME | DEVICE | FAR END | EXIT | SECONDS | COMMAND, one case a line; # starts a comment line.
bool read_cases(const std::string& Path, std::vector<TCase>& Cases, std::string& Error) {
    std::ifstream In(Path);
    if (!In) {
        Error = "cannot read " + Path;
        return false;
    }
    std::string Text;
    for (int Number = 1; std::getline(In, Text); ++Number) {
        // Blank lines and lines starting with # are skipped, but they still count toward Number.
        if (trim(Text).empty() || trim(Text)[0] == '#') continue;
        std::vector<std::string> Fields;
        std::size_t From = 0;
        // Only the first five bars split fields; the rest of the line, bars included, becomes
        // COMMAND. "a | ttyS1 | echo | 0 | 60 | sh -c 'x | y'" gives the command "sh -c 'x | y'".
        for (int Field = 0; Field < 5; ++Field) {
            const auto Bar = Text.find('|', From);
            if (Bar == std::string::npos) break;
            Fields.push_back(trim(std::string_view(Text).substr(From, Bar - From)));
            From = Bar + 1;
        }
        Fields.push_back(trim(std::string_view(Text).substr(From)));
        TCase Case;
        try {
            // Fewer than five bars leaves fewer than six fields. A non-numeric EXIT or SECONDS
            // makes stoi throw, and the catch reports it; stoi still accepts text such as "12s" as
            // 12.
            if (Fields.size() != 6) throw std::invalid_argument("fields");
            // The order follows TCase's members: COMMAND, the sixth field, is the fourth member.
            Case = {Fields[0], Fields[1], Fields[2], Fields[5], std::stoi(Fields[3]), std::stoi(Fields[4]),
                    Number};
        } catch (const std::exception&) {
            Error = Path + ":" + std::to_string(Number) +
                    ": expected NAME | DEVICE | FAR END | EXIT | SECONDS | COMMAND";
            return false;
        }
        Cases.push_back(std::move(Case));
    }
    return true;
}

// The results of the GoogleTest programs a case ran, from their console output.
struct TGTest_Tally {
    int Passed = 0, Failed = 0, Skipped = 0;
};

// Counts and prints the per-test results that GoogleTest printed on the guest console, and
// attaches the message of each skipped test to its line.
void report_gtests(const std::vector<std::string>& Output, TGTest_Tally& Tally) {
    std::string Reason;
    bool In_Reason = false;
    for (const std::string& Line : Output) {
        // Only lines that start with the tag and contain " ms)" count, which leaves out summary
        // lines such as "[  FAILED  ] 1 test, listed below:". "[       OK ] A.B (12 ms)" gives
        // "A.B".
        auto result = [&](std::string_view Tag) -> std::string {
            if (Line.rfind(Tag, 0) != 0 || Line.find(" ms)") == std::string::npos) return {};
            return trim(Line.substr(Tag.size(), Line.rfind(" (") - Tag.size()));
        };
        // A line ending in ": Skipped" starts a skip message; the untagged lines after it are
        // joined into Reason until the next tagged line.
        if (Line.ends_with(": Skipped")) {
            In_Reason = true;
            Reason.clear();
            continue;
        }
        if (const auto Name = result("[       OK ]"); !Name.empty()) {
            ++Tally.Passed;
            std::cout << "    ok       " << Name << "\n";
        } else if (const auto Name = result("[  FAILED  ]"); !Name.empty()) {
            ++Tally.Failed;
            std::cout << "    FAILED   " << Name << "\n";
        } else if (const auto Name = result("[  SKIPPED ]"); !Name.empty()) {
            ++Tally.Skipped;
            std::cout << "    skipped  " << Name << (Reason.empty() ? "" : ": " + Reason) << "\n";
        } else if (In_Reason && Line.rfind("[", 0) != 0) {
            Reason += (Reason.empty() ? "" : " ") + trim(Line);
            continue;
        }
        // Any other line ends the message, so a reason is only kept if "[  SKIPPED ]" follows it
        // directly.
        In_Reason = false;
        Reason.clear();
    }
}

class TRunner {
public:
    struct TOptions {
        std::string Qemu = "qemu-system-x86_64";
        std::string Kernel, Initrd, Cases, Sim, Work;
        std::string Accel = "auto";
        std::string Only;
        int Total_Seconds = 900;
        int Boot_Seconds = 180;
        // The shorter boot bound used for KVM under --accel auto, so a hanging KVM guest soon
        // gives way to TCG.
        int Kvm_Boot_Seconds = 10;
    };

    explicit TRunner(TOptions Options) : FOptions(std::move(Options)) {}
    // Shut_Down also runs from Run; a second call finds nothing left running and only closes
    // descriptors that are already -1.
    ~TRunner() { Shut_Down(); }

    int Run();

private:
    bool Set_Up();
    bool Boot(const std::string& Accel, int Bound_Seconds);
    void Run_Case(const TCase& Case, int Id);
    bool Set_Far_End(TLink& Link, const std::string& Far_End, std::string& Error);
    void Shut_Down();

    // Moves bytes until Done holds; false at Deadline, on a signal or when QEMU has ended.
    bool Pump(TClock::time_point Deadline, const std::function<bool()>& Done);
    void On_Console_Line(const std::string& Line);
    // Only queues the line; it is written by the next Pump.
    void Send_To_Guest(const std::string& Line) { FTo_Console.Pending += Line + "\n"; }
    bool Out_Of_Time() const { return TClock::now() > FRun_Deadline; }
    TLink* Link_Of(const std::string& Device) {
        for (TLink& Link : FLinks)
            if (Link.Device == Device) return &Link;
        return nullptr;
    }

    TOptions FOptions;
    TClock::time_point FStart = TClock::now();
    TClock::time_point FRun_Deadline;
    // Signals arrive here as readable data, so Pump sees them alongside its other descriptors.
    int FSignals = -1;
    bool FInterrupted = false;
    TChild FQemu;
    int FConsole_Listener = -1;
    int FConsole = -1;
    TOutbox FTo_Console;
    // Console bytes after the last newline, held until the rest of the line arrives.
    std::string FConsole_Partial;
    int FConsole_Log = -1;
    // The order ttyS1, ttyUSB0 fixes the poll indices in Pump.
    TLink FLinks[2];

    // What the guest said.
    bool FReady = false;
    std::string FReady_Info;
    int FEnded_Id = -1;
    int FEnded_Exit = -1;
    std::vector<std::string> FCase_Output;
    // Lines without a marker go into FCase_Output only while a case is running.
    bool FCapture = false;
};

bool TRunner::Set_Up() {
    // Counted from FStart, which is set when the runner is constructed.
    FRun_Deadline = FStart + std::chrono::seconds(FOptions.Total_Seconds);
    // Sockets and logs are named relative to the working folder from here on, which is why main
    // makes the input paths absolute.
    if (::chdir(FOptions.Work.c_str()) < 0) {
        std::cerr << "hil: cannot enter " << FOptions.Work << ": " << std::strerror(errno) << "\n";
        return false;
    }
    // The signals are blocked and read through signalfd, so a Ctrl-C sets FInterrupted instead of
    // ending the process, and QEMU and the simulators can still be stopped.
    sigset_t Wanted;
    sigemptyset(&Wanted);
    for (int Signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&Wanted, Signal);
    ::sigprocmask(SIG_BLOCK, &Wanted, nullptr);
    FSignals = ::signalfd(-1, &Wanted, SFD_CLOEXEC | SFD_NONBLOCK);
    // Writing to a closed socket then fails with EPIPE instead of killing the process, and
    // TOutbox::Flush takes that as the other side being gone.
    std::signal(SIGPIPE, SIG_IGN);

    // TChild appends to qemu.log and sim.log, so the old ones are removed to keep only this run's
    // output.
    for (const char* Log : {"console.log", "qemu.log", "sim.log"})
        ::unlink(Log);
    FConsole_Log = ::open("console.log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FConsole_Listener = listen_unix("console.sock");
    FLinks[0].Device = "ttyS1";
    FLinks[0].Socket = "uart.sock";
    FLinks[1].Device = "ttyUSB0";
    FLinks[1].Socket = "usb.sock";
    bool Ok = FConsole_Listener >= 0 && FSignals >= 0;
    for (TLink& Link : FLinks)
        Ok = (Link.Listener = listen_unix(Link.Socket)) >= 0 && Ok;
    if (!Ok) std::cerr << "hil: cannot listen in " << FOptions.Work << ": " << std::strerror(errno) << "\n";
    return Ok;
}

bool TRunner::Boot(const std::string& Accel, int Bound_Seconds) {
    std::cout << "hil: booting the guest (" << Accel << ")" << std::endl;
    const auto Started = TClock::now();
    // Only QEMU's monitor is a server socket; the other chardevs connect as clients to this
    // runner's listeners. With -no-reboot and panic=-1, a guest panic ends QEMU instead of
    // looping.
    const std::vector<std::string> Argv = {FOptions.Qemu,
                                           "-accel",
                                           Accel,
                                           "-m",
                                           "512",
                                           "-smp",
                                           "1",
                                           "-nodefaults",
                                           "-no-reboot",
                                           "-display",
                                           "none",
                                           "-kernel",
                                           FOptions.Kernel,
                                           "-initrd",
                                           FOptions.Initrd,
                                           "-append",
                                           "console=ttyS0,115200 quiet panic=-1",
                                           "-chardev",
                                           "socket,id=con,path=console.sock",
                                           "-serial",
                                           "chardev:con",
                                           "-chardev",
                                           "socket,id=uart,path=uart.sock",
                                           "-serial",
                                           "chardev:uart",
                                           "-device",
                                           "qemu-xhci,id=xhci",
                                           "-chardev",
                                           "socket,id=usb,path=usb.sock",
                                           "-chardev",
                                           "ringbuf,id=spare",
                                           "-monitor",
                                           "unix:monitor.sock,server=on,wait=off"};
    // The spare adapter's far end is a buffer: QEMU attaches a usb-serial only once its character
    // device counts as open, which a null one never does.
    std::vector<std::string> Qemu_Argv = Argv;
    // Only adapters marked At_Start go on the command line; the spare is added later through
    // device_add.
    for (const TUsb_Adapter& Adapter : Usb_Adapters)
        if (Adapter.At_Start) Qemu_Argv.insert(Qemu_Argv.end(), {"-device", std::string(Adapter.Device)});
    if (!FQemu.Start(Qemu_Argv, "qemu.log")) return false;

    // QEMU connects to each socket while it starts.
    const auto Connect_Deadline = std::min(TClock::now() + 30s, FRun_Deadline);
    // Waits for one connection. It gives up at the connect deadline or when QEMU has ended.
    // FInterrupted changes only inside Pump, so a signal is not noticed here.
    auto accept_one = [&](int Listener, int& Into) {
        while (Into < 0 && TClock::now() < Connect_Deadline && FQemu.Running() && !FInterrupted) {
            pollfd Wait{Listener, POLLIN, 0};
            if (::poll(&Wait, 1, static_cast<int>(Poll_Slice.count())) > 0)
                Into = ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        }
        return Into >= 0;
    };
    // Console first, then the links in order; after a failed accept the rest are skipped.
    bool Connected = accept_one(FConsole_Listener, FConsole);
    for (TLink& Link : FLinks)
        Connected = Connected && accept_one(Link.Listener, Link.Qemu);
    // The boot bound counts from Started, so it includes the time spent connecting.
    const auto Deadline = std::min(Started + std::chrono::seconds(Bound_Seconds), FRun_Deadline);
    // The guest is ready once its init prints the "ready" line.
    if (Connected && Pump(Deadline, [&] { return FReady; })) {
        std::cout << "hil: guest ready after " << std::fixed << std::setprecision(1) << seconds_since(Started)
                  << " s (" << Accel << "): " << FReady_Info << std::endl;
        return true;
    }
    std::cout << "hil: no guest with " << Accel << " within " << Bound_Seconds << " s"
              << (FQemu.Running() ? "" : " (QEMU ended, see qemu.log)") << std::endl;
    // Everything tied to this QEMU is dropped, so the next accelerator starts clean. The listeners
    // stay open to be used again.
    FQemu.Stop(0ms);
    close_fd(FConsole);
    FConsole_Partial.clear();
    FTo_Console.Pending.clear();
    for (TLink& Link : FLinks) {
        close_fd(Link.Qemu);
        Link.To_Qemu.Pending.clear();
    }
    return false;
}

bool TRunner::Pump(TClock::time_point Deadline, const std::function<bool()>& Done) {
    while (!Done()) {
        if (FInterrupted || TClock::now() > Deadline || !FQemu.Running()) return false;
        // The layout is index 0 for signals, 1 for the console, then per link its QEMU side and
        // its terminal. poll ignores negative descriptors, and POLLOUT is only asked for while
        // bytes are waiting, so nothing spins.
        std::vector<pollfd> Wait = {
            {FSignals, POLLIN, 0},
            {FConsole, static_cast<short>(POLLIN | (FTo_Console.Pending.empty() ? 0 : POLLOUT)), 0}};
        for (TLink& Link : FLinks) {
            Wait.push_back(
                {Link.Qemu, static_cast<short>(POLLIN | (Link.To_Qemu.Pending.empty() ? 0 : POLLOUT)), 0});
            Wait.push_back(
                {Link.Pty, static_cast<short>(POLLIN | (Link.To_Pty.Pending.empty() ? 0 : POLLOUT)), 0});
        }
        // Waits at most Poll_Slice, and zero once the deadline has passed.
        const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now());
        ::poll(Wait.data(), Wait.size(), static_cast<int>(std::clamp(Left, 0ms, Poll_Slice).count()));

        // Reads every queued signal; any one of them ends the run.
        if (Wait[0].revents & POLLIN) {
            signalfd_siginfo Info;
            while (::read(FSignals, &Info, sizeof Info) == sizeof Info)
                FInterrupted = true;
        }
        // Any event, hang-up or error included, leads to a drain, which is what detects a closed
        // console.
        if (Wait[1].revents) {
            std::string Got;
            if (!drain(FConsole, Got)) close_fd(FConsole);
            if (FConsole_Log >= 0 && ::write(FConsole_Log, Got.data(), Got.size()) < 0)
                close_fd(FConsole_Log);
            FConsole_Partial += Got;
            // Complete lines are handled in order; the trailing partial line stays in
            // FConsole_Partial.
            for (std::size_t End; (End = FConsole_Partial.find('\n')) != std::string::npos;) {
                On_Console_Line(trim(std::string_view(FConsole_Partial).substr(0, End)));
                FConsole_Partial.erase(0, End + 1);
            }
        }
        // Flushed on every pass, not only on POLLOUT; the non-blocking write keeps whatever does
        // not fit.
        FTo_Console.Flush(FConsole);
        for (std::size_t I = 0; I < std::size(FLinks); ++I) {
            TLink& Link = FLinks[I];
            // For link I, the QEMU side is at 2 + 2I and the terminal at 3 + 2I; for ttyUSB0 these
            // are 4 and 5.
            if (Wait[2 + 2 * I].revents) {
                std::string Got;
                if (!drain(Link.Qemu, Got)) close_fd(Link.Qemu);
                Link.From_Qemu(Got);
            }
            if (Wait[3 + 2 * I].revents) {
                std::string Got;
                // A simulator that hangs up leaves the device with nothing at its far end.
                if (!drain(Link.Pty, Got)) close_fd(Link.Pty);
                // The simulator's output goes to the guest whatever Far says.
                Link.To_Qemu.Pending += Got;
            }
            Link.To_Qemu.Flush(Link.Qemu);
            Link.To_Pty.Flush(Link.Pty);
        }
    }
    return true;
}

void TRunner::On_Console_Line(const std::string& Line) {
    // The marker may come mid-line; text before it is kept as case output, since guest output
    // without a newline can run into it.
    const auto At = Line.find(Marker);
    if (At == std::string::npos) {
        if (FCapture) FCase_Output.push_back(Line);
        return;
    }
    if (At > 0 && FCapture) FCase_Output.push_back(Line.substr(0, At));
    std::istringstream Words(Line.substr(At + Marker.size()));
    std::string Word;
    Words >> Word;
    if (Word == "ready") {
        FReady = true;
        std::getline(Words, FReady_Info);
        FReady_Info = trim(FReady_Info);
    } else if (Word == "end") {
        // "end ID EXIT" reports a finished case; Run_Case waits for its own ID.
        Words >> FEnded_Id >> FEnded_Exit;
    } else if (Word == "plug") {
        std::string Direction, Id;
        Words >> Direction >> Id;
        const auto Adapter = std::find_if(std::begin(Usb_Adapters), std::end(Usb_Adapters),
                                          [&](const TUsb_Adapter& A) { return A.Id == Id; });
        std::string Answer;
        if (Adapter == std::end(Usb_Adapters) || (Direction != "in" && Direction != "out"))
            Answer = "no such adapter or direction (in or out)";
        else
            Answer = monitor_command("monitor.sock", Direction == "in"
                                                         ? "device_add " + std::string(Adapter->Device)
                                                         : "device_del " + Id);
        FCase_Output.push_back("hil: plug " + Direction + " " + Id + ": " +
                               (Answer.empty() ? "done" : Answer));
    } else if (Word == "note") {
        // getline keeps the space after "note", which is why "guest:" is printed without one.
        std::getline(Words, Word);
        std::cout << "hil: guest:" << Word << std::endl;
    }
}

bool TRunner::Set_Far_End(TLink& Link, const std::string& Far_End, std::string& Error) {
    // The old far end always goes first, so on any error the link is left with none.
    Link.Disconnect_Far_End();
    std::istringstream Words(Far_End);
    std::vector<std::string> Argv;
    for (std::string Word; Words >> Word;)
        Argv.push_back(Word);
    if (Argv.empty() || Argv[0] == "none") return true;
    // echo takes no options; "echo x" falls through to the unknown-far-end error.
    if (Argv[0] == "echo" && Argv.size() == 1) {
        Link.Far = TLink::frEcho;
        return true;
    }
    if (Argv[0] != "sim") {
        Error = "unknown far end '" + Far_End + "' (sim [OPTIONS], echo or none)";
        return false;
    }
    // The word "sim" is replaced by the simulator's path; the remaining words are passed to it as
    // options.
    Argv[0] = FOptions.Sim;
    if (!Link.Sim.Start(Argv, "sim.log", true)) {
        Error = "cannot start " + FOptions.Sim;
        return false;
    }
    // Its first line is the terminal to open.
    std::string Path;
    const auto Deadline = TClock::now() + 30s;
    // Reads until a full line has arrived, 30 s have passed, or the simulator has exited.
    while (Path.find('\n') == std::string::npos && TClock::now() < Deadline && Link.Sim.Running()) {
        pollfd Wait{Link.Sim.Stdout(), POLLIN, 0};
        char Buf[256];
        if (::poll(&Wait, 1, static_cast<int>(Poll_Slice.count())) <= 0) continue;
        const ssize_t Got = ::read(Link.Sim.Stdout(), Buf, sizeof Buf);
        if (Got <= 0) break;
        Path.append(Buf, static_cast<std::size_t>(Got));
    }
    Path = trim(Path.substr(0, Path.find('\n')));
    // Opened non-blocking so Pump's drain works, and with O_NOCTTY so it does not become this
    // process's controlling terminal.
    Link.Pty = Path.empty() ? -1 : ::open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Link.Pty < 0) {
        Error = "the simulator gave no terminal (see sim.log)";
        Link.Disconnect_Far_End();
        return false;
    }
    // Raw mode turns off echo, line editing and CR/LF translation, so bytes pass between the guest
    // and the simulator unchanged.
    termios Raw{};
    ::tcgetattr(Link.Pty, &Raw);
    ::cfmakeraw(&Raw);
    ::tcsetattr(Link.Pty, TCSANOW, &Raw);
    Link.Far = TLink::frSim;
    return true;
}

void TRunner::Run_Case(const TCase& Case, int Id) {
    TLink* Link = Link_Of(Case.Device);
    std::string Error;
    if (!Link) Error = "no device " + Case.Device + " (ttyS1 or ttyUSB0)";
    if (Link && !Set_Far_End(*Link, Case.Far_End, Error)) Link = nullptr;
    if (!Link) {
        // A case whose far end could not be set up never reaches the guest; its exit is reported
        // as -1.
        FCase_Output = {Error};
        FEnded_Exit = -1;
        return;
    }
    FCase_Output.clear();
    FCapture = true;
    // Reset so that an "end" line from an earlier case cannot end this one.
    FEnded_Id = -1;
    // The guest receives "run ID DEVICE SECONDS COMMAND" as one line.
    Send_To_Guest("run " + std::to_string(Id) + " " + Case.Device + " " + std::to_string(Case.Seconds) + " " +
                  Case.Command);
    // The guest kills the command after Seconds; Answer_Slack gives it time to report, and the
    // whole run's deadline caps it.
    const auto Deadline =
        std::min(TClock::now() + std::chrono::seconds(Case.Seconds) + Answer_Slack, FRun_Deadline);
    if (!Pump(Deadline, [&] { return FEnded_Id == Id; })) {
        // The reasons are checked in this order, so an interrupt is reported ahead of a timeout.
        FCase_Output.push_back(FInterrupted      ? "interrupted"
                               : Out_Of_Time()   ? "the whole run took too long"
                               : FQemu.Running() ? "the guest did not answer in time"
                                                 : "QEMU ended");
        FEnded_Exit = -1;
    }
    FCapture = false;
    // Each case gets a fresh far end; nothing carries over to the next.
    Link->Disconnect_Far_End();
}

int TRunner::Run() {
    // Exit code 2 means the run could not start, as opposed to 1 for failed cases.
    if (!Set_Up()) return 2;
    std::vector<TCase> Cases;
    std::string Error;
    if (!read_cases(FOptions.Cases, Cases, Error)) {
        std::cerr << "hil: " << Error << "\n";
        return 2;
    }
    // An empty --only is found in every name, so all cases are kept.
    std::erase_if(Cases,
                  [&](const TCase& Case) { return Case.Name.find(FOptions.Only) == std::string::npos; });

    // KVM is tried first where it may work, with a short bound: on some hosts its guest hangs.
    std::vector<std::pair<std::string, int>> Tries;
    // KVM is tried only when /dev/kvm can be opened. Its bound is the short one under auto and the
    // full one under --accel kvm; with kvm asked for and no /dev/kvm, nothing is tried and every
    // case reports no guest.
    if (FOptions.Accel != "tcg" && ::access("/dev/kvm", R_OK | W_OK) == 0)
        Tries.emplace_back("kvm",
                           FOptions.Accel == "kvm" ? FOptions.Boot_Seconds : FOptions.Kvm_Boot_Seconds);
    if (FOptions.Accel != "kvm") Tries.emplace_back("tcg", FOptions.Boot_Seconds);
    bool Booted = false;
    for (const auto& [Accel, Bound] : Tries)
        if (!FInterrupted && (Booted = Boot(Accel, Bound))) break;

    std::vector<std::string> Failed;
    TGTest_Tally Tally;
    int Id = 0;
    for (const TCase& Case : Cases) {
        std::cout << "[ RUN      ] " << Case.Name << std::endl;
        const auto Started = TClock::now();
        // Cases that cannot run are still listed, with a reason and exit -1.
        if (Booted && !FInterrupted && !Out_Of_Time()) {
            Run_Case(Case, ++Id);
        } else {
            FCase_Output = {Booted ? "not run" : "no guest"};
            FEnded_Exit = -1;
        }
        // Guest test results are counted even when the case itself failed.
        report_gtests(FCase_Output, Tally);
        const bool Passed = FEnded_Exit == Case.Exit;
        if (!Passed) {
            Failed.push_back(Case.Name);
            // Shows at most the last 40 lines of the case's output.
            const std::size_t Shown = std::min<std::size_t>(FCase_Output.size(), 40);
            for (auto It = FCase_Output.end() - static_cast<std::ptrdiff_t>(Shown); It != FCase_Output.end();
                 ++It)
                std::cout << "    | " << *It << "\n";
            std::cout << "    exit " << FEnded_Exit << ", expected " << Case.Exit << " (" << FOptions.Cases
                      << ":" << Case.Line << ")\n";
        }
        std::cout << (Passed ? "[       OK ] " : "[  FAILED  ] ") << Case.Name << " (" << std::fixed
                  << std::setprecision(1) << seconds_since(Started) << " s)" << std::endl;
    }
    Shut_Down();

    std::cout << "hil: " << Cases.size() << " cases, " << Cases.size() - Failed.size() << " passed, "
              << Failed.size() << " failed; guest tests: " << Tally.Passed << " passed, " << Tally.Skipped
              << " skipped, " << Tally.Failed << " failed\n";
    for (const auto& Name : Failed)
        std::cout << "hil: FAILED " << Name << "\n";
    std::cout << "hil: logs in " << FOptions.Work << " (console.log, qemu.log, sim.log)\n";
    std::cout << "hil: time " << std::fixed << std::setprecision(1) << seconds_since(FStart) << " s"
              << std::endl;
    // Success needs every case to pass, no guest test to fail, no interrupt, and at least one case
    // to have run.
    return Failed.empty() && Tally.Failed == 0 && !FInterrupted && !Cases.empty() ? 0 : 1;
}

void TRunner::Shut_Down() {
    for (TLink& Link : FLinks)
        Link.Disconnect_Far_End();
    // The guest is asked to power off; Pump's Done never holds, so it returns when QEMU ends,
    // after 20 s, or on a signal.
    if (FQemu.Running() && FConsole >= 0) {
        Send_To_Guest("poweroff");
        Pump(TClock::now() + 20s, [] { return false; });
    }
    // If the guest did not power off, QEMU gets 2 s after SIGTERM before SIGKILL.
    FQemu.Stop(2000ms);
    close_fd(FConsole);
    close_fd(FConsole_Listener);
    close_fd(FConsole_Log);
    for (TLink& Link : FLinks) {
        close_fd(Link.Qemu);
        close_fd(Link.Listener);
    }
}

} // namespace

int main(int argc, char** argv) {
    CLI::App App{"Runs the cases of the hardware-in-the-loop list inside a QEMU guest (see scripts/hil.sh)."};
    TRunner::TOptions Options;
    App.add_option("--qemu", Options.Qemu, "QEMU program")->capture_default_str();
    App.add_option("--kernel", Options.Kernel, "guest kernel")->required()->check(CLI::ExistingFile);
    App.add_option("--initrd", Options.Initrd, "guest initramfs")->required()->check(CLI::ExistingFile);
    App.add_option("--cases", Options.Cases, "list of cases")->required()->check(CLI::ExistingFile);
    App.add_option("--sim", Options.Sim, "sw40815-sim program")->required()->check(CLI::ExistingFile);
    App.add_option("--work", Options.Work, "working folder: sockets and logs")
        ->required()
        ->check(CLI::ExistingDirectory);
    App.add_option("--accel", Options.Accel, "kvm, tcg, or auto: KVM when it boots, else TCG")
        ->capture_default_str()
        ->check(CLI::IsMember({"auto", "kvm", "tcg"}));
    App.add_option("--only", Options.Only, "run only the cases whose name holds this text");
    App.add_option("--total-timeout", Options.Total_Seconds, "seconds the whole run may take")
        ->capture_default_str();
    // On a parse error or --help, this returns from main with CLI11's exit code.
    CLI11_PARSE(App, argc, argv);
    // Absolute, since the runner works from inside its working folder.
    for (std::string* Path : {&Options.Kernel, &Options.Initrd, &Options.Cases, &Options.Sim})
        *Path = std::filesystem::absolute(*Path).string();
    return TRunner(std::move(Options)).Run();
}
