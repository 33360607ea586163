/*
 * Runs converter commands on a Tarm_SER worker from the owner's thread: each command places one
 * request, then polls the worker's flags every 10 ms through poll_until until it completes, runs
 * out of polls or Cancel holds. Single-item results are read from fReceiveAnswer and
 * fErrorLastCommand after an acquire load, and TCmdResult or TGate is derived from them. For a
 * firmware update, an image is written, read back into a per-process file named by
 * Readback_File_Name, and compared by Verify_Readback, which rereads the differing blocks before
 * it believes a difference. Read-back files left behind by ended processes are swept before a new
 * one is made.
 */
#include "converter.h"

#include "frames.h"
#include "run_owner.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Only the table's size N matters: a code is known when it indexes the table, e.g. with the three
// parity texts, codes 0 to 2 are known and 3 is not.
template <std::size_t N> bool known(const std::array<std::string_view, N>&, std::uint8_t Code) {
    return Code < N;
}

template <std::size_t N>
std::string_view text_of(const std::array<std::string_view, N>& Table, std::uint8_t Code) {
    return known(Table, Code) ? Table[Code] : Code_Error_Text;
}

// 200 pauses of 10 ms each for a single-item answer.
constexpr int Answer_Wait_Polls = 200;
// A write is acknowledged within the acknowledgement time-out; a late answer's grace may come first.
constexpr int Write_Wait_Polls = Ack_Silent_Polls + (Late_Answer_Grace_ms + 1000) / 10;

// How a poll_until wait ended.
enum class TWait { Done, Ran_Out, Cancelled };

// Polls every 10 ms until Done holds, Polls pauses have passed (never, when Polls is negative)
// or Cancel holds.
template <class F>
TWait poll_until(F Done, int Polls, const TProcessEvents& Events, TLinkClock& Clock, const TCancel& Cancel) {
    // Done is checked before Cancel and before the count, so a request already complete returns
    // Done even with Polls 0. With Polls 200, Done is asked 201 times around 200 sleeps. A
    // negative Polls never equals Pauses, which starts at 0 and only grows.
    for (int Pauses = 0;; ++Pauses) {
        if (Done()) return TWait::Done;
        if (Cancel && Cancel()) return TWait::Cancelled;
        if (Pauses == Polls) return TWait::Ran_Out;
        Clock.Sleep_ms(10);
        if (Events) Events();
    }
}

TWait wait_for_answer(Tarm_SER& Arm, int Polls, const TProcessEvents& Events, TLinkClock& Clock,
                      const TCancel& Cancel = {}) {
    // The acquire load pairs with the worker's release store of fReceiveAnswer, so the item's
    // fields and fErrorLastCommand are visible once this reads 1.
    return poll_until([&] { return Arm.fReceiveAnswer.load(std::memory_order_acquire) == 1; }, Polls, Events,
                      Clock, Cancel);
}

// The request's own result is judged before the wait: -2 and -3 both become Refused. Only a
// completed wait looks at fErrorLastCommand.
TCmdResult item_result(std::int32_t Request, TWait Waited, const Tarm_SER& Arm) {
    if (Request == Req_Busy) return TCmdResult::Busy;
    if (Request != Req_Accepted) return TCmdResult::Refused;
    if (Waited == TWait::Cancelled) return TCmdResult::Cancelled;
    if (Waited == TWait::Ran_Out) return TCmdResult::Timed_Out;
    return Arm.fErrorLastCommand.load(std::memory_order_acquire) != 0 ? TCmdResult::Failed : TCmdResult::Done;
}

} // namespace

std::string_view Serial_Baud_Text(std::uint8_t Code) {
    return text_of(Serial_Baud_Texts, Code);
}
std::string_view MBus_Baud_Text(std::uint8_t Code) {
    return text_of(MBus_Baud_Texts, Code);
}
std::string_view Parity_Text(std::uint8_t Code) {
    return text_of(Parity_Texts, Code);
}

// Cannot be cancelled; it ends only by the answer or by running out.
bool Answer_Wait(Tarm_SER& Arm, const TProcessEvents& Events, TLinkClock& Clock) {
    return wait_for_answer(Arm, Answer_Wait_Polls, Events, Clock) == TWait::Done;
}

