// Plugging and pulling real USB adapters while a port list and the port monitor watch. It needs a
// machine that can plug adapters in: SW_PLUG names a program that does ("SW_PLUG in ftdi",
// "SW_PLUG out spare"; the hardware-in-the-loop run's usb-plug.sh), with the adapter "ftdi" plugged
// in as ttyUSB0 when the test starts and "spare", an adapter of the same kind, not. Elsewhere the
// test is skipped. With SW_PLUG_UDEV set udevd runs there, and the adapter is also pinned by its
// stable path.

#include "port_list.h"
#include "port_monitor.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using TKind = TPortEvent::TKind;

class PortPlug : public testing::Test {
protected:
    void SetUp() override {
        const char* Program = std::getenv("SW_PLUG");
        if (!Program || !*Program)
            GTEST_SKIP() << "nothing here plugs adapters in or pulls them out (SW_PLUG names what does)";
        FPlug = Program;
        for (const fs::path& Folder : {Empty, Pins})
            fs::create_directories(Folder);
    }

    void Plug(const std::string& Direction, const std::string& Adapter) {
        const std::string Command = FPlug + " " + Direction + " " + Adapter;
        ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
    }

    // The tty of the next event of this kind the monitor reports, waiting for it up to a minute.
    std::optional<std::string> Await(TKind Kind) {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            for (const TPortEvent& Event : Monitor.Take_Events())
                if (Event.Kind == Kind) return Event.Tty;
            const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
                Deadline - std::chrono::steady_clock::now());
            if (Left.count() <= 0) return std::nullopt;
            pollfd Wait{Monitor.Descriptor(), POLLIN, 0};
            ::poll(&Wait, 1, static_cast<int>(Left.count()));
        }
    }

    const TTestFolder Base{"port_plug"};
    const fs::path Empty = Base / "none";
    const fs::path Pins = Base / "pins";
    TPortMonitor Monitor;

private:
    std::string FPlug;
};

std::optional<TPortEntry> entry_of(const std::vector<TPortEntry>& List, const std::string& Serial) {
    const auto It = std::find_if(List.begin(), List.end(),
                                 [&](const TPortEntry& P) { return P.Adapter.Serial == Serial; });
    return It == List.end() ? std::nullopt : std::optional<TPortEntry>(*It);
}

// The adapter is pulled, another of its kind is plugged in and takes its ttyUSB0, and the adapter
// comes back into another socket as ttyUSB1: it keeps the COM number it had, the other gets a new
// one, and a pin by its stable path follows it.
TEST_F(PortPlug, AnAdapterBackInAnotherSocketKeepsItsNumber) {
    ASSERT_GE(Monitor.Descriptor(), 0);
    const bool Udev = std::getenv("SW_PLUG_UDEV") != nullptr;
    TPortList Plain(Empty.string()), Pinned(Pins.string());
    const std::optional<TPortEntry> Before = entry_of(Plain.List(), "FTHIL001");
    ASSERT_TRUE(Before);
    ASSERT_EQ(Before->Adapter.Tty, "ttyUSB0");
    EXPECT_EQ(Before->Adapter.Driver, "ftdi_sio");
    if (Udev) {
        ASSERT_NE(Before->Adapter.By_Id, "") << "udev runs but made no link by identity";
        fs::create_symlink(Before->Adapter.By_Id, Pins / "COM9");
        const std::optional<TPortEntry> Pin = entry_of(Pinned.List(), "FTHIL001");
        ASSERT_TRUE(Pin);
        EXPECT_EQ(Pin->Name, "COM9");
    }

    Plug("out", "ftdi");
    EXPECT_EQ(Await(TKind::pkRemoved), "ttyUSB0");
    EXPECT_FALSE(entry_of(Plain.List(), "FTHIL001"));
    Plug("in", "spare");
    EXPECT_EQ(Await(TKind::pkAdded), "ttyUSB0");
    Plug("in", "ftdi");
    EXPECT_EQ(Await(TKind::pkAdded), "ttyUSB1");

    const std::vector<TPortEntry> After = Plain.List();
    const std::optional<TPortEntry> Back = entry_of(After, "FTHIL001");
    const std::optional<TPortEntry> Other = entry_of(After, "FTHIL002");
    ASSERT_TRUE(Back && Other);
    EXPECT_EQ(Back->Adapter.Tty, "ttyUSB1");
    EXPECT_EQ(Back->Number, Before->Number);
    EXPECT_NE(Other->Number, Before->Number);
    if (Udev) {
        const std::optional<TPortEntry> Pin = entry_of(Pinned.List(), "FTHIL001");
        ASSERT_TRUE(Pin);
        EXPECT_EQ(Pin->Name, "COM9");
        EXPECT_EQ(Pin->Adapter.Tty, "ttyUSB1");
        EXPECT_EQ(Pinned.Path_Of("COM9"), Before->Adapter.By_Id);
    }

    // As it was: the adapter alone, on ttyUSB0.
    Plug("out", "spare");
    EXPECT_EQ(Await(TKind::pkRemoved), "ttyUSB0");
    Plug("out", "ftdi");
    EXPECT_EQ(Await(TKind::pkRemoved), "ttyUSB1");
    Plug("in", "ftdi");
    EXPECT_EQ(Await(TKind::pkAdded), "ttyUSB0");
}

} // namespace
