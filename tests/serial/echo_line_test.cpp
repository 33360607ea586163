// TComm on a line whose far end echoes: a pseudo-terminal here, a real driver when SW_SERIAL_DEVICE
// names one (see echo_line.h). What a driver cannot do is skipped with the reason.

#include "comm_int.h"
#include "echo_line.h"
#include "kernel_speed.h"
#include "monitor_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The port's Handle() is used as a plain descriptor, so the tests can check termios and ioctl
// state behind TComm's back.
int fd_of(TComm& Comm) {
    return static_cast<int>(Comm.Handle());
}

// Failure here only means the driver reports no modem lines; callers use it to skip, and the value
// read is thrown away.
bool has_modem_lines(int Fd) {
    int Lines;
    return ::ioctl(Fd, TIOCMGET, &Lines) == 0;
}

// Success means the driver keeps interrupt counters, which the kernel's modem-line wait needs.
bool keeps_line_counters(int Fd) {
    serial_icounter_struct Counters{};
    return ::ioctl(Fd, TIOCGICOUNT, &Counters) == 0;
}

// Unlike the probes above, a failing TIOCGSERIAL here is a test failure, because it is only called
// after the test has seen the driver answer it.
bool low_latency(int Fd) {
    serial_struct Serial{};
    EXPECT_EQ(::ioctl(Fd, TIOCGSERIAL, &Serial), 0);
    return (Serial.flags & ASYNC_LOW_LATENCY) != 0;
}

// Yields an empty string when the file cannot be opened, which the low-latency test takes as a
// driver with no latency timer.
std::string first_line(const std::filesystem::path& File) {
    std::string Line;
    std::ifstream In(File);
    std::getline(In, Line);
    return Line;
}

// True while a thread of this process sits in the kernel's modem-line wait.
bool waiting_for_modem_lines() {
    // Each task's syscall file starts with the syscall number, then its arguments in hex: the
    // descriptor, then the ioctl request. A task that is not in a syscall fails the extraction
    // into Number and is passed over.
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream In(Task.path() / "syscall");
        long Number = -1;
        std::string Fd, Request;
        if (In >> Number >> Fd >> Request && Number == SYS_ioctl &&
            std::strtoul(Request.c_str(), nullptr, 16) == TIOCMIWAIT)
            return true;
    }
    return false;
}

bool has_call(const std::vector<std::string>& Calls, const std::string& Call) {
    return std::find(Calls.begin(), Calls.end(), Call) != Calls.end();
}

// Members are destroyed in reverse order, so Comm closes first, while the recorder, the queue and
// the echo line still exist.
class EchoLine : public ::testing::Test {
protected:
    // As the link worker opens it: 115200 8N1, no flow control.
    void Open_Port(TComm& Port) {
        Port.SetDeviceName(Line.Path());
        Port.SetBaudRate(br115200);
        Port.SetFlowControl(fcNone);
        Port.Open();
    }
    void Open_Port() { Open_Port(Comm); }

    TEcho_Line Line;
    TCall_Queue Queue; // outlives the port, whose monitor posts into it
    TRecorder Recorder;
    TComm Comm;
};

} // namespace