TGate Protection_Gate(Tarm_SER& Arm, const TProcessEvents& Events, TLinkClock& Clock, const TCancel& Cancel) {
    // A busy worker would leave the word of an earlier read to be judged.
    if (Arm.read_protection() != Req_Accepted) return TGate::Busy;
    const TWait Waited = wait_for_answer(Arm, Answer_Wait_Polls, Events, Clock, Cancel);
    if (Waited == TWait::Cancelled) return TGate::Cancelled;
    // A garbled answer raises fErrorLastCommand, so it ends here as No_Answer rather than as
    // Refused.
    if (Waited == TWait::Ran_Out || Arm.fErrorLastCommand.load(std::memory_order_acquire) != 0)
        return TGate::No_Answer;
    const auto Word = static_cast<std::uint32_t>(Arm.Protection.load());
    return Word == 0 || Word == Protection_Code ? TGate::Passed : TGate::Refused;
}

std::string Hex_Word(std::uint32_t Value) {
    char Text[16];
    // "0x" and eight uppercase hex digits take 10 characters plus the terminator, within the 16 of
    // Text.
    std::snprintf(Text, sizeof Text, "0x%08X", static_cast<unsigned>(Value));
    return Text;
}

TCmdResult Read_Params(Tarm_SER& Arm, TLineParams& Params, const TProcessEvents& Events, TLinkClock& Clock,
                       const TCancel& Cancel) {
    const std::int32_t Request = Arm.read_Data();
    // Ran_Out is only a placeholder for a request not accepted; item_result reports Busy or
    // Refused first, so it never shows.
    const TWait Waited = Request == Req_Accepted
                             ? wait_for_answer(Arm, Answer_Wait_Polls, Events, Clock, Cancel)
                             : TWait::Ran_Out;
    const TCmdResult Result = item_result(Request, Waited, Arm);
    if (Result == TCmdResult::Done)
        Params = {Arm.Read_Dati[0], Arm.Read_Dati[1], Arm.Read_Dati[2], Arm.Read_Dati[3]};
    return Result;
}

bool Params_Known(const TLineParams& Params) {
    return known(Serial_Baud_Texts, Params.Ser_Baud) && known(Parity_Texts, Params.Ser_Par) &&
           known(MBus_Baud_Texts, Params.MBus_Baud) && known(Parity_Texts, Params.MBus_Par);
}

TCmdResult Write_Params(Tarm_SER& Arm, std::uint8_t MBus_Baud, std::uint8_t MBus_Par,
                        const TProcessEvents& Events, TLinkClock& Clock, const TCancel& Cancel) {
    // The worker reads Write_Data while it serves a request: leave it alone while busy.
    if (Arm.stato.load(std::memory_order_acquire) != St_Idle) return TCmdResult::Busy;
    // Every byte past the four codes placed below holds 255.
    std::memset(Arm.Write_Data, 255, sizeof Arm.Write_Data);
    Arm.Write_Data[0] = Serial_Baud_Fixed;
    Arm.Write_Data[1] = Serial_Parity_Fixed;
    Arm.Write_Data[2] = MBus_Baud;
    Arm.Write_Data[3] = MBus_Par;
    const std::int32_t Request = Arm.Write_Internal_Data(4, 0, 1);
    const TWait Waited = Request == Req_Accepted
                             ? wait_for_answer(Arm, Write_Wait_Polls, Events, Clock, Cancel)
                             : TWait::Ran_Out;
    return item_result(Request, Waited, Arm);
}

std::string Firmware_Image_Path(const std::string& Path_Master) {
    // Joins the folder and the image name with the platform's separator.
    return (fs::path(Path_Master) / Firmware_Image_Name).string();
}

std::string Readback_File_Name(const std::string& Image_Path, const std::tm& Local, int Millis, std::uint32_t Pid,
                               int Attempt) {
    const fs::path Image(Image_Path);
    std::string Name = Image.stem().string();
    // Fields are joined without separators or padding, e.g. hour 9, minute 5 and second 30 give
    // "9530".
    for (int V : {Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour, Local.tm_min,
                  Local.tm_sec, Millis})
        Name += std::to_string(V);
    Name += "_" + std::to_string(Pid);
    if (Attempt > 0) Name += "_" + std::to_string(Attempt);
    Name += Readback_Extension;
    return (Image.parent_path() / Name).string();
}

