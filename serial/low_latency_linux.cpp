/*
 * Reads the serial driver's flags with TIOCGSERIAL, sets or clears the low-latency bit, and writes
 * them back with TIOCSSERIAL, reporting whether the change was needed and accepted.
 */
#include "low_latency_linux.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

TLow_Latency Ask_Low_Latency(int Fd) {
    serial_struct Serial{};
    // The whole struct is read first so that the write-back keeps every other field as the driver
    // reported it.
    if (::ioctl(Fd, TIOCGSERIAL, &Serial) < 0) return TLow_Latency::llRefused;
    if ((Serial.flags & ASYNC_LOW_LATENCY) != 0) return TLow_Latency::llAlready;
    Serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(Fd, TIOCSSERIAL, &Serial) == 0 ? TLow_Latency::llTaken : TLow_Latency::llRefused;
}

void Give_Back_Low_Latency(int Fd) {
    serial_struct Serial{};
    if (::ioctl(Fd, TIOCGSERIAL, &Serial) < 0) return;
    Serial.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(Fd, TIOCSSERIAL, &Serial);
}
