#include "converter.h"
#include "frames.h"
#include "mini_converter.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace fs = std::filesystem;

namespace {

TEST(CodeTables, ParameterBytesReadAsTheirTexts) {
    const struct {
        std::uint8_t Bytes[4];
        const char* Texts[4];
        bool Known; // every code stands in its table
    } Cases[] = {
        {{9, 0, 5, 0}, {"115200", "NONE", "9600", "NONE"}, true},
        {{10, 3, 8, 255}, {"Error", "Error", "Error", "Error"}, false},
        {{8, 1, 9, 2}, {"57600", "EVEN", "Error", "ODD"}, false},
        {{0, 2, 7, 1}, {"300", "ODD", "38400", "EVEN"}, true},
        {{9, 0, 5, 3}, {"115200", "NONE", "9600", "Error"}, false},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {"Error", "Error", "Error", "Error"}, false},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(Serial_Baud_Text(C.Bytes[0]), C.Texts[0]);
        EXPECT_EQ(Parity_Text(C.Bytes[1]), C.Texts[1]);
        EXPECT_EQ(MBus_Baud_Text(C.Bytes[2]), C.Texts[2]);
        EXPECT_EQ(Parity_Text(C.Bytes[3]), C.Texts[3]);
        EXPECT_EQ(Params_Known({C.Bytes[0], C.Bytes[1], C.Bytes[2], C.Bytes[3]}), C.Known);
    }
    EXPECT_EQ(Code_Of(MBus_Baud_Texts, "19200"), 6);
    EXPECT_EQ(Code_Of(Parity_Texts, "EVEN"), 1);
    EXPECT_EQ(Code_Of(MBus_Baud_Texts, "115200"), -1);
}

class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        Arm = std::make_unique<Tarm_SER>(
            true, [this] { return Link.Make_Port(); }, Link);
        Arm->Start();
        ASSERT_TRUE(Eventually([&] { return Arm->res_connessione() == 1; }));
    }
    void Set_Protection(std::uint32_t Word) {
        std::lock_guard<std::mutex> L(Conv.M);
        for (int i = 0; i < 4; ++i)
            Conv.Mem[Addr_Protection + i] = static_cast<std::uint8_t>(Word >> (24 - 8 * i));
    }

    TMiniConverter Conv;
    TScriptedLink Link{std::ref(Conv)};
    std::unique_ptr<Tarm_SER> Arm;
};

TEST_F(Commands, ProtectionGate) {
    enum TAnswer { Good, Silent, Garbled, Short, Cut };
    const struct {
        std::uint32_t Word;
        TAnswer Answer;
        TGate Result;
    } Cases[] = {
        {0, Good, TGate::Passed},
        {0xA7, Good, TGate::Passed},
        {1, Good, TGate::Refused},
        {0xA700, Good, TGate::Refused},
        {0xFFFFFFFF, Good, TGate::Refused},
        // Only a good answer is judged: silence is no pass, a garbled word no refusal; and the
        // two are told apart, since they have different causes.
        {1, Silent, TGate::No_Answer},
        {0x12345678, Garbled, TGate::Garbled},
        {0x00A70000, Short, TGate::Garbled},
        {0xA7, Cut, TGate::Garbled},
    };
    for (const auto& C : Cases) {
        Set_Protection(C.Word);
        Conv.Silent = C.Answer == Silent;
        if (C.Answer == Garbled) Conv.Corrupt_Once = {Addr_Protection};
        if (C.Answer == Short) Conv.Noise_Once = {Addr_Protection};
        // Another reader on the port took the rest of the answer.
        Link.Set_Responder([&](const std::string& Request) {
            auto Chunks = Conv(Request);
            if (C.Answer == Cut && !Chunks.empty()) Chunks[0].Bytes.resize(100);
            return Chunks;
        });
        EXPECT_EQ(Protection_Gate(*Arm), C.Result) << std::hex << C.Word;
        EXPECT_EQ(Arm->fErrorLastCommand.load(), C.Answer == Good ? 0 : 1);
        EXPECT_EQ(Arm->HeardLastCommand(), C.Answer == Silent ? 0 : 1);
    }
}