namespace {

// The process number in the name of a read-back file of the image's, or nothing for any other name.
std::optional<std::uint32_t> readback_owner(const std::string& Stem, const std::string& Name) {
    // Matches the part between the stem and the extension: digits, "_", the process number of one
    // to ten digits, then an optional "_" and attempt, e.g. "img123_4567_2.b79" with stem "img"
    // gives 4567.
    static const std::regex Rest(R"(\d+_(\d{1,10})(_\d+)?)");
    if (!Name.starts_with(Stem) || !Name.ends_with(Readback_Extension)) return std::nullopt;
    const std::string Middle = Name.substr(Stem.size(), Name.size() - Stem.size() - Readback_Extension.size());
    std::smatch Match;
    if (!std::regex_match(Middle, Match, Rest)) return std::nullopt;
    const unsigned long long Pid = std::stoull(Match[1].str());
    // Ten digits can exceed 32 bits, so larger numbers are not taken for a process.
    if (Pid > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(Pid);
}

} // namespace

void Remove_Stale_Readbacks(const std::string& Image_Path) {
    const fs::path Image(Image_Path);
    const std::string Stem = Image.stem().string();
    // An image path without a folder has an empty parent, so the current folder is searched
    // instead.
    const fs::path Folder = Image.parent_path().empty() ? fs::path(".") : Image.parent_path();
    std::error_code Error;
    // The error_code forms never throw: an unreadable folder or a failed step ends the sweep
    // quietly.
    for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error)) {
        const auto Pid = readback_owner(Stem, It->path().filename().string());
        std::error_code Ignored;
        // Files of this process and of any process still running are kept, as is anything that is
        // not a regular file.
        if (Pid && *Pid != Own_Process_Id() && !Process_Running(*Pid) && It->is_regular_file(Ignored))
            fs::remove(It->path(), Ignored);
    }
}

std::string Create_Readback_File(const std::string& Image_Path, std::error_code& Error,
                                 std::chrono::system_clock::time_point When) {
    // Enough for every run of a bench started in the same millisecond.
    constexpr int Attempts = 100;
    // The sweep runs before this run's name is chosen.
    Remove_Stale_Readbacks(Image_Path);
    const std::time_t Seconds = std::chrono::system_clock::to_time_t(When);
    // Milliseconds within the current second, 0 to 999.
    const auto Millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(When.time_since_epoch()).count() % 1000;
    std::tm Local{};
    // Fills Local without sharing a static result, unlike std::localtime.
    localtime_r(&Seconds, &Local);
    for (int Attempt = 0; Attempt < Attempts; ++Attempt) {
        const std::string Path =
            Readback_File_Name(Image_Path, Local, static_cast<int>(Millis), Own_Process_Id(), Attempt);
        // Create_New_File never opens an existing file; a taken name moves on to the next Attempt,
        // any other error gives up at once with Error set. After 100 taken names the result is
        // empty and Error still holds file_exists.
        if (Create_New_File(Path, Error)) return Path;
        if (Error != std::errc::file_exists) return {};
    }
    return {};
}

int Transfer_Position(const Tarm_SER& Arm) {
    const std::uint32_t Start = Arm.indice_memoria_start.load();
    // Offsets from the start, in unsigned arithmetic.
    const std::uint32_t Done = Arm.indice_memoria.load() - Start;
    const std::uint32_t Total = Arm.indice_memoria_end.load() - Start;
    // Guards the division below, and reports 0 before the first block moves the address.
    if (Done == 0 || Total == 0) return 0;
    // The last block takes the address past the end, so the quotient passes 100 there.
    const auto Position = static_cast<long long>(static_cast<double>(Done) / Total * 100.0);
    return Position > 100 ? 100 : static_cast<int>(Position);
}

TTransfer_Watch::TTransfer_Watch(const Tarm_SER& Arm, std::int64_t Stall_Limit_ms, TLinkClock& Clock)
    : FArm(Arm), FStall_Limit_ms(Stall_Limit_ms), FClock(Clock), FStart_ms(Clock.Now_ms()),
      FLast_Move_ms(FStart_ms), FLast_Address(Arm.indice_memoria.load()) {}

