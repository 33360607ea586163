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
    // A paced line brings eight characters at a time.
    TSimAdapter Filling(16ms, T0);
    for (int Chunk = 1; Chunk <= 8; ++Chunk)
        Filling.Arrive(8, T0 + 1ms * Chunk);
    // The 62nd character completes a packet at 8 ms and restarts the timer; two are left.
    EXPECT_EQ(Filling.Passed(T0 + 8ms), 62u);
    EXPECT_EQ(Filling.Next_Packet(), T0 + 24ms);
    EXPECT_EQ(Filling.Passed(T0 + 24ms), 64u);

    // Slower, and a beat falls at 16 ms: it takes what has come.
    TSimAdapter Beating(16ms, T0);
    for (int Chunk = 1; Chunk <= 8; ++Chunk)
        Beating.Arrive(8, T0 + 2500us * Chunk);
    EXPECT_EQ(Beating.Passed(T0 + 20ms), 48u);
    EXPECT_EQ(Beating.Next_Packet(), T0 + 32ms);
    EXPECT_EQ(Beating.Passed(T0 + 32ms), 64u);
}

TEST(SimAdapter, DroppedBytesNeverLeave) {
    TSimAdapter Adapter(16ms, T0);
    Adapter.Arrive(10, T0);
    Adapter.Drop();
    EXPECT_FALSE(Adapter.Next_Packet());
    EXPECT_EQ(Adapter.Passed(T0 + 1s), 0u);
}