TEST(Words, ProtectionWordsAndAddressesAsHex) {
    EXPECT_EQ(Protection_Word_Text(0xA7), "0x000000A7");
    EXPECT_EQ(Protection_Word_Text(-1), "0xFFFFFFFF");
    EXPECT_EQ(Protection_Word_Text(0x12345678), "0x12345678");
    EXPECT_EQ(Address_Text(Addr_Prg_Start + 2 * Block_Size), "0x00004100");
}

TEST_F(Commands, GateOnABusyWorkerDoesNotJudgeAnOldWord) {
    Set_Protection(0x55);
    Link.Hold();
    ASSERT_EQ(Arm->read_Data(), Req_Accepted);
    ASSERT_TRUE(Eventually([&] { return Link.Worker_Held(); }));
    EXPECT_EQ(Protection_Gate(*Arm), TGate::Busy);
    Link.Release();
}

TEST_F(Commands, ParameterBlockReadAndWrite) {
    const auto M_Baud = static_cast<std::uint8_t>(Code_Of(MBus_Baud_Texts, "19200"));
    const auto M_Par = static_cast<std::uint8_t>(Code_Of(Parity_Texts, "EVEN"));
    // The write returns once the converter has acknowledged it.
    ASSERT_EQ(Write_Params(*Arm, M_Baud, M_Par), TCmdResult::Done);
    EXPECT_EQ(Arm->stato.load(), St_Idle);
    EXPECT_EQ(Conv.Bytes(Addr_Data, 5), (std::vector<std::uint8_t>{9, 0, 6, 1, 0xFF}));
    EXPECT_EQ(Arm->Write_Data[4], 255);

    TLineParams P;
    ASSERT_EQ(Read_Params(*Arm, P), TCmdResult::Done);
    EXPECT_EQ(Serial_Baud_Text(P.Ser_Baud), "115200");
    EXPECT_EQ(MBus_Baud_Text(P.MBus_Baud), "19200");
    EXPECT_EQ(Parity_Text(P.MBus_Par), "EVEN");

    // Failed reads leave the values alone: no answer, and an answer one byte short whose
    // checksum still matches (it would show every value shifted by one place).
    for (int Round = 0; Round < 2; ++Round) {
        Conv.Silent = Round == 0;
        if (Round == 1) Conv.Noise_Once = {Addr_Data};
        TLineParams Unchanged = P;
        EXPECT_EQ(Read_Params(*Arm, Unchanged), Round == 0 ? TCmdResult::Failed : TCmdResult::Garbled)
            << Round;
        EXPECT_EQ(Unchanged.MBus_Baud, P.MBus_Baud) << Round;
        EXPECT_EQ(Unchanged.MBus_Par, P.MBus_Par) << Round;
    }
}

TEST_F(Commands, WriteThatIsNotAcknowledgedOrNotPlacedIsNoSuccess) {
    Conv.Drop_Ack_Once = {Addr_Data};
    EXPECT_EQ(Write_Params(*Arm, 3, 2), TCmdResult::Failed);
    EXPECT_EQ(Write_Params(*Arm, 3, 2), TCmdResult::Done);
    Link.Set_Responder([&](const std::string& Request) {
        Conv(Request);
        return std::vector<TChunk>{{2, "NAK"}};
    });
    EXPECT_EQ(Write_Params(*Arm, 3, 2), TCmdResult::Garbled);
    Link.Set_Responder(std::ref(Conv));

    Link.Hold();
    ASSERT_EQ(Arm->read_protection(), Req_Accepted);
    ASSERT_TRUE(Eventually([&] { return Link.Worker_Held(); }));
    EXPECT_EQ(Write_Params(*Arm, 4, 1), TCmdResult::Busy);
    Link.Release();
    ASSERT_TRUE(Answer_Wait(*Arm));
    EXPECT_EQ(Conv.Bytes(Addr_Data, 4), (std::vector<std::uint8_t>{9, 0, 3, 2}));
}