TEST_F(EchoLine, FramesTheDriverTakesReadBackAndTheOthersAreRefused) {
    if (!Line.Device())
        GTEST_SKIP()
            << "a pseudo-terminal keeps no frame: it reports 8 data bits without parity whatever is set";
    // Both tables are indexed by the enumerator values, as is the name built from Bits + 4. For
    // example, da7 gives "7" and CS7 at index 3, and paEven gives 'E' and plain PARENB. Mark and
    // space add CMSPAR, with PARODD for mark.
    const char* const Parity_Name = "NOEMS";
    const tcflag_t Size_Flag[] = {0, CS5, CS6, CS7, CS8};
    const tcflag_t Parity_Flags[] = {0, PARENB | PARODD, PARENB, PARENB | CMSPAR | PARODD, PARENB | CMSPAR};
    // What every UART and USB adapter offers; the rest is up to the driver.
    const std::vector<std::string> Everywhere = {"8N1", "8E1", "8O1", "8N2", "7E1", "7O1"};
    std::string Refused;
    for (TDatabits Bits : {da5, da6, da7, da8})
        for (TParity Parity : {paNone, paOdd, paEven, paMark, paSpace})
            for (TStopbits Stop : {sb10, sb15, sb20}) {
                // Five data bits keep only 1.5 stop bits, and the other sizes keep 1 and 2. That
                // makes 5 + 3 × 5 × 2 = 35 frames, from 5N1.5 to 8S2.
                if ((Stop == sb15) != (Bits == da5)) continue; // 5 data bits have 1.5 stop bits, not 2
                const std::string Name = std::to_string(Bits + 4) + Parity_Name[Parity] +
                                         (Stop == sb10   ? "1"
                                          : Stop == sb15 ? "1.5"
                                                         : "2");
                SCOPED_TRACE(Name);
                // A fresh port for each frame, so no setting carries over from the previous frame.
                TComm Port;
                Port.SetDatabits(Bits);
                Port.SetParity(Parity);
                Port.SetStopbits(Stop);
                try {
                    Open_Port(Port);
                } catch (const ECommError& Error) {
                    // A refusal must be EINVAL, and it must never hit one of the six common
                    // frames.
                    EXPECT_EQ(Error.ErrorCode, EINVAL) << Error.what();
                    EXPECT_EQ(std::count(Everywhere.begin(), Everywhere.end(), Name), 0);
                    Refused += " " + Name;
                    continue;
                }
                termios Tio{};
                ASSERT_EQ(::tcgetattr(fd_of(Port), &Tio), 0);
                EXPECT_EQ(Tio.c_cflag & CSIZE, Size_Flag[Bits]);
                EXPECT_EQ(Tio.c_cflag & (PARENB | PARODD | CMSPAR), Parity_Flags[Parity]);
                // CSTOPB stands for both 1.5 and 2 stop bits; termios has no separate flag for
                // 1.5.
                EXPECT_EQ((Tio.c_cflag & CSTOPB) != 0, Stop != sb10);
                // fcNone must leave hardware and software flow control off.
                EXPECT_EQ(Tio.c_cflag & CRTSCTS, 0u);
                EXPECT_EQ(Tio.c_iflag & (IXON | IXOFF), 0u);
            }
    // The refused list goes into gtest's recorded properties, and is also printed for anyone
    // reading the log.
    RecordProperty("refused", Refused);
    std::cout << "frames refused by " << Line.Path() << ":" << (Refused.empty() ? " none" : Refused) << "\n";
}

TEST_F(EchoLine, EverySpeedIsHonouredByTheDriverOrRefused) {
    Open_Port();
    std::string Refused;
    // Every index of Baudrate_Value is tried as a TBaudrate on the port that is already open, so
    // each change is applied to a live descriptor.
    for (std::size_t Rate = 0; Rate < std::size(Baudrate_Value); ++Rate) {
        const std::uint32_t Wanted = Baudrate_Value[Rate];
        SCOPED_TRACE(Wanted);
        try {
            Comm.SetBaudRate(static_cast<TBaudrate>(Rate));
        } catch (const ECommError& Error) {
            EXPECT_EQ(Error.ErrorCode, EINVAL) << Error.what();
            // br115200 is the rate Open_Port has just opened at, so refusing it cannot be right.
            EXPECT_NE(Rate, std::size_t{br115200}) << "the converter's own rate";
            Refused += " " + std::to_string(Wanted);
            continue;
        }
        std::uint32_t Bps = 0;
        bool Custom = false;
        ASSERT_TRUE(Kernel_Speed(fd_of(Comm), Bps, Custom));
        const std::uint32_t Off = Bps > Wanted ? Bps - Wanted : Wanted - Bps;
        // Off × 50 ≤ Wanted means an error of at most 2 %, with no division. At 9600 a driver at
        // 9792 passes (192 × 50 = 9600), and one at 9793 fails.
        EXPECT_LE(Off * 50, Wanted) << "the driver runs at " << Bps; // within 2 %
    }
    RecordProperty("refused", Refused);
    std::cout << "rates refused by " << Line.Path() << ":" << (Refused.empty() ? " none" : Refused) << "\n";
}

