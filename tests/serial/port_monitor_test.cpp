// The port monitor without plugging anything (that needs the virtual machine): it gives a
// descriptor to watch, reports nothing on a quiet system without waiting, and leaves no descriptor
// behind.

#include "port_monitor.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

TEST(PortMonitor, GivesAQuietDescriptorAndClosesIt) {
    int Descriptor = -1;
    {
        TPortMonitor Monitor;
        Descriptor = Monitor.Descriptor();
        ASSERT_GE(Descriptor, 0);
        EXPECT_EQ(::fcntl(Descriptor, F_GETFL) & O_NONBLOCK, O_NONBLOCK); // Take_Events never waits
        // Nothing plugs a serial adapter in during the test (other devices' events are not
        // reported), and taking the events returns at once.
        EXPECT_TRUE(Monitor.Take_Events().empty());
    }
    EXPECT_EQ(::fcntl(Descriptor, F_GETFD), -1);
}

} // namespace