TEST_F(Commands, ReadWhoseWaitRunsOutShowsNothing) {
    TLineParams Before;
    ASSERT_EQ(Read_Params(*Arm, Before), TCmdResult::Done);
    Link.Hold();
    TScriptedLink Clock;
    TLineParams P = {1, 2, 3, 4};
    EXPECT_EQ(Read_Params(*Arm, P, {}, Clock), TCmdResult::Timed_Out);
    EXPECT_EQ(P.Ser_Baud, 1);
    EXPECT_EQ(P.MBus_Par, 4);
    Link.Release();
    EXPECT_TRUE(Answer_Wait(*Arm));
}

// The caller stops a wait (Ctrl+C, a Disconnect): it ends at the next poll, whatever the
// converter does, and the write that was sent is said to be so.
TEST_F(Commands, WaitsEndAtOnceWhenTheCallerCancels) {
    enum TCommand { Gate, Read, Write };
    for (const TCommand Command : {Gate, Read, Write}) {
        SCOPED_TRACE(Command);
        // The converter's answer is held back until the command has ended.
        Link.Hold();
        TScriptedLink Clock;
        int Asked = 0;
        const TCancel Cancel = [&] { return ++Asked > 3; };
        TLineParams P;
        const bool Stopped = Command == Gate ? Protection_Gate(*Arm, {}, Clock, Cancel) == TGate::Cancelled
                             : Command == Read
                                 ? Read_Params(*Arm, P, {}, Clock, Cancel) == TCmdResult::Cancelled
                                 : Write_Params(*Arm, 3, 2, {}, Clock, Cancel) == TCmdResult::Cancelled;
        EXPECT_TRUE(Stopped);
        EXPECT_EQ(Clock.Now(), 30);
        // The worker still serves the request; the next command finds it done.
        Link.Release();
        ASSERT_TRUE(Eventually([&] { return Arm->stato.load() == St_Idle; }));
    }
    // The write had gone out, so the caller says it may have reached the converter.
    EXPECT_EQ(Conv.Bytes(Addr_Data, 4), (std::vector<std::uint8_t>{9, 0, 3, 2}));
}

TEST_F(Commands, AnswerWaitRunsEventsAndGivesUpAfterTwoHundredPauses) {
    Link.Hold();
    ASSERT_EQ(Arm->read_protection(), Req_Accepted);
    ASSERT_TRUE(Eventually([&] { return Link.Worker_Held(); }));
    TScriptedLink Clock;
    int Events = 0;
    EXPECT_FALSE(Answer_Wait(
        *Arm, [&] { ++Events; }, Clock));
    EXPECT_EQ(Events, 200);
    EXPECT_EQ(Clock.Now(), 2000);
    Link.Release();
    EXPECT_TRUE(Answer_Wait(*Arm));
}

// The caller's waits on a clock of their own: no real time passes, but each poll lets the worker
// run, and the worker's link keeps its own time, so what it does is the same in every run.
struct TYielding_Clock final : TLinkClock {
    std::int64_t Now = 0;
    void Sleep_ms(std::int32_t Milliseconds) override {
        Now += Milliseconds;
        std::this_thread::yield();
    }
    std::int64_t Now_ms() override { return Now; }
};

class Verify : public Commands {
protected:
    static constexpr std::size_t Size = 1000; // eight blocks, the last one short

    void SetUp() override {
        Commands::SetUp();
        for (std::size_t i = 0; i < Size; ++i)
            Image.push_back(static_cast<std::uint8_t>(i * 13 + i / 128 + 1));
        Image_Path = Write("image.sim", Image);
        Converter_Holds(Image);
    }
    void TearDown() override { Arm.reset(); }
    std::string Write(const char* Name, const std::vector<std::uint8_t>& Bytes) {
        std::ofstream(Dir / Name, std::ios::binary)
            .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
        return (Dir / Name).string();
    }
    void Converter_Holds(const std::vector<std::uint8_t>& Bytes) {
        std::lock_guard<std::mutex> L(Conv.M);
        for (std::size_t i = 0; i < Bytes.size(); ++i)
            Conv.Mem[Addr_Prg_Start + static_cast<std::uint32_t>(i)] = Bytes[i];
    }
    // The program-region blocks read since request number From.
    std::vector<std::size_t> Blocks_Read(std::size_t From) {
        std::vector<std::size_t> Blocks;
        const auto Requests = Link.Requests();
        for (std::size_t i = From; i < Requests.size(); ++i)
            if (field(Requests[i], 8, 2) == Req_Read)
                Blocks.push_back((field(Requests[i], 2, 6) - Addr_Prg_Start) / Block_Size);
        return Blocks;
    }

