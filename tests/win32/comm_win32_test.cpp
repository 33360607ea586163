// The serial port component on the Windows serial interface, on the simulated converter's COM
// port. Under Wine that port is a Linux pseudo-terminal, which differs from a real port in a few
// known ways; the tests that meet them say so and are skipped or check Wine's answer instead.

#include "comm_int.h"
#include "comm_raised.h"
#include "eventually.h"
#include "frames.h"
#include "memory_map.h"
#include "sim_converter.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Returns true when ntdll exports wine_get_version; on Windows the lookup gives nullptr, so the
// result is false.
bool under_wine() {
    HMODULE Ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return Ntdll != nullptr && ::GetProcAddress(Ntdll, "wine_get_version") != nullptr;
}

// The text ECommError::what() is expected to give, for example message("X", 5) gives "X (Error: 5)
// " with a trailing space.
std::string message(const std::string& Text, std::int32_t Code) {
    return Text + " (Error: " + std::to_string(Code) + ") ";
}

// A port that was never opened reports -1 for both queue counts and false for waits and line
// states. Purging does not throw, and each line setter raises code -1.
TEST(CommClosed, RefusesOrIgnoresEveryOperation) {
    TComm Comm;
    EXPECT_FALSE(Comm.Enabled());
    EXPECT_EQ(Comm.InQueCount(), -1);
    EXPECT_EQ(Comm.OutQueCount(), -1);
    EXPECT_FALSE(Comm.WaitForInput(0));
    Comm.PurgeIn();
    Comm.PurgeOut();
    EXPECT_FALSE(Comm.CTS());
    EXPECT_FALSE(Comm.CtsHold());
    const std::function<void()> Line_Functions[] = {
        [&] { Comm.SetDTRState(true); }, [&] { Comm.SetRTSState(false); }, [&] { Comm.SetBREAKState(true); },
        [&] { Comm.SetXONState(true); }};
    for (const auto& Line_Function : Line_Functions) {
        const ECommError Error = Raised_By(Line_Function);
        EXPECT_EQ(Error.ErrorCode, -1);
        EXPECT_EQ(std::string(Error.what()), message("Port not open, unable to complete operation", -1));
    }
}

TEST(CommClosed, OpenFailuresLeaveThePortClosed) {
    // The process id in the name keeps parallel runs from sharing the file.
    const fs::path File =
        fs::temp_directory_path() / ("sw40815-not-a-port-" + std::to_string(::GetCurrentProcessId()));
    std::ofstream(File) << "plain file";
    struct TCase {
        std::string Device;
        std::string Text;
        std::int32_t Code;
    } const Cases[] = {
        {"\\\\.\\COM200", "Error accessing specified device", ERROR_FILE_NOT_FOUND},
        {"", "Error accessing specified device", ERROR_PATH_NOT_FOUND},
        {File.string(), "Invalid device handle, access denied", ERROR_INVALID_FUNCTION},
    };
    // A nonexistent COM200 and an empty name fail at the open itself. The plain file opens but is
    // refused as a port with ERROR_INVALID_FUNCTION. In every case Enabled stays false.
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Device);
        TComm Comm;
        Comm.SetDeviceName(Case.Device);
        const ECommError Error = Raised_By([&] { Comm.Open(); });
        EXPECT_EQ(Error.ErrorCode, Case.Code);
        EXPECT_EQ(std::string(Error.what()), message(Case.Text, Case.Code));
        EXPECT_FALSE(Comm.Enabled());
    }
    // The refused handle was closed again: Windows deletes no file that is still open.
    std::error_code Error;
    EXPECT_TRUE(fs::remove(File, Error)) << Error.message();
}

