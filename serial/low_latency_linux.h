#pragma once
// The driver's low-latency mode (ASYNC_LOW_LATENCY through TIOCGSERIAL/TIOCSSERIAL). On FTDI
// adapters it takes the latency timer from its default (16 ms) to 1 ms, so a short answer is handed
// over at once instead of when the timer runs out. The serial port asks for it while it is open;
// the doctor asks once to see whether the driver takes it.

enum class TLow_Latency {
    llTaken,   // it was off and the driver took the change
    llAlready, // it was on before
    llRefused, // the driver does not offer it or refused the change (errno says why)
};

TLow_Latency Ask_Low_Latency(int Fd);
// Switches it off again, the driver's own setting.
void Give_Back_Low_Latency(int Fd);