    const TTestFolder Dir{"sw40815-verify"};
    std::vector<std::uint8_t> Image;
    std::string Image_Path;
};

TEST_F(Verify, BlocksThatDifferAreReadAgainBeforeADifferenceIsBelieved) {
    const auto block = [](std::size_t B) { return static_cast<std::ptrdiff_t>(B * Block_Size); };
    const struct {
        const char* Name;
        std::vector<std::size_t> Taken_From_Before; // read-back blocks that hold the block before
        std::size_t Readback_Size;
        std::vector<std::size_t> Converter_Differs; // blocks whose byte the converter holds changed
        bool Answers_Change;                        // the first of them reads differently every time
        TVerify Result;
        std::vector<std::size_t> Read_Again;
        std::vector<std::uint32_t> Told; // blocks to read again, as each repeat starts
        std::uint32_t Differing;         // blocks found to differ in the end
        std::uint32_t First_Address;
    } Cases[] = {
        {"identical", {}, 1024, {}, false, TVerify::Same, {}, {}, 0, 0},
        {"one block holds its neighbour's bytes", {5}, 1024, {}, false, TVerify::Same, {5}, {1}, 0, 0},
        {"two blocks apart: the span is read",
         {2, 6},
         1024,
         {},
         false,
         TVerify::Same,
         {2, 3, 4, 5, 6},
         {2},
         0,
         0},
        {"read-back cut short in the last block", {}, 900, {}, false, TVerify::Same, {7}, {1}, 0, 0},
        {"the converter differs: the same bytes come again",
         {},
         1024,
         {3},
         false,
         TVerify::Differs,
         {3},
         {1},
         1,
         0x4180},
        {"the converter differs, reading differently each time",
         {},
         1024,
         {3},
         true,
         TVerify::Differs,
         {3, 3, 3},
         {1, 1, 1},
         1,
         0x4180},
        // The first block confirmed does not cut the count short.
        {"the converter differs in two blocks",
         {},
         1024,
         {3, 6},
         false,
         TVerify::Differs,
         {3, 4, 5, 6},
         {2},
         2,
         0x4180},
        {"a block read amiss beside one that differs",
         {2},
         1024,
         {6},
         false,
         TVerify::Differs,
         {2, 3, 4, 5, 6},
         {2},
         1,
         0x4300},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::vector<std::uint8_t> Memory = Image;
        for (const std::size_t B : C.Converter_Differs)
            Memory[B * Block_Size] ^= 0x5A;
        Converter_Holds(Memory);
        int Reads = 0;
        Link.Set_Responder([&](const std::string& Request) {
            if (C.Answers_Change && field(Request, 8, 2) == Req_Read &&
                field(Request, 2, 6) ==
                    Addr_Prg_Start + static_cast<std::uint32_t>(C.Converter_Differs.front()) * Block_Size)
                return std::vector<TChunk>{
                    {25, answer_for(std::vector<std::uint8_t>(128, static_cast<std::uint8_t>(++Reads)))}};
            return Conv(Request);
        });
        std::vector<std::uint8_t> Back = Conv.Bytes(Addr_Prg_Start, 1024);
        for (const std::size_t B : C.Taken_From_Before)
            std::copy(Back.begin() + block(B - 1), Back.begin() + block(B), Back.begin() + block(B));
        Back.resize(C.Readback_Size);
        const std::string Back_Path = Write("back.b79", Back);
        const std::size_t Before = Link.Requests().size();
        TYielding_Clock Clock;
        TVerify_Facts Facts;
        std::vector<std::uint32_t> Told;
        EXPECT_EQ(Verify_Readback(*Arm, Image_Path, Back_Path, {}, Clock, {}, &Facts,
                                  [&](const TVerify_Facts& Now) {
                                      // Told before the first repeat's request goes out.
                                      if (Told.empty()) {
                                          EXPECT_TRUE(Blocks_Read(Before).empty());
                                      }
                                      Told.push_back(Now.Differing);
                                  }),
                  C.Result);
        EXPECT_EQ(Blocks_Read(Before), C.Read_Again);
        EXPECT_EQ(Told, C.Told);
        EXPECT_EQ(Facts.Blocks, 8u);
        EXPECT_EQ(Facts.Differing, C.Differing);
        EXPECT_EQ(Facts.First_Address, C.First_Address);
        EXPECT_FALSE(fs::exists(Back_Path));
        // Each repeat waited out the late-answer grace first.
        EXPECT_GE(Clock.Now, static_cast<std::int64_t>(C.Read_Again.empty() ? 0 : Late_Answer_Grace_ms));
    }
}