TEST_F(EchoLine, DtrAndRtsAreSetAndReadBackFromTheDriver) {
    Open_Port();
    const int Fd = fd_of(Comm);
    // A pseudo-terminal fails TIOCMGET, so the test is skipped there.
    if (!has_modem_lines(Fd)) GTEST_SKIP() << "the driver has no modem lines (a pseudo-terminal)";
    auto lines = [&] {
        int Lines = 0;
        EXPECT_EQ(::ioctl(Fd, TIOCMGET, &Lines), 0);
        return Lines & (TIOCM_DTR | TIOCM_RTS);
    };
    // With no flow control, Open must leave both DTR and RTS low.
    EXPECT_EQ(lines(), 0) << "no flow control drops both";
    // Each step moves one line, so the expected mask builds up: DTR up, RTS up, DTR down, RTS
    // down.
    const struct {
        bool Dtr;
        bool State;
        int Expected;
    } Steps[] = {
        {true, true, TIOCM_DTR},
        {false, true, TIOCM_DTR | TIOCM_RTS},
        {true, false, TIOCM_RTS},
        {false, false, 0},
    };
    for (const auto& Step : Steps) {
        SCOPED_TRACE(std::string(Step.Dtr ? "DTR " : "RTS ") + (Step.State ? "up" : "down"));
        Step.Dtr ? Comm.SetDTRState(Step.State) : Comm.SetRTSState(Step.State);
        EXPECT_EQ(lines(), Step.Expected);
    }
}

