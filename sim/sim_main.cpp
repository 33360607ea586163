// sw40815-sim: the simulated converter as a program. Its first line of output is the device path of
// its terminal; it serves until SIGINT or SIGTERM (or until its hangup fault closes the terminal).

#include "sim_converter.h"
#include "sw_version.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <ctime>
#include <iostream>

namespace {

const char* const fault_help =
    "Inject a fault, KIND[=MS]@WHEN; may be given again.\n"
    "KIND: drop-ack, split-ack (MS apart, default 50), corrupt, spaces, crlf, noise,\n"
    "delay (MS, default 1000), silent, flip (a write stored with one bit wrong), hangup.\n"
    "WHEN: N, N-M, N- (N and after) or random:P. Frames count from 1: reads for\n"
    "corrupt/spaces/crlf/noise, writes for drop-ack/split-ack/flip, all frames otherwise.";

// An empty Path means no --save was given, which counts as success; otherwise a failed Save_Memory
// is reported on stderr and returns false, which main turns into exit status 1 when it saves on
// the way out.
bool save(const TSimConverter& Sim, const std::string& Path) {
    if (Path.empty() || Sim.Save_Memory(Path)) return true;
    std::cerr << "sw40815-sim: cannot save the memory to " << Path << "\n";
    return false;
}

} // namespace

// Order matters here: options are parsed and the fault plan built before the simulator exists, the
// signals are blocked before Start, and the terminal path is printed only after Start succeeded.
int main(int argc, char** argv) {
    CLI::App app{"Simulated SW40815 converter on a pseudo-terminal. Prints the terminal's device path "
                 "first, then serves until SIGINT or SIGTERM; SIGUSR1 saves the memory."};
    app.set_version_flag("--version", std::string("sw40815-sim ") + SW_Version_Text);
    TSimOptions options;
    std::uint32_t program_delay = 0;
    std::uint32_t adapter_latency = 0;
    std::uint32_t protection = 0;
    std::uint32_t hangup_after = 0;
    std::string save_path;
    std::vector<std::string> faults;
    app.add_option("--link", options.Link,
                   "Also publish the terminal as a symbolic link at PATH, e.g. PORTS/COM7 beside the program")
        ->type_name("PATH");
    app.add_flag(
        "--pace", options.Pace,
        "Behave like a 115,200 baud line: requests take their time to arrive, answers leave at line rate");
    app.add_option("--program-delay", program_delay,
                   "Milliseconds a program-region block takes before its ack")
        ->type_name("MS");
    app.add_option("--adapter-latency", adapter_latency,
                   "Answer through an FTDI USB adapter with this latency timer: an answer's last partial "
                   "62-byte packet waits for it (16 is the driver's default, 1 with low latency)")
        ->type_name("MS");
    app.add_option("--protection", protection,
                   "Protection word to start with (0x for hexadecimal); default 0")
        ->type_name("WORD");
    app.add_option("--save", save_path, "Save the memory to FILE (byte N at offset N) on exit and on SIGUSR1")
        ->type_name("FILE");
    app.add_option("--fault", faults, fault_help)
        ->type_name("FAULT")
        ->check(CLI::Validator(
            [](std::string& Text) {
                // An empty string tells CLI11 the value is valid; otherwise Parse_Fault's reason
                // becomes the parse error, so a malformed --fault stops the program inside
                // CLI11_PARSE.
                std::string error;
                return Parse_Fault(Text, error) ? std::string() : error;
            },
            ""));
    app.add_option("--seed", options.Fault_Plan.Seed, "Seed of the random fault picks; default 1")
        ->type_name("N");
    auto* hangup = app.add_option("--hangup-after", hangup_after,
                                  "Close the terminal once frame N is answered (as --fault hangup@N)")
                       ->type_name("N")
                       ->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    options.Program_Delay = std::chrono::milliseconds(program_delay);
    options.Adapter_Latency = std::chrono::milliseconds(adapter_latency);
    for (const auto& text : faults) {
        std::string error;
        // Every text here already passed the --fault validator during parsing, so Parse_Fault
        // returns a value and the dereference relies on that.
        options.Fault_Plan.Faults.push_back(*Parse_Fault(text, error));
    }
    // count() is above zero only when --hangup-after was given, and PositiveNumber keeps N at 1 or
    // more; the fault is hangup@N, First and Last both N, no random chance, no pause.
    if (hangup->count() > 0)
        options.Fault_Plan.Faults.push_back({TSimFaultKind::fkHangUp, hangup_after, hangup_after, 0, {}});

    // Blocked before the serving thread starts, so that only sigtimedwait below takes them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGUSR1})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    TSimConverter sim(std::move(options));
    sim.Set_Protection(protection);
    try {
        sim.Start();
    } catch (const std::exception& error) {
        std::cerr << "sw40815-sim: " << error.what() << "\n";
        return 1;
    }
    // std::endl flushes, so a parent reading the first line gets the path as soon as the terminal
    // is ready.
    std::cout << sim.Slave_Path() << std::endl;

    // The time-out only lets it notice a hang-up of its own.
    const timespec tick{0, 200'000'000};
    for (;;) {
        // On time-out sigtimedwait returns -1, which matches no signal, so such a pass can only
        // end the loop through the Hung_Up check.
        int signal = sigtimedwait(&signals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM || sim.Counters().Hung_Up.load()) break;
        // SIGUSR1 saves and keeps serving; a failed save is reported but does not stop the loop.
        if (signal == SIGUSR1) save(sim, save_path);
    }
    // Serving stops before the final save, and that save's result alone decides the exit status.
    sim.Stop();
    return save(sim, save_path) ? 0 : 1;
}
