/*
 * Ctrl+C, Ctrl+Break and termination all set the interrupted exit status, then the interrupted
 * flag.
 */
#include "stop_signals.h"

#include "cli_commands.h"
#include "exit_codes.h"

#include <csignal>

namespace {

void on_stop(int) {
    Cli_Interrupt_Status = Exit_Interrupted;
    Cli_Interrupted = true;
}

} // namespace

void Catch_Stop_Signals() {
    for (int Signal : {SIGINT, SIGTERM, SIGBREAK})
        std::signal(Signal, on_stop);
}