// Each test gets a fresh simulator and a port set to 115200 baud without flow control, but not
// opened. TearDown closes the port before stopping the simulator.
class CommOpen : public ::testing::Test {
protected:
    void SetUp() override { Start_Sim({}); }
    // Can be called again after Sim->Stop() to restart with other options. Comm must still be
    // closed then, because SetDeviceName raises on an open port.
    void Start_Sim(TSimOptions Options) {
        Sim = std::make_unique<TSimConverter>(std::move(Options));
        Sim->Start();
        Comm.SetDeviceName(Sim->Slave_Path());
        Comm.SetBaudRate(br115200);
        Comm.SetFlowControl(fcNone);
    }
    void TearDown() override {
        Comm.Close();
        Sim->Stop();
    }
    // Sends a read request for the parameter block, whose answer is Read_Answer_Len characters.
    void Request_Answer() {
        // Returns only once the whole answer is queued, so the callers can count on
        // Read_Answer_Len characters being there.
        char Request[Read_Request_Len];
        const std::size_t N = Build_Read_Request(Request, 0, Addr_Data, Req_Read, Block_Size);
        ASSERT_EQ(Comm.Write(Request, static_cast<std::int32_t>(N)), static_cast<std::int32_t>(N));
        ASSERT_TRUE(
            Eventually([&] { return Comm.InQueCount() >= static_cast<std::int32_t>(Read_Answer_Len); }));
    }

    std::unique_ptr<TSimConverter> Sim;
    TComm Comm;
};

// DCBlength must be set before GetCommState; this reads back what the driver really holds, not
// TComm's own settings.
DCB driver_state(const TComm& Comm) {
    DCB Dcb{};
    Dcb.DCBlength = sizeof Dcb;
    EXPECT_TRUE(::GetCommState(reinterpret_cast<HANDLE>(Comm.Handle()), &Dcb));
    return Dcb;
}