TTransfer_State TTransfer_Watch::Sample() {
    // Too few blocks or too short a time give an estimate that jumps about.
    constexpr std::uint32_t Estimate_Min_Blocks = 4;
    constexpr std::int64_t Estimate_Min_ms = 2000;

    TTransfer_State S;
    S.Done = FArm.stato.load(std::memory_order_acquire) == St_Idle;
    const std::int64_t Now = FClock.Now_ms();
    const std::uint32_t Start = FArm.indice_memoria_start.load();
    const std::uint32_t Address = FArm.indice_memoria.load();
    // The end is inclusive, so a span of 3 blocks minus one byte gives 2 + 1 = 3 blocks.
    // Blocks_Done is capped because the last block takes the address past the end.
    S.Blocks_Total = (FArm.indice_memoria_end.load() - Start) / Block_Size + 1;
    S.Blocks_Done = std::min((Address - Start) / Block_Size, S.Blocks_Total);
    S.Position = Transfer_Position(FArm);
    // An idle worker is between requests (a verification's rereads): no silence of the converter.
    if (Address != FLast_Address || S.Done) {
        FLast_Address = Address;
        FLast_Move_ms = Now;
    }
    S.Silent_ms = Now - FLast_Move_ms;
    // Stalled only while the worker is busy; Silent_ms counts from the last change of address or
    // from the watch's start.
    S.Stalled = !S.Done && S.Silent_ms >= FStall_Limit_ms;
    const std::int64_t Elapsed = Now - FStart_ms;
    if (!S.Done && !S.Silent() && S.Blocks_Done >= Estimate_Min_Blocks && Elapsed >= Estimate_Min_ms) {
        const std::int64_t Left_Blocks = S.Blocks_Total - S.Blocks_Done;
        // Rounds up the elapsed time per block times the blocks left: 4 of 10 blocks done in 2001
        // ms give (6 × 2001 + 3) / 4 = 3002 ms.
        S.Left_ms = (Left_Blocks * Elapsed + S.Blocks_Done - 1) / S.Blocks_Done;
    }
    return S;
}

TImage_Fit Image_Fit(std::uint64_t Size, std::uint32_t Start) {
    if (Size == 0) return TImage_Fit::Empty;
    // A start outside the region, or an image larger than the whole region, is refused before the
    // block arithmetic.
    if (Start < Addr_Prg_Start || Start > Addr_Prg_End || Size > Prg_Size) return TImage_Fit::Too_Large;
    // Rounds the size up to whole blocks in 64 bits, so Start plus the size cannot wrap: a size of
    // Block_Size + 1 ends two blocks above Start.
    const std::uint64_t Blocks_End = Start + (Size + Block_Size - 1) / Block_Size * Block_Size;
    // The last block may end exactly at Addr_Prg_End but not one byte beyond.
    return Blocks_End > Addr_Prg_End + std::uint64_t{1} ? TImage_Fit::Too_Large : TImage_Fit::Fits;
}

std::int32_t Start_Firmware_Write(Tarm_SER& Arm, const std::string& Image_Path, std::int32_t& Dim) {
    // The worker takes the image path from filename, so it is stored before the request.
    Arm.filename = Image_Path;
    return Arm.write_mem_prg(Addr_Prg_Start, Dim);
}

std::int32_t Start_Firmware_Readback(Tarm_SER& Arm, const std::string& Readback_Path, std::int32_t Dim) {
    Arm.filename = Readback_Path;
    // Prg_Range gives the first Dim bytes of the program region, or the whole region for Dim 0.
    return Arm.read_mem_prg(Prg_Range(Dim));
}

bool Confronta_File(const std::string& Firm_File, const std::string& FWrite) {
    bool Same = false;
    {
        std::ifstream Image(Firm_File, std::ios::binary);
        std::ifstream Back(FWrite, std::ios::binary);
        if (Image && Back) {
            Same = true;
            char A[200];
            char B[200];
            while (Same) {
                Image.read(A, sizeof A);
                const std::streamsize N = Image.gcount();
                if (N == 0) break;
                // The same count is read from the read-back, so read-back bytes beyond the image's
                // end are never compared.
                Back.read(B, N);
                Same = Back.gcount() == N && std::memcmp(A, B, static_cast<std::size_t>(N)) == 0;
            }
            // A read error on the image gives false even when every byte read matched.
            if (Image.bad()) Same = false;
        }
    }
    std::error_code Ignored;
    // Removed in every case, also when either file could not be opened.
    fs::remove(FWrite, Ignored);
    return Same;
}

namespace {

bool read_whole(const std::string& Path, std::vector<std::uint8_t>& Bytes) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) return false;
    // Reads the whole file; false only on a hard stream error.
    Bytes.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
    return !In.bad();
}

// Where block B's bytes stand in the image: the last block may be short, and read-back bytes
// beyond the image are not compared.
std::pair<std::size_t, std::size_t> image_part(const std::vector<std::uint8_t>& Image, std::size_t B) {
    // E.g. an image of 2.5 blocks gives block 2 the range from 2 × Block_Size to the image's end.
    return {B * Block_Size, std::min<std::size_t>((B + 1) * Block_Size, Image.size())};
}

// True when X and Y hold the same bytes in block B's image part; one too short holds nothing there.
bool part_equal(const std::vector<std::uint8_t>& Image, const std::vector<std::uint8_t>& X,
                const std::vector<std::uint8_t>& Y, std::size_t B) {
    const auto [First, Last] = image_part(Image, B);
    // A side shorter than the part's end gives false rather than reading past it.
    return X.size() >= Last && Y.size() >= Last &&
           std::equal(X.begin() + static_cast<std::ptrdiff_t>(First),
                      X.begin() + static_cast<std::ptrdiff_t>(Last),
                      Y.begin() + static_cast<std::ptrdiff_t>(First));
}

