/*
 * Models when the adapter hands received bytes on, using times the caller passes in: Arrive and
 * Passed first let the latency timer release any held bytes that are due, then Arrive passes whole
 * packets at once and holds the rest for a later beat.
 */
#include "sim_adapter.h"

#include <algorithm>

TSimAdapter::TSimAdapter(std::chrono::nanoseconds Latency, TClock::time_point Start)
    : FLatency(Latency), FLast_Packet(Start), FHeld_Since(Start) {}

void TSimAdapter::Arrive(std::size_t Count, TClock::time_point At) {
    if (!Holds()) {
        FPassed += Count;
        return;
    }
    Run_Timer(At);
    if (FHeld == 0) FHeld_Since = At;
    FHeld += Count;
    if (FHeld >= Packet_Bytes) {
        // Only whole packets leave here: with 130 bytes held, 124 pass and 6 stay held.
        FPassed += FHeld - FHeld % Packet_Bytes;
        FHeld %= Packet_Bytes;
        FLast_Packet = At;
        FHeld_Since = At;
    }
}

std::size_t TSimAdapter::Passed(TClock::time_point Now) {
    Run_Timer(Now);
    return FPassed;
}

std::optional<TSimAdapter::TClock::time_point> TSimAdapter::Next_Packet() const {
    if (FHeld == 0) return std::nullopt;
    // The first beat after the bytes came; beats fall every FLatency from the last packet.
    const auto Beats = (FHeld_Since - FLast_Packet + FLatency - std::chrono::nanoseconds(1)) / FLatency;
    // Rounding up finds the first beat at or after FHeld_Since; the max keeps it after
    // FLast_Packet. With 16 ms latency and the last packet at 0, bytes held since 20 ms give (36
    // ms - 1 ns) / 16 ms = 2 beats, so they leave at 32 ms; bytes held since 0 give 0, raised to
    // 1, so 16 ms.
    return FLast_Packet + FLatency * std::max<decltype(Beats)>(Beats, 1);
}

void TSimAdapter::Drop() {
    FHeld = 0;
}

void TSimAdapter::Run_Timer(TClock::time_point Now) {
    const auto Due = Next_Packet();
    if (!Due || Now < *Due) return;
    FPassed += FHeld;
    FHeld = 0;
    FLast_Packet = *Due;
}
