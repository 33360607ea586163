#include "stop_signals.h"

#include "cli_commands.h"
#include "exit_codes.h"

#include <csignal>
#include <pthread.h>

namespace {

void on_stop(int Signal) {
    Cli_Interrupt_Status = Signal == SIGHUP ? Exit_Hung_Up : Exit_Interrupted;
    Cli_Interrupted = true;
}

} // namespace

void Catch_Stop_Signals() {
    struct sigaction Action {};
    Action.sa_handler = on_stop;
    sigemptyset(&Action.sa_mask);
    // A closed terminal or a lost remote session hangs up; Ctrl+C and a service stop come as well.
    sigset_t Stops;
    sigemptyset(&Stops);
    for (int Signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(Signal, &Action, nullptr);
        sigaddset(&Stops, Signal);
    }
    // A mask handed down by the parent would keep every stop out, one that came before now included.
    pthread_sigmask(SIG_UNBLOCK, &Stops, nullptr);
    // Output to a pipe whose reader went with the session fails as an error instead of ending the
    // program before it has cleaned up.
    std::signal(SIGPIPE, SIG_IGN);
}
