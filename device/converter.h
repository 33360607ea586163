#pragma once
// The converter commands that the window and the command-line tool both run on a link worker:
// the answer wait, the protection gate, the parameter block with its code tables, and the
// steps of a firmware update.

#include "arm_usb.h"
#include "link_clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

// Runs between the polls of a wait; the window lets its pending events run here.
using TProcessEvents = std::function<void()>;
// Asked at every poll of a wait; true ends the wait at once (the user interrupted, the worker went
// away). The request already placed is not taken back.
using TCancel = std::function<bool()>;

// ---- code tables of the parameter block ----

// Display texts of the codes; a code past the end of a table reads "Error".
inline constexpr std::array<std::string_view, 10> Serial_Baud_Texts = {
    "300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
inline constexpr std::array<std::string_view, 8> MBus_Baud_Texts = {"300",  "600",  "1200",  "2400",
                                                                    "4800", "9600", "19200", "38400"};
inline constexpr std::array<std::string_view, 3> Parity_Texts = {"NONE", "EVEN", "ODD"};
inline constexpr std::string_view Code_Error_Text = "Error";

std::string_view Serial_Baud_Text(std::uint8_t Code);
std::string_view MBus_Baud_Text(std::uint8_t Code);
std::string_view Parity_Text(std::uint8_t Code);
// The code of a display text in a table, or -1 when the table does not hold it.
template <std::size_t N> int Code_Of(const std::array<std::string_view, N>& Table, std::string_view Text) {
    for (std::size_t i = 0; i < N; ++i)
        if (Table[i] == Text) return static_cast<int>(i);
    return -1;
}

// The serial side is fixed: 115200 baud, no parity.
inline constexpr std::uint8_t Serial_Baud_Fixed = 9;
inline constexpr std::uint8_t Serial_Parity_Fixed = 0;

struct TLineParams {
    std::uint8_t Ser_Baud = 0;
    std::uint8_t Ser_Par = 0;
    std::uint8_t MBus_Baud = 0;
    std::uint8_t MBus_Par = 0;
};

// ---- waits and the protection gate ----

// Waits for a single-item request to complete: up to 200 polls of 10 ms, running Events between
// them. True when the worker raised fReceiveAnswer.
bool Answer_Wait(Tarm_SER& Arm, const TProcessEvents& Events = {}, TLinkClock& Clock = System_Clock());

enum class TGate {
    Passed,    // protection word 0 or Protection_Code
    Refused,   // any other protection word
    Busy,      // the worker is serving another request: the command does not run
    No_Answer, // no valid answer (none, garbled, or the wait ran out): the word was not judged
    Cancelled, // the caller stopped the wait: the word was not judged
};

// Reads the protection word and judges it. A word is judged only from a good answer: a garbled
// answer is no refusal, and a silent converter is no pass. Whether a command goes on without a
// judged word is the caller's choice.
TGate Protection_Gate(Tarm_SER& Arm, const TProcessEvents& Events = {}, TLinkClock& Clock = System_Clock(),
                      const TCancel& Cancel = {});

// A word of the converter (its protection word, an address) as both front ends show it:
// "0x000000A7".
std::string Hex_Word(std::uint32_t Value);

// How a single-item command ended.
enum class TCmdResult {
    Done,      // the converter answered or acknowledged
    Busy,      // the worker is serving another request: nothing was sent
    Refused,   // the worker refused the request's arguments: nothing was sent
    Timed_Out, // the request did not complete within its wait; the worker still serves it
    Failed,    // no valid answer, or no acknowledgement
    Cancelled, // the caller stopped the wait; the request had been placed and may still be served
};

// Reads the parameter block into Params; Params is left alone unless the result is Done.
TCmdResult Read_Params(Tarm_SER& Arm, TLineParams& Params, const TProcessEvents& Events = {},
                       TLinkClock& Clock = System_Clock(), const TCancel& Cancel = {});

// True when every code of the block stands in its table; a converter that answers with other
// codes holds no settings that could be shown or written back.
bool Params_Known(const TLineParams& Params);

// Writes the parameter block, the fixed serial side and the given M-Bus codes, and waits (running
// Events) until the converter has acknowledged it, the acknowledgement time-out has passed, or
// Cancel holds. A write that was cancelled may have reached the converter.
TCmdResult Write_Params(Tarm_SER& Arm, std::uint8_t MBus_Baud, std::uint8_t MBus_Par,
                        const TProcessEvents& Events = {}, TLinkClock& Clock = System_Clock(),
                        const TCancel& Cancel = {});

// ---- firmware update ----

inline constexpr std::string_view Firmware_Image_Name = "Sim40815.sim";
inline constexpr std::string_view Readback_Extension = ".b79";

// Path of the image in the MASTER folder.
std::string Firmware_Image_Path(const std::string& Path_Master);

// The read-back file of one run, beside the image: the image's name without extension, then year,
// month, day, hour, minute, second and millisecond without leading zeros, then "_" and the number
// of the process, then "_" and Attempt when above 0, then ".b79".
std::string Readback_File_Name(const std::string& Image_Path, const std::tm& Local, int Millis, std::uint32_t Pid,
                               int Attempt = 0);

// Makes this run's read-back file, empty, beside the image, named after the image, When and this
// process. A name already taken is never opened: the next attempt's is tried. Read-back files whose
// run has ended without removing them are removed first. Empty, with Error set, when none is made;
// a run that needs the read-back asks for it before it writes anything to the converter.
std::string Create_Readback_File(const std::string& Image_Path, std::error_code& Error,
                                 std::chrono::system_clock::time_point When = std::chrono::system_clock::now());

// Removes the read-back files beside the image whose run no longer runs.
void Remove_Stale_Readbacks(const std::string& Image_Path);

// Progress of the running block transfer in percent, 0 to 100.
int Transfer_Position(const Tarm_SER& Arm);

// ---- following a block transfer ----

// A converter that has taken no block for this long is said not to answer; one that stays so for
// the stall limit is given up.
inline constexpr std::int64_t Silence_Notice_ms = 3000;
inline constexpr std::int64_t Default_Stall_Limit_ms = 30000;

struct TTransfer_State {
    bool Done = false; // the worker is idle again
    int Position = 0;  // percent, 0 to 100
    std::uint32_t Blocks_Done = 0;
    std::uint32_t Blocks_Total = 0;
    std::int64_t Silent_ms = 0; // since the last block went through, or since the start
    std::int64_t Left_ms = -1;  // time left, once the estimate is steady; -1 before
    bool Stalled = false;       // not done, and silent for the whole stall limit
    bool Silent() const { return !Done && Silent_ms >= Silence_Notice_ms; }
};

// Follows one block transfer from its acceptance: the blocks done, how long the converter has
// taken none, and the time left. The window and the command-line tool judge a stall by it, also
// over the rereads of a verification, between which the worker is idle.
class TTransfer_Watch {
public:
    explicit TTransfer_Watch(const Tarm_SER& Arm, std::int64_t Stall_Limit_ms = Default_Stall_Limit_ms,
                             TLinkClock& Clock = System_Clock());
    TTransfer_State Sample();

private:
    const Tarm_SER& FArm;
    const std::int64_t FStall_Limit_ms;
    TLinkClock& FClock;
    const std::int64_t FStart_ms;
    std::int64_t FLast_Move_ms;
    std::uint32_t FLast_Address;
};

// Whether an image of Size bytes written from Start fits the program region: an empty image is
// no firmware, and every block must land inside the region (the next block up is the parameter
// block).
enum class TImage_Fit { Fits, Empty, Too_Large };
TImage_Fit Image_Fit(std::uint64_t Size, std::uint32_t Start = Addr_Prg_Start);

// Starts writing the image; Dim receives its size. Returns the worker's result: -3 for an
// empty image or one larger than the program region, -2 when it cannot be opened. Once the
// worker is idle again, Arm.TransferFailed() tells a transfer that ended early.
std::int32_t Start_Firmware_Write(Tarm_SER& Arm, const std::string& Image_Path, std::int32_t& Dim);

// Starts reading back as much of the program region as the image covers (the whole region for
// an empty image) into Readback_Path. Returns the worker's result.
std::int32_t Start_Firmware_Readback(Tarm_SER& Arm, const std::string& Readback_Path, std::int32_t Dim);

// True when every byte of Firm_File stands at the same place in FWrite, which is deleted in
// every case.
bool Confronta_File(const std::string& Firm_File, const std::string& FWrite);

enum class TVerify {
    Same,      // the converter's program region holds the image
    Differs,   // a difference that a repeated read confirmed, or that outlasted every repeat
    Failed,    // a file could not be read, or a repeated read could not run or ended early
    Cancelled, // the caller stopped it; the worker may still be writing the read-back file
};

// How often the blocks that differ are read again before the difference is believed.
inline constexpr int Verify_Rereads = 3;

// Compares a finished read-back with the image. Answers carry no address, so an answer that
// came too late for its own block can have been taken for a later one: before a difference is
// reported, the blocks that differ are read again from the converter (into Readback_Path, after
// the late-answer grace), up to Verify_Rereads times. A block that reads as the image is good; one
// that brings the same bytes as its previous read confirms the difference. The waits poll every
// 10 ms, running Events and asking Cancel. Readback_Path is deleted, except after Cancelled: the
// caller removes it once the worker has stopped.
TVerify Verify_Readback(Tarm_SER& Arm, const std::string& Image_Path, const std::string& Readback_Path,
                        const TProcessEvents& Events = {}, TLinkClock& Clock = System_Clock(),
                        const TCancel& Cancel = {});