TEST_F(CommOpen, WritesTheSettingsIntoTheDriver) {
    Comm.Open();
    ASSERT_TRUE(Comm.Enabled());
    DCB Dcb = driver_state(Comm);
    EXPECT_EQ(Dcb.BaudRate, 115200u);
    EXPECT_EQ(Dcb.ByteSize, 8);
    EXPECT_EQ(Dcb.Parity, NOPARITY);
    EXPECT_EQ(Dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(Dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(Dcb.fOutX, 0u);
    EXPECT_EQ(Dcb.fInX, 0u);

    // A changed setting reaches the open port at once.
    Comm.SetBaudRate(br57600);
    Dcb = driver_state(Comm);
    EXPECT_EQ(Dcb.BaudRate, 57600u);
}

// Even without parity, coParityCheck is expected to set fParity, and fBinary is expected to be 1.
TEST_F(CommOpen, NoFlowControlLeavesBinaryAndTheOptionsAlone) {
    if (under_wine())
        GTEST_SKIP() << "Wine: the device control block read back from a pseudo-terminal has no parity check "
                        "without parity, and DTR and RTS control always enabled";
    Comm.SetOptions({coParityCheck});
    Comm.Open();
    const DCB Dcb = driver_state(Comm);
    EXPECT_EQ(Dcb.fBinary, 1u);
    EXPECT_EQ(Dcb.fParity, 1u);
    EXPECT_EQ(Dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(Dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    EXPECT_EQ(Dcb.XonLim, 1024);
    EXPECT_EQ(Dcb.XoffLim, 1024);
}

// Each of these four actions on an open port raises code -1 with the same text. Afterwards
// ReadBufSize still reads 4096, so the refused setting did not take effect.
TEST_F(CommOpen, OpenPortRefusesWhatNeedsAClosedOne) {
    Comm.Open();
    const std::string Name = Comm.DeviceName();
    const std::function<void()> Refused[] = {[&] { Comm.Open(); }, [&] { Comm.SetDeviceName("\\\\.\\COM1"); },
                                             [&] { Comm.SetReadBufSize(8192); },
                                             [&] { Comm.SetMonitorEvents({evRxChar}); }};
    for (const auto& Action : Refused) {
        const ECommError Error = Raised_By(Action);
        EXPECT_EQ(Error.ErrorCode, -1);
        EXPECT_EQ(std::string(Error.what()), message("Port already assigned (open)", -1));
    }
    Comm.SetDeviceName(Name); // the same name changes nothing
    EXPECT_EQ(Comm.DeviceName(), Name);
    EXPECT_EQ(Comm.ReadBufSize(), 4096);
    EXPECT_TRUE(Comm.Enabled());
    Comm.Close();
    EXPECT_FALSE(Comm.Enabled());
    Comm.Open(); // a closed port opens again
    EXPECT_TRUE(Comm.Enabled());
}

TEST_F(CommOpen, ReadTakesWhatHasArrivedAndPurgeDropsIt) {
    Comm.Open();
    Request_Answer();
    EXPECT_EQ(Comm.InQueCount(), static_cast<std::int32_t>(Read_Answer_Len));
    EXPECT_TRUE(Comm.WaitForInput(0));
    char Answer[512];
    // The 512-byte buffer is larger than the answer; Read returns only what is queued, not a full
    // buffer.
    EXPECT_EQ(Comm.Read(Answer, sizeof Answer), static_cast<std::int32_t>(Read_Answer_Len));
    EXPECT_EQ(Comm.InQueCount(), 0);
    std::uint8_t Bytes[Block_Size];
    std::uint8_t Count = 0;
    EXPECT_TRUE(Decode_Read_Answer(Answer, Read_Answer_Len, Bytes, Count));
    EXPECT_EQ(std::vector<std::uint8_t>(Bytes, Bytes + 4), Sim->Read_Memory(Addr_Data, 4));

    // The second answer is queued and then dropped by PurgeIn. The request itself has already gone
    // out, so the output count is 0 too.
    Request_Answer();
    Comm.PurgeIn();
    EXPECT_EQ(Comm.InQueCount(), 0);
    EXPECT_EQ(Comm.OutQueCount(), 0);
}

TEST_F(CommOpen, ReadOnAnEmptyQueueReturnsAtOnce) {
    if (under_wine())
        GTEST_SKIP() << "Wine: a read on an empty queue of a pseudo-terminal waits instead of returning 0; "
                        "the link polls the count first and never reads an empty queue";
    Comm.Open();
    char Byte;
    EXPECT_EQ(Comm.Read(&Byte, 1), 0);
}

// On Wine, the DTR call must raise ERROR_NOT_SUPPORTED and leave the port open. Elsewhere both
// line calls must simply not throw.
TEST_F(CommOpen, DtrIsRaisedAfterOpen) {
    Comm.Open();
    if (under_wine()) {
        // Wine: EscapeCommFunction has no DTR or RTS on a pseudo-terminal and fails with error 50
        // (not supported); the failure must reach the caller with that code.
        const ECommError Error = Raised_By([&] { Comm.SetDTRState(true); });
        EXPECT_EQ(Error.ErrorCode, ERROR_NOT_SUPPORTED);
        EXPECT_EQ(std::string(Error.what()), message("EscapeCommFunction failure", ERROR_NOT_SUPPORTED));
        EXPECT_TRUE(Comm.Enabled());
        return;
    }
    Comm.SetDTRState(true);
    Comm.SetRTSState(false);
}

TEST_F(CommOpen, BusyPortIsRefused) {
    if (under_wine())
        GTEST_SKIP() << "Wine: a second open of the same COM port succeeds (Windows refuses it)";
    Comm.Open();
    TComm Second;
    Second.SetDeviceName(Comm.DeviceName());
    const ECommError Error = Raised_By([&] { Second.Open(); });
    EXPECT_EQ(Error.ErrorCode, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Second.Enabled());
}

TEST_F(CommOpen, HangUpReadsAsTheDeviceGone) {
    // The simulator is restarted with a hang-up planned; the first answer still arrives in full
    // before the line goes.
    Sim->Stop();
    TSimOptions Options;
    std::string Text;
    Options.Fault_Plan.Faults.push_back(*Parse_Fault("hangup@1", Text));
    Start_Sim(Options);
    Comm.Open();
    Request_Answer();
    char Answer[512];
    ASSERT_EQ(Comm.Read(Answer, sizeof Answer), static_cast<std::int32_t>(Read_Answer_Len));
    ASSERT_TRUE(Sim->Wait_For([](const TSimCounters& C) { return C.Hung_Up.load(); }, 60s));
    // Any failure of the driver counts as the device gone: the count turns negative, and a
    // transfer either fails or moves nothing.
    EXPECT_TRUE(Eventually([&] { return Comm.InQueCount() < 0; }));
    EXPECT_FALSE(Comm.WaitForInput(0));
    // Write may either return a count of 0 or less, or raise with the driver's code. That code
    // must not be -1, which is reserved for a port that is not open.
    try {
        EXPECT_LE(Comm.Write("x", 1), 0);
    } catch (const ECommError& Error) {
        EXPECT_NE(Error.ErrorCode, -1);
    }
}

} // namespace