TEST_F(EchoLine, QueueCountsFollowTheBytesOutAndBack) {
    Open_Port();
    char Buf[64];
    // On an empty line, Read returns 0 at once instead of blocking.
    EXPECT_EQ(Comm.Read(Buf, sizeof Buf), 0);
    EXPECT_EQ(Comm.InQueCount(), 0);
    ASSERT_EQ(Comm.Write("12345", 5), 5);
    EXPECT_TRUE(Eventually([&] { return Comm.OutQueCount() == 0; }));
    EXPECT_TRUE(Comm.WaitForInput(60'000));
    // The echo may come back in pieces, so the count is polled until all five bytes are waiting,
    // and only then read.
    ASSERT_TRUE(Eventually([&] { return Comm.InQueCount() == 5; }));
    ASSERT_EQ(Comm.Read(Buf, sizeof Buf), 5);
    EXPECT_EQ(std::string(Buf, 5), "12345");
    EXPECT_EQ(Comm.InQueCount(), 0);
    EXPECT_EQ(Comm.Read(Buf, sizeof Buf), 0);
}

TEST_F(EchoLine, PurgesDropWhatWaitsAndTheLineCarriesOn) {
    Open_Port();
    ASSERT_EQ(Comm.Write("abc", 3), 3);
    ASSERT_TRUE(Eventually([&] { return Comm.InQueCount() == 3; }));
    // The three echoed bytes are known to be waiting, so the purge has something to drop.
    Comm.PurgeIn();
    EXPECT_EQ(Comm.InQueCount(), 0);
    char Buf[8];
    EXPECT_EQ(Comm.Read(Buf, sizeof Buf), 0);
    // After the purges, a further byte must still make the round trip, showing neither purge broke
    // the line.
    Comm.PurgeOut();
    EXPECT_EQ(Comm.OutQueCount(), 0);

    ASSERT_EQ(Comm.Write("z", 1), 1);
    ASSERT_TRUE(Eventually([&] { return Comm.InQueCount() == 1; }));
    ASSERT_EQ(Comm.Read(Buf, sizeof Buf), 1);
    EXPECT_EQ(Buf[0], 'z');
}

TEST_F(EchoLine, MonitorReportsTheEmptiedOutputAndTheBytesThatCameBack) {
    Recorder.Attach(Comm);
    Comm.SetDispatcher(Queue.Dispatcher());
    Open_Port();
    ASSERT_EQ(Comm.Write("hello", 5), 5);
    // The echo may come back in pieces; the last arrival finds all five waiting.
    auto last_arrival = [&] {
        const auto Calls = Recorder.Calls();
        auto It = std::find_if(Calls.rbegin(), Calls.rend(),
                               [](const std::string& Call) { return Call.rfind("RxChar", 0) == 0; });
        return It == Calls.rend() ? std::string() : *It;
    };
    EXPECT_TRUE(Eventually([&] {
        Queue.Run_Posted();
        // Earlier RxChar calls may report 1 to 4 bytes; only the last one must find all 5. Posted
        // calls run only when Run_Posted is called here.
        return has_call(Recorder.Calls(), "TxEmpty") && last_arrival() == "RxChar 5";
    })) << ::testing::PrintToString(Recorder.Calls());
    char Buf[8];
    ASSERT_EQ(Comm.Read(Buf, sizeof Buf), 5);
    EXPECT_EQ(std::string(Buf, 5), "hello");
}

// The far end's modem lines move only where something can move them: SW_SERIAL_LINES_UP names a
// command after which the next bytes from the far end come with CTS, DSR and DCD raised where the
// driver had them low (in the virtual machine: a freshly probed FTDI driver, which starts from all
// lines low while the emulated adapter reports them high).
TEST_F(EchoLine, AModemLineChangeEndsTheKernelsWait) {
    const char* Lines_Up = std::getenv("SW_SERIAL_LINES_UP");
    if (!Line.Device()) GTEST_SKIP() << "a pseudo-terminal has no modem lines";
    if (!Lines_Up || !*Lines_Up)
        GTEST_SKIP() << "nothing here moves the far end's modem lines (SW_SERIAL_LINES_UP names what does)";
    // The command runs before the port opens, so the change shows up only with the next bytes from
    // the far end.
    ASSERT_EQ(std::system(Lines_Up), 0) << Lines_Up;
    // Lines only: the echoed byte itself must not be what wakes the monitor.
    Comm.SetMonitorEvents(TCommEventTypes{evCts, evDsr, evRing, evRlsd});
    Recorder.Attach(Comm);
    Comm.SetDispatcher(Queue.Dispatcher());
    Open_Port();
    ASSERT_TRUE(keeps_line_counters(fd_of(Comm))) << "TIOCMIWAIT needs the driver's counters";
    // Waits until the monitor is actually blocked in TIOCMIWAIT, so the line change arrives while
    // it is there.
    ASSERT_TRUE(Eventually(waiting_for_modem_lines));
    ASSERT_EQ(Comm.Write("x", 1), 1);
    EXPECT_TRUE(Eventually([&] {
        Queue.Run_Posted();
        return Recorder.Calls().size() >= 3;
    }));
    // Exactly these three calls in this order. No Ring is expected, since the command raises only
    // CTS, DSR and DCD.
    EXPECT_EQ(Recorder.Calls(), (std::vector<std::string>{"Cts", "Dsr", "Rlsd"}));
    EXPECT_TRUE(Comm.CTS());
    EXPECT_TRUE(Comm.DSR());
    EXPECT_TRUE(Comm.RLSD());
}

TEST_F(EchoLine, CloseEndsAMonitorWaitingInTheDriver) {
    const int Descriptors = Open_Descriptors();
    Open_Port();
    const int Fd = fd_of(Comm);
    // Only a driver with modem lines and counters makes the monitor wait in TIOCMIWAIT; on a
    // pseudo-terminal this check is left out.
    if (has_modem_lines(Fd) && keeps_line_counters(Fd)) {
        ASSERT_TRUE(Eventually(waiting_for_modem_lines));
    }
    ASSERT_TRUE(Eventually([] { return monitors_running() > 0; }));
    // Close runs on its own thread, so a hang shows up as a wait_for timeout rather than a stuck
    // test thread.
    auto Closing = std::async(std::launch::async, [&] { Comm.Close(); });
    ASSERT_EQ(Closing.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(Comm.Enabled());
    // A joined thread may still show in /proc for a moment; a leaked one stays.
    EXPECT_TRUE(Eventually([] { return monitors_running() == 0; }));
    EXPECT_FALSE(waiting_for_modem_lines());
    EXPECT_EQ(Open_Descriptors(), Descriptors);
}

TEST_F(EchoLine, AHundredOpeningsLeaveNoDescriptorOrThread) {
    std::atomic<int> Arrivals{0};
    // The fixture sets no dispatcher, so this handler runs on the monitor thread; hence the atomic
    // counter.
    Comm.SetOnRxChar([&](TCustomComm*, std::int32_t) { ++Arrivals; });
    const int Descriptors = Open_Descriptors();
    for (int I = 0; I < 100; ++I) {
        Open_Port();
        // Every other closing meets an echo on its way back.
        if (I % 2) {
            ASSERT_EQ(Comm.Write("x", 1), 1);
        }
        Comm.Close();
    }
    EXPECT_TRUE(Eventually([] { return monitors_running() == 0; }));
    EXPECT_EQ(Open_Descriptors(), Descriptors);
    // After the hundred cycles, the port must still open and its monitor must still report an
    // echo.
    Open_Port();
    ASSERT_EQ(Comm.Write("z", 1), 1);
    EXPECT_TRUE(Eventually([&] { return Arrivals.load() > 0; }));
}

TEST_F(EchoLine, LowLatencyIsAskedWhileOpenAndTheDriversOwnSettingReturns) {
    // A separate descriptor, outside TComm, for setting and reading the driver's own flags.
    // O_NONBLOCK keeps the open from waiting on the line.
    const int Plain = ::open(Line.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Plain, 0);
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } Close_Plain{Plain};
    serial_struct Found{};
    if (::ioctl(Plain, TIOCGSERIAL, &Found) < 0)
        GTEST_SKIP() << "the driver keeps no serial settings (TIOCGSERIAL): no low latency to ask for";
    // An FTDI adapter shows its latency timer here: 1 ms with low latency.
    const auto Timer = std::filesystem::path("/sys/class/tty") /
                       std::filesystem::path(Line.Path()).filename() / "device" / "latency_timer";
    // Open must turn low latency on whatever the starting state, and Close must put back exactly
    // what it found, whether off or on.
    for (bool Before : {false, true}) {
        SCOPED_TRACE(Before ? "low latency already on" : "low latency off");
        serial_struct Serial = Found;
        Serial.flags = Before ? (Serial.flags | ASYNC_LOW_LATENCY) : (Serial.flags & ~ASYNC_LOW_LATENCY);
        ASSERT_EQ(::ioctl(Plain, TIOCSSERIAL, &Serial), 0);
        const std::string Timer_Before = first_line(Timer);

        Open_Port();
        EXPECT_TRUE(low_latency(fd_of(Comm)));
        // The timer is checked only where the file exists.
        if (!Timer_Before.empty()) {
            EXPECT_EQ(first_line(Timer), "1");
        }
        Comm.Close();

        EXPECT_EQ(low_latency(Plain), Before);
        EXPECT_EQ(first_line(Timer), Timer_Before);
    }
    ::ioctl(Plain, TIOCSSERIAL, &Found);
}
