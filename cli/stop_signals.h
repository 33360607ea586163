#pragma once
// The signals that stop a running command: the command ends as it would on Ctrl+C, cleaning up
// what it leaves behind (a half-written read-back file), instead of the process dying on the spot.

// Sets Cli_Interrupt_Status and then Cli_Interrupted when one of them arrives.
void Catch_Stop_Signals();