TVerify reread_and_compare(Tarm_SER& Arm, const std::vector<std::uint8_t>& Image,
                           std::vector<std::uint8_t>& Back, const std::string& Readback_Path,
                           const TProcessEvents& Events, TLinkClock& Clock, const TCancel& Cancel) {
    const std::size_t Blocks = (Image.size() + Block_Size - 1) / Block_Size;
    std::vector<std::size_t> Differing;
    // Only blocks whose image part differs from the first read-back are reread.
    for (std::size_t B = 0; B < Blocks; ++B)
        if (!part_equal(Image, Image, Back, B)) Differing.push_back(B);
    // The bytes each differing block brought last time; missing ones count as zeros.
    Back.resize(Blocks * Block_Size);
    const auto Never = [] { return false; };
    for (int Round = 0; Round < Verify_Rereads && !Differing.empty(); ++Round) {
        // A late answer still on its way would otherwise be taken for the first block read again.
        if (poll_until(Never, Late_Answer_Grace_ms / 10, Events, Clock, Cancel) == TWait::Cancelled)
            return TVerify::Cancelled;
        const std::size_t First = Differing.front();
        const std::size_t Last = Differing.back();
        Arm.filename = Readback_Path;
        // One contiguous range from the first to the last differing block; matching blocks in
        // between are read again but not judged.
        const TMem_Range Range{Addr_Prg_Start + static_cast<std::uint32_t>(First * Block_Size),
                               Addr_Prg_Start + static_cast<std::uint32_t>((Last + 1) * Block_Size - 1)};
        if (Arm.read_mem_prg(Range) != Req_Accepted) return TVerify::Failed;
        const auto Idle = [&] { return Arm.stato.load(std::memory_order_acquire) == St_Idle; };
        // No poll limit: only Cancel ends this wait before the worker is idle.
        if (poll_until(Idle, -1, Events, Clock, Cancel) == TWait::Cancelled) return TVerify::Cancelled;
        std::vector<std::uint8_t> Again;
        if (Arm.TransferFailed() != 0 || !read_whole(Readback_Path, Again)) return TVerify::Failed;
        // The reread file must cover every block from First to Last, or the verification fails.
        if (Again.size() < (Last - First + 1) * Block_Size) return TVerify::Failed;
        // Placed where the blocks stand in the image, so the two reads compare position by position.
        std::vector<std::uint8_t> Now(Back.size());
        std::copy(Again.begin(), Again.begin() + static_cast<std::ptrdiff_t>((Last - First + 1) * Block_Size),
                  Now.begin() + static_cast<std::ptrdiff_t>(First * Block_Size));
        std::vector<std::size_t> Still;
        for (const std::size_t B : Differing) {
            // A block now equal to the image is good; one that brings the same bytes as its
            // previous read confirms the difference. Otherwise its new bytes become its previous
            // read for the next round.
            if (part_equal(Image, Image, Now, B)) continue;
            if (part_equal(Image, Back, Now, B)) return TVerify::Differs;
            const auto [From, To] = image_part(Image, B);
            std::copy(Now.begin() + static_cast<std::ptrdiff_t>(From),
                      Now.begin() + static_cast<std::ptrdiff_t>(To),
                      Back.begin() + static_cast<std::ptrdiff_t>(From));
            Still.push_back(B);
        }
        Differing = std::move(Still);
    }
    // Blocks still differing after Verify_Rereads rounds count as a difference.
    return Differing.empty() ? TVerify::Same : TVerify::Differs;
}

} // namespace

TVerify Verify_Readback(Tarm_SER& Arm, const std::string& Image_Path, const std::string& Readback_Path,
                        const TProcessEvents& Events, TLinkClock& Clock, const TCancel& Cancel) {
    std::vector<std::uint8_t> Image, Back;
    TVerify Result = TVerify::Failed;
    // If either file cannot be read, the result stays Failed and no reread is made.
    if (read_whole(Image_Path, Image) && read_whole(Readback_Path, Back))
        Result = reread_and_compare(Arm, Image, Back, Readback_Path, Events, Clock, Cancel);
    // After Cancelled the worker may still write the read-back file, so it is kept.
    if (Result != TVerify::Cancelled) {
        std::error_code Ignored;
        fs::remove(Readback_Path, Ignored);
    }
    return Result;
}