TEST_F(Verify, AStoppedOrFailedRepeatIsNoVerdict) {
    std::vector<std::uint8_t> Back = Conv.Bytes(Addr_Prg_Start, 1024);
    Back[300] ^= 1;
    TYielding_Clock Clock;
    // Stopped: the worker may still be writing the file, which the caller removes once it has stopped.
    std::string Back_Path = Write("back.b79", Back);
    EXPECT_EQ(Verify_Readback(*Arm, Image_Path, Back_Path, {}, Clock, [] { return true; }),
              TVerify::Cancelled);
    EXPECT_TRUE(fs::exists(Back_Path));
    EXPECT_TRUE(Blocks_Read(0).empty());
    // A read-back file that cannot be read, and a link lost during the repeat.
    EXPECT_EQ(Verify_Readback(*Arm, Image_Path, (Dir / "none.b79").string(), {}, Clock), TVerify::Failed);
    Link.Vanish_After(static_cast<int>(Link.Requests().size()) + 1);
    EXPECT_EQ(Verify_Readback(*Arm, Image_Path, Back_Path, {}, Clock), TVerify::Failed);
    EXPECT_EQ(Arm->LinkLost(), 1);
    EXPECT_FALSE(fs::exists(Back_Path));
}

// A verification that finds the worker busy must not reach into the transfer it is running.
TEST_F(Verify, ARepeatRefusedByABusyWorkerLeavesItsTransferAlone) {
    std::vector<std::uint8_t> Back = Conv.Bytes(Addr_Prg_Start, 1024);
    Back[5 * Block_Size] ^= 1;
    const std::string Back_Path = Write("back.b79", Back);
    const std::string Running_Path = (Dir / "running.b79").string();
    Link.Hold();
    ASSERT_EQ(Start_Firmware_Readback(*Arm, Running_Path, static_cast<std::int32_t>(Size)), Req_Accepted);
    ASSERT_TRUE(Eventually([&] { return Link.Worker_Held(); }));

    TYielding_Clock Clock;
    EXPECT_EQ(Verify_Readback(*Arm, Image_Path, Back_Path, {}, Clock), TVerify::Failed);
    EXPECT_EQ(Arm->indice_memoria_start.load(), Addr_Prg_Start);
    EXPECT_EQ(Arm->indice_memoria_end.load(), Addr_Prg_Start + Size - 1);

    Link.Release();
    ASSERT_TRUE(Eventually([&] { return Arm->stato.load() == St_Idle; }));
    EXPECT_EQ(Blocks_Read(0), (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(fs::file_size(Running_Path), 1024u);
}

// The fault itself: a read-back answer comes so late that it is taken for a later block's. The
// worker cannot tell (answers carry no address); the comparison reads those blocks again.
TEST_F(Verify, AnAnswerTakenForALaterBlockDoesNotFailAGoodFirmware) {
    // Answered 2560 ms late: after the time-out, the grace, the repeated request's own answer and
    // the grace that follows a repeat, while the block after next is being asked.
    Conv.Late_Once = {{Addr_Prg_Start + 2 * Block_Size, 2560}};
    const std::string Back_Path = (Dir / "back.b79").string();
    ASSERT_EQ(Start_Firmware_Readback(*Arm, Back_Path, static_cast<std::int32_t>(Size)), Req_Accepted);
    ASSERT_TRUE(Eventually([&] { return Arm->stato.load() == St_Idle; }));
    ASSERT_EQ(Arm->TransferFailed(), 0);
    std::ifstream In(Back_Path, std::ios::binary);
    const std::vector<std::uint8_t> Back{std::istreambuf_iterator<char>(In),
                                         std::istreambuf_iterator<char>()};
    In.close();
    ASSERT_NE(std::vector<std::uint8_t>(Back.begin(), Back.begin() + Size), Image)
        << "no block was taken amiss";
    // The grace has to pass on the link's own time, for the answers still on their way to arrive.
    EXPECT_EQ(Verify_Readback(
                  *Arm, Image_Path, Back_Path, [] { std::this_thread::yield(); }, Link),
              TVerify::Same);
}

TEST(Firmware, ReadbackNameHasNoLeadingZeros) {
    std::tm T{};
    T.tm_year = 2015 - 1900;
    T.tm_mon = 0;
    T.tm_mday = 30;
    T.tm_hour = 9;
    T.tm_min = 5;
    T.tm_sec = 7;
    const fs::path Image = fs::path("master") / "Sim40815.sim";
    EXPECT_EQ(Readback_File_Name(Image.string(), T, 45, 4242),
              (fs::path("master") / "Sim40815201513095745_4242.b79").string());
    EXPECT_EQ(Readback_File_Name(Image.string(), T, 45, 4242, 3),
              (fs::path("master") / "Sim40815201513095745_4242_3.b79").string());
}

class Readback_Files : public ::testing::Test {
protected:
    void SetUp() override {
        Image = (Dir / "Sim40815.sim").string();
        std::ofstream(Image) << "image";
    }
    static std::string text_of(const std::string& Path) {
        std::ifstream In(Path);
        return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    }

    const TTestFolder Dir{"sw40815-readback"};
    std::string Image;
    // From a point in time: the local fields depend on the machine's time zone, which moves whole
    // quarter hours, so the second and the millisecond are known.
    const std::chrono::system_clock::time_point When =
        std::chrono::system_clock::from_time_t(1422608707) + std::chrono::milliseconds(45);
};

// Two runs of the same image that reach the read-back in the same millisecond, and a file that
// stands where a run's name would be: each run gets a file of its own, made empty, and nothing
// that stood there is opened over.
TEST_F(Readback_Files, EachRunMakesAFileOfItsOwnAndOpensNoneThatStands) {
    std::error_code Why;
    const std::string First = Create_Readback_File(Image, Why, When);
    ASSERT_FALSE(First.empty()) << Why.message();
    const std::string Name = fs::path(First).filename().string();
    EXPECT_TRUE(Name.starts_with("Sim408152015")) << Name;
    EXPECT_TRUE(Name.ends_with("745_" + std::to_string(::getpid()) + ".b79")) << Name;
    EXPECT_EQ(fs::file_size(First), 0u);
    std::ofstream(First) << "first run";

    const std::string Second = Create_Readback_File(Image, Why, When);
    ASSERT_FALSE(Second.empty()) << Why.message();
    EXPECT_NE(Second, First);
    EXPECT_EQ(fs::path(Second).parent_path(), Dir);
    EXPECT_EQ(fs::file_size(Second), 0u);
    EXPECT_EQ(text_of(First), "first run");
}

TEST_F(Readback_Files, AFolderWhereNoneCanBeMadeSaysWhy) {
    std::error_code Why;
    EXPECT_EQ(Create_Readback_File((Dir / "gone" / "Sim40815.sim").string(), Why, When), "");
    EXPECT_EQ(Why, std::errc::no_such_file_or_directory);
}

// Only the files of the image's read-back whose run has ended go; a run that still runs keeps its
// own, and a file of another name, or without a run's number, is not ours to judge.
TEST_F(Readback_Files, FilesLeftByRunsThatEndedAreRemovedByTheNext) {
    const std::string Ended = "2147483646"; // no process has this number
    const std::string Running = std::to_string(::getpid());
    const struct {
        const char* Name;
        std::string File;
        bool Stays;
    } Cases[] = {
        {"left by an ended run", "Sim4081520261213123456_" + Ended + ".b79", false},
        {"an ended run's second attempt", "Sim40815202612131234_" + Ended + "_2.b79", false},
        {"of a run that still runs", "Sim4081520261213123456_" + Running + ".b79", true},
        {"without a run's number", "Sim4081520261213123456.b79", true},
        {"of another image", "Other20261213123456_" + Ended + ".b79", true},
        {"not a read-back", "Sim40815_" + Ended + ".sim", true},
    };
    for (const auto& C : Cases)
        std::ofstream(Dir / C.File) << "left";
    std::error_code Why;
    ASSERT_FALSE(Create_Readback_File(Image, Why, When).empty()) << Why.message();
    for (const auto& C : Cases)
        EXPECT_EQ(fs::exists(Dir / C.File), C.Stays) << C.Name;
}

TEST(Firmware, ProgressFollowsTheAddressesAndStopsAtAHundred) {
    Tarm_SER Arm(true, [] { return std::unique_ptr<TSerialPort>(); });
    const struct {
        std::uint32_t Size, Done;
        int Position;
    } Cases[] = {{1000, 0, 0},      {1000, 512, 51}, {1000, 896, 89},
                 {1000, 1024, 100}, {0, 0, 0},       {131072, 131072, 100}};
    for (const auto& C : Cases) {
        Arm.indice_memoria_start = Addr_Prg_Start;
        Arm.indice_memoria_end = Addr_Prg_Start + C.Size - 1;
        Arm.indice_memoria = Addr_Prg_Start + C.Done;
        EXPECT_EQ(Transfer_Position(Arm), C.Position) << C.Size << "/" << C.Done;
    }
}

// Time that moves only when the test says so.
class TManual_Clock final : public TLinkClock {
public:
    void Sleep_ms(std::int32_t Milliseconds) override { Now += Milliseconds; }
    std::int64_t Now_ms() override { return Now; }
    std::int64_t Now = 1000;
};

TEST(Firmware, TheWatchTellsBlocksSilenceStallAndTimeLeft) {
    Tarm_SER Arm(true, [] { return std::unique_ptr<TSerialPort>(); });
    Arm.indice_memoria_start = Addr_Prg_Start;
    Arm.indice_memoria_end = Addr_Prg_Start + 20 * 128 - 1;
    Arm.indice_memoria = Addr_Prg_Start;
    Arm.stato = St_Write_Mem;
    TManual_Clock Clock;
    TTransfer_Watch Watch(Arm, 10000, Clock);
    // Each step: time passes, the worker reaches a block, then the watch looks.
    const struct {
        std::int64_t After_ms;
        std::uint32_t Blocks;
        std::uint32_t Done;
        std::int64_t Silent_ms, Left_ms;
        bool Silent, Stalled;
    } Steps[] = {
        {0, 0, 0, 0, -1, false, false},
        {1000, 2, 2, 0, -1, false, false},       // too few blocks for an estimate
        {1000, 4, 4, 0, 8000, false, false},     // 4 blocks in 2 s: 16 blocks left take 8 s
        {2999, 4, 4, 2999, 19996, false, false}, // slower, not yet silent
        {1, 4, 4, 3000, -1, true, false},        // silent: no estimate
        {6999, 4, 4, 9999, -1, true, false},
        {1, 4, 4, 10000, -1, true, true},  // the stall limit
        {0, 5, 5, 0, 36000, false, false}, // a block went through after all
    };
    for (const auto& S : Steps) {
        Clock.Now += S.After_ms;
        Arm.indice_memoria = Addr_Prg_Start + S.Blocks * 128;
        const TTransfer_State State = Watch.Sample();
        SCOPED_TRACE(Clock.Now);
        EXPECT_EQ(State.Blocks_Done, S.Done);
        EXPECT_EQ(State.Blocks_Total, 20u);
        EXPECT_EQ(State.Silent_ms, S.Silent_ms);
        EXPECT_EQ(State.Left_ms, S.Left_ms);
        EXPECT_EQ(State.Silent(), S.Silent);
        EXPECT_EQ(State.Stalled, S.Stalled);
        EXPECT_FALSE(State.Done);
    }
    // An idle worker waits for its caller, not for the converter: no silence accrues, and the
    // next request at the same address starts from there.
    Clock.Now += 60000;
    Arm.stato = St_Idle;
    const TTransfer_State End = Watch.Sample();
    EXPECT_TRUE(End.Done);
    EXPECT_FALSE(End.Silent());
    EXPECT_FALSE(End.Stalled);
    EXPECT_EQ(End.Left_ms, -1);
    Clock.Now += 1000;
    Arm.stato = St_Read_Mem;
    EXPECT_EQ(Watch.Sample().Silent_ms, 1000);
}

TEST(Firmware, ComparisonCoversTheImageAndDeletesTheReadback) {
    const TTestFolder Dir("sw40815-compare");
    auto write = [&](const char* Name, std::string Bytes) {
        std::ofstream(Dir / Name, std::ios::binary) << Bytes;
        return (Dir / Name).string();
    };
    std::string Image(1000, '\0');
    for (std::size_t i = 0; i < Image.size(); ++i)
        Image[i] = static_cast<char>(i * 13);
    std::string Off_By_One = Image + std::string(24, '\0');
    Off_By_One[999] ^= 1;
    const struct {
        const char* Name;
        std::string Image, Readback;
        bool Missing_Readback;
        bool Same;
    } Cases[] = {
        {"identical", Image, Image, false, true},
        {"read-back longer by the rest of its block", Image, Image + std::string(24, '\x55'), false, true},
        {"last image byte differs", Image, Off_By_One, false, false},
        {"read-back shorter", Image, Image.substr(0, 999), false, false},
        {"empty image", "", std::string(128, '\xFF'), false, true},
        {"read-back missing", Image, "", true, false},
    };
    for (const auto& C : Cases) {
        const std::string Firm = write("image.sim", C.Image);
        const std::string Back =
            C.Missing_Readback ? (Dir / "none.b79").string() : write("back.b79", C.Readback);
        EXPECT_EQ(Confronta_File(Firm, Back), C.Same) << C.Name;
        EXPECT_FALSE(fs::exists(Back)) << C.Name;
        EXPECT_TRUE(fs::exists(Firm)) << C.Name;
    }
}

// An image must bring something, and each of its blocks must land inside the program region.
TEST(ImageFit, EmptyOrPastTheProgramRegionIsRefused) {
    const struct {
        std::uint64_t Size;
        std::uint32_t Start;
        TImage_Fit Fit;
    } Cases[] = {
        {0, Addr_Prg_Start, TImage_Fit::Empty},
        {1, Addr_Prg_Start, TImage_Fit::Fits},
        {Prg_Size, Addr_Prg_Start, TImage_Fit::Fits},
        {Prg_Size + 1, Addr_Prg_Start, TImage_Fit::Too_Large},
        {~std::uint64_t{0}, Addr_Prg_Start, TImage_Fit::Too_Large},
        {Block_Size, Addr_Prg_End + 1 - Block_Size, TImage_Fit::Fits},
        {1, Addr_Prg_End, TImage_Fit::Too_Large}, // its block would reach the parameter block
        {1, Addr_Prg_Start - Block_Size, TImage_Fit::Too_Large},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Image_Fit(C.Size, C.Start), C.Fit) << C.Size << " at " << C.Start;
}

} // namespace
