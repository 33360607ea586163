// Prints what an open, idle port costs with its line-event monitor running: CPU time and thread
// wake-ups over 5 s; then how long one received byte takes to reach OnRxChar.

#include "comm_int.h"
#include "process_load.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

int main() {
    // The slave side of this pseudo-terminal, named by ptsname, stands in for the serial device,
    // so a byte written to Master arrives as a received byte on the port; grantpt and unlockpt
    // must succeed before the slave can be opened.
    const int Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Master < 0 || ::grantpt(Master) < 0 || ::unlockpt(Master) < 0) {
        std::fprintf(stderr, "no pseudo-terminal\n");
        return 1;
    }
    // OnRxChar runs on the monitor's thread while main polls this count, so it has to be atomic.
    std::atomic<int> Received{0};
    TComm Comm;
    Comm.SetDeviceName(::ptsname(Master));
    Comm.SetBaudRate(br115200);
    Comm.SetFlowControl(fcNone);
    Comm.SetOnRxChar([&](TCustomComm* Sender, std::int32_t Count) {
        char Buf[64];
        // The read is capped at the buffer size even when Count is larger.
        Sender->Read(Buf, std::min<std::int32_t>(Count, sizeof Buf));
        ++Received;
    });
    Comm.Open();

    const double Idle_Seconds = 5.0;
    // Passing true leaves out the main thread, which only sleeps during the window, so the count
    // is the wake-ups of the other threads.
    const long Switches_Before = Thread_Switches(true);
    const double Cpu_Before = Process_Cpu_Seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(Idle_Seconds));
    const double Cpu = Process_Cpu_Seconds() - Cpu_Before;
    const long Switches = Thread_Switches(true) - Switches_Before;
    std::printf("idle port with its monitor (all nine events): %.4f s CPU over %.1f s = %.3f %% of one core, "
                "%ld monitor wake-ups (%.1f per second)\n",
                Cpu, Idle_Seconds, 100.0 * Cpu / Idle_Seconds, Switches, Switches / Idle_Seconds);

    std::vector<double> Latency_us;
    // Each round writes one byte and spins on yield until the handler has counted it, so the time
    // covers the pty transfer, the monitor's wake-up and the handler, without a sleep's
    // granularity added.
    for (int I = 0; I < 1000; ++I) {
        const int Before = Received.load();
        const auto T0 = Clock::now();
        if (::write(Master, "x", 1) != 1) return 1;
        while (Received.load() == Before)
            std::this_thread::yield();
        Latency_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - T0).count());
    }
    // Sorted so that index size/2 is the median and size*99/100 the 99th percentile: with 1000
    // samples, indexes 500 and 990.
    std::sort(Latency_us.begin(), Latency_us.end());
    std::printf(
        "byte to OnRxChar on the monitor's own thread over %zu bytes: median %.1f us, 99th percentile "
        "%.1f us, max %.1f us\n",
        Latency_us.size(), Latency_us[Latency_us.size() / 2], Latency_us[Latency_us.size() * 99 / 100],
        Latency_us.back());
    Comm.Close();
    ::close(Master);
    return 0;
}
