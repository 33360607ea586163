// The link worker on the real serial port component, talking to the simulated converter over a
// pseudo-terminal.

#include "arm_usb.h"
#include "converter.h"
#include "eventually.h"
#include "fault_plan.h"
#include "sim_converter.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Tests the link worker (Tarm_SER) against the simulated converter over a pseudo-terminal:
// parameter read and write, the protection gate, writing and reading back a firmware image,
// recovery from injected line faults, a terminal that hangs up, and disconnecting in the middle of
// a transfer. The LinkE2E fixture starts a TSimConverter, points the worker's Com_Port at the
// simulator's slave terminal, and waits for the worker's init and connection result. A test must
// call Start_Sim before Connect. TearDown destroys the worker before it stops the simulator.
// image_bytes builds a repeatable image from a seed, so each case can send different content. Idle
// waits for the worker to return to St_Idle, which is how the tests tell that a started transfer
// has ended.
std::vector<std::uint8_t> image_bytes(std::size_t N, unsigned Seed) {
    std::vector<std::uint8_t> V(N);
    for (std::size_t i = 0; i < N; ++i)
        V[i] = static_cast<std::uint8_t>((i * 131 + Seed * 7 + i / 97) & 0xFF);
    return V;
}

class LinkE2E : public ::testing::Test {
protected:
    void TearDown() override {
        // The worker goes first, so it is never left running against a terminal whose simulator
        // has stopped.
        Arm.reset();
        if (Sim) Sim->Stop();
    }
    void Start_Sim(TSimOptions Options = {}) {
        Sim = std::make_unique<TSimConverter>(std::move(Options));
        Sim->Start();
    }
    void Connect() {
        // Com_Port has to be set before Start, since Start is what opens the port.
        Arm = std::make_unique<Tarm_SER>(true);
        Arm->Com_Port = Sim->Slave_Path();
        Arm->Start();
        // InitDone only reports that the attempt has ended; res_connessione tells whether it
        // succeeded, and Open_Error is printed when it did not.
        ASSERT_TRUE(Eventually([&] { return Arm->InitDone() == 1; }));
        ASSERT_EQ(Arm->res_connessione(), 1) << Arm->Open_Error;
    }
    bool Idle() {
        return Eventually([&] { return Arm->stato.load() == St_Idle; });
    }
    std::string Write_Image(const std::vector<std::uint8_t>& Bytes) {
        // Each call writes the same file name, so every call replaces the previous image.
        const fs::path P = Dir / "Sim40815.sim";
        std::ofstream(P, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        return P.string();
    }
    // Writes the image and reads it back; true when the read-back matches.
    bool Update(const std::vector<std::uint8_t>& Bytes) {
        const std::string Image = Write_Image(Bytes);
        std::int32_t Dim = 0;
        // The same Dim variable is passed to the write and then to the read-back.
        if (Start_Firmware_Write(*Arm, Image, Dim) != Req_Accepted || !Idle()) return false;
        std::error_code Why;
        // Why is not checked here; an empty Back makes the read-back request or the comparison
        // fail, so Update returns false.
        const std::string Back = Create_Readback_File(Image, Why);
        if (Start_Firmware_Readback(*Arm, Back, Dim) != Req_Accepted || !Idle()) return false;
        return Confronta_File(Image, Back);
    }

    const TTestFolder Dir{"sw40815-e2e"};
    std::unique_ptr<TSimConverter> Sim;
    std::unique_ptr<Tarm_SER> Arm;
};

TEST_F(LinkE2E, ReadsAndWritesTheParameterBlock) {
    Start_Sim();
    Connect();
    EXPECT_EQ(Protection_Gate(*Arm), TGate::Passed);
    EXPECT_EQ(Arm->fErrorLastCommand.load(), 0);
    TLineParams P;
    ASSERT_EQ(Read_Params(*Arm, P), TCmdResult::Done);
    EXPECT_EQ(Serial_Baud_Text(P.Ser_Baud), "115200");
    EXPECT_EQ(MBus_Baud_Text(P.MBus_Baud), "9600");

    ASSERT_EQ(Write_Params(*Arm, static_cast<std::uint8_t>(Code_Of(MBus_Baud_Texts, "19200")),
                           static_cast<std::uint8_t>(Code_Of(Parity_Texts, "EVEN"))),
              TCmdResult::Done);
    EXPECT_EQ(Arm->fErrorLastCommand.load(), 0);
    // The bytes are read straight from the simulator's memory rather than through the worker.
    EXPECT_EQ(Sim->Read_Memory(Addr_Data, 4), (std::vector<std::uint8_t>{9, 0, 6, 1}));

    // Any code other than Protection_Code must be refused, and restoring it must pass again, so
    // the gate reads the code each time it is asked.
    Sim->Set_Protection(0x55);
    EXPECT_EQ(Protection_Gate(*Arm), TGate::Refused);
    Sim->Set_Protection(Protection_Code);
    EXPECT_EQ(Protection_Gate(*Arm), TGate::Passed);
}

TEST_F(LinkE2E, WritesAnImageAndReadsItBack) {
    Start_Sim();
    Connect();
    const auto Bytes = image_bytes(1000, 1);
    const std::string Image = Write_Image(Bytes);
    std::int32_t Dim = 0;
    ASSERT_EQ(Start_Firmware_Write(*Arm, Image, Dim), Req_Accepted);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(Arm->fErrorLastCommand.load(), 0);
    auto Expected = Bytes;
    // The 1000-byte image is expected to land as a whole 1024 bytes, with the tail filled with
    // zeros.
    Expected.resize(1024, 0);
    EXPECT_EQ(Sim->Read_Memory(Addr_Prg_Start, 1024), Expected);
    // The first byte after those 1024 is still 0xFF, so the write did not go past the padded size.
    EXPECT_EQ(Sim->Read_Memory(Addr_Prg_Start + 1024, 1), std::vector<std::uint8_t>{0xFF});

    std::error_code Why;
    const std::string Back = Create_Readback_File(Image, Why);
    ASSERT_FALSE(Back.empty()) << Why.message();
    ASSERT_EQ(Start_Firmware_Readback(*Arm, Back, Dim), Req_Accepted);
    ASSERT_TRUE(Idle());
    EXPECT_EQ(fs::file_size(Back), 1024u);
    EXPECT_TRUE(Confronta_File(Image, Back));
    // Confronta_File is expected to delete the read-back file once it has compared it.
    EXPECT_FALSE(fs::exists(Back));
}

TEST_F(LinkE2E, RecoversFromEveryInjectedFault) {
    // The image is three blocks: frames 1 to 3 are writes, 4 to 6 the read-back. Each fault hits
    // a block of the read-back or the second block of the write; the block is repeated and the
    // image lands all the same. An answer 1.2 s late must not be taken for a later block.
    const char* Faults[] = {"drop-ack@2", "split-ack=50@2", "corrupt@2",    "spaces@2", "crlf@2",
                            "noise@2",    "delay=700@5",    "delay=1200@4", "silent@5"};
    unsigned Seed = 0;
    for (const char* Fault : Faults) {
        SCOPED_TRACE(Fault);
        // Each fault gets a fresh worker and simulator, torn down in the same order as TearDown,
        // so one fault plan cannot affect the next.
        Arm.reset();
        if (Sim) Sim->Stop();
        TSimOptions Options;
        Options.Fault_Plan = Fault_Plan({Fault});
        Start_Sim(Options);
        Connect();
        // 3 * 128 bytes gives the three blocks the fault frames count on. The seed changes for
        // each fault, so a block left over from an earlier image would not match.
        const auto Bytes = image_bytes(3 * 128, ++Seed);
        EXPECT_TRUE(Update(Bytes));
        // At least one fault must really have fired; otherwise a plan that never triggered would
        // pass without testing anything.
        EXPECT_GE(Sim->Counters().Faults.load(), 1u);
        // The recovery happened by repeating blocks, without the worker declaring the link lost.
        EXPECT_EQ(Arm->LinkLost(), 0);
    }
}

TEST_F(LinkE2E, TerminalThatHangsUpEndsTheTransfer) {
    TSimOptions Options;
    Options.Fault_Plan = Fault_Plan({"hangup@3"});
    Start_Sim(Options);
    Connect();
    const std::string Image = Write_Image(image_bytes(4096, 3));
    std::int32_t Dim = 0;
    ASSERT_EQ(Start_Firmware_Write(*Arm, Image, Dim), Req_Accepted);
    ASSERT_TRUE(Idle());
    // The 4096-byte image is 32 blocks of 128, so nciclo below 32 shows the transfer stopped at
    // the hang-up rather than running to the end.
    EXPECT_EQ(Arm->LinkLost(), 1);
    EXPECT_EQ(Arm->fErrorLastCommand.load(), 1);
    EXPECT_LT(Arm->nciclo.load(), 32);
    // Once the link is lost, a new request is still accepted and answered, but it ends in error.
    ASSERT_EQ(Arm->read_protection(), Req_Accepted);
    EXPECT_TRUE(Answer_Wait(*Arm));
    EXPECT_EQ(Arm->fErrorLastCommand.load(), 1);
}

TEST_F(LinkE2E, ConnectDisconnectConnectAndDisconnectDuringATransfer) {
    TSimOptions Options;
    // Program_Delay slows each block, so the 128 KiB image is still being sent when the worker is
    // destroyed.
    Options.Program_Delay = 20ms;
    Start_Sim(Options);
    for (int Round = 0; Round < 3; ++Round) {
        SCOPED_TRACE(Round);
        Connect();
        TLineParams P;
        ASSERT_EQ(Read_Params(*Arm, P), TCmdResult::Done);
        // The simulator still answers with its parameters after the previous round's transfer was
        // cut off.
        EXPECT_EQ(P.Ser_Baud, 9);
        const std::string Image = Write_Image(image_bytes(128 * 1024, 4));
        std::int32_t Dim = 0;
        ASSERT_EQ(Start_Firmware_Write(*Arm, Image, Dim), Req_Accepted);
        // Waiting for two cycles makes sure the disconnect falls inside the transfer, not before
        // it starts.
        ASSERT_TRUE(Eventually([&] { return Arm->nciclo.load() >= 2; }));
        Arm.reset(); // Disconnect in the middle of the transfer
    }
    // After three transfers were cut off, a new connection must still pass the gate with no error.
    Connect();
    EXPECT_EQ(Protection_Gate(*Arm), TGate::Passed);
    EXPECT_EQ(Arm->fErrorLastCommand.load(), 0);
}

} // namespace
