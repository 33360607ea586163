#pragma once
// The receive side of an FTDI USB adapter between the converter's line and the client. The chip
// sends what the line brings in full-speed USB packets of 62 data bytes (64 less two status
// bytes): a full packet leaves at once, a partial one when the latency timer runs out. The timer
// restarts with every packet that leaves, and an idle adapter sends a status packet each time it
// runs out, so it beats on from the last packet. With the driver's default of 16 ms, a short answer
// or an answer's tail waits up to 16 ms; with low latency asked for, 1 ms.
//
// Times are passed in, so the model runs on a clock of the caller's choosing.

#include <chrono>
#include <cstddef>
#include <optional>

class TSimAdapter {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::size_t Packet_Bytes = 62;

    // Latency 0: every byte passes at once. Start: when the adapter began to beat.
    TSimAdapter(std::chrono::nanoseconds Latency, TClock::time_point Start);

    bool Holds() const { return FLatency.count() > 0; }
    // Count more bytes reached the adapter at At (never earlier than the bytes before them).
    void Arrive(std::size_t Count, TClock::time_point At);
    // All bytes the adapter has passed on by Now, since it was made.
    std::size_t Passed(TClock::time_point Now);
    // When the bytes it holds leave, if it holds any.
    std::optional<TClock::time_point> Next_Packet() const;
    // Forgets the bytes it holds (the client went away); the beat goes on.
    void Drop();

private:
    void Run_Timer(TClock::time_point Now);

    std::chrono::nanoseconds FLatency;
    TClock::time_point FLast_Packet; // the timer restarted here
    TClock::time_point FHeld_Since;
    std::size_t FHeld = 0;
    std::size_t FPassed = 0;
};
