// The adapter model on a clock of the test's own: when each byte of an answer reaches the client.

#include "sim_adapter.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using TTime = TSimAdapter::TClock::time_point;
const TTime T0{};

} // namespace

TEST(SimAdapter, WithoutLatencyEveryBytePassesAtOnce) {
    TSimAdapter Adapter(0ms, T0);
    EXPECT_FALSE(Adapter.Holds());
    Adapter.Arrive(7, T0 + 5ms);
    EXPECT_EQ(Adapter.Passed(T0 + 5ms), 7u);
    EXPECT_FALSE(Adapter.Next_Packet());
}

TEST(SimAdapter, FullPacketsLeaveAtOnceAndTheTailWaitsForTheTimer) {
    TSimAdapter Adapter(16ms, T0 - 5ms);
    // A 258-character read answer: four full packets, then ten characters.
    Adapter.Arrive(258, T0);
    EXPECT_EQ(Adapter.Passed(T0), 248u);
    ASSERT_TRUE(Adapter.Next_Packet());
    EXPECT_EQ(*Adapter.Next_Packet(), T0 + 16ms);
    EXPECT_EQ(Adapter.Passed(T0 + 16ms - 1us), 248u);
    EXPECT_EQ(Adapter.Passed(T0 + 16ms), 258u);
    EXPECT_FALSE(Adapter.Next_Packet());
}

TEST(SimAdapter, AShortAnswerLeavesWithTheNextBeatOfTheTimer) {
    struct TCase {
        const char* Name;
        std::chrono::milliseconds Latency;
        std::chrono::microseconds Since_Last_Packet, Wait;
    } Cases[] = {
        {"beat soon", 16ms, 5ms, 11ms},
        {"beat just gone", 16ms, 17ms, 15ms},
        {"idle a while: the beat went on", 16ms, 40ms, 8ms},
        {"low latency", 1ms, 5500us, 500us},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSimAdapter Adapter(Case.Latency, T0 - Case.Since_Last_Packet);
        Adapter.Arrive(7, T0); // an acknowledgement
        EXPECT_EQ(Adapter.Passed(T0), 0u);
        EXPECT_EQ(Adapter.Next_Packet(), T0 + Case.Wait);
        EXPECT_EQ(Adapter.Passed(T0 + Case.Wait), 7u);
    }
}

TEST(SimAdapter, BytesTricklingInLeaveAsPacketsFillOrBeatsFall) {
    struct TCase {
        const char* Name;
        std::chrono::microseconds Apart; // a paced line brings eight characters at a time
        TTime Check;
        std::size_t Passed;
        TTime Next;
    } Cases[] = {
        // The 62nd character completes a packet at 8 ms and restarts the timer; two are left.
        {"packet filled", 1ms, T0 + 8ms, 62, T0 + 24ms},
        // Slower: the beat at 16 ms takes what has come.
        {"beat falls", 2500us, T0 + 20ms, 48, T0 + 32ms},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TSimAdapter Adapter(16ms, T0);
        for (int Chunk = 1; Chunk <= 8; ++Chunk)
            Adapter.Arrive(8, T0 + Case.Apart * Chunk);
        EXPECT_EQ(Adapter.Passed(Case.Check), Case.Passed);
        EXPECT_EQ(Adapter.Next_Packet(), Case.Next);
        EXPECT_EQ(Adapter.Passed(Case.Next), 64u);
    }
}

TEST(SimAdapter, DroppedBytesNeverLeave) {
    TSimAdapter Adapter(16ms, T0);
    Adapter.Arrive(10, T0);
    Adapter.Drop();
    EXPECT_FALSE(Adapter.Next_Packet());
    EXPECT_EQ(Adapter.Passed(T0 + 1s), 0u);
}
