#pragma once
// The link worker: the one object that talks to the converter. It owns the serial port, runs
// one request at a time on its own thread and reports through its public fields and flags.
//
// Hand-over between the owner's thread and the worker: a request operation stores its
// parameters and then `stato` (release); the worker stores its results, then `stato` := 0 and,
// for a single item, `fReceiveAnswer` := 1 (release). Readers acquire those two first. The
// worker's two completion stores and a request operation's acceptance exclude each other, so an
// owner that places its next request as soon as `stato` reads 0 never has that request's cleared
// `fReceiveAnswer` raised again by the end of the previous one.

#include "link_clock.h"
#include "memory_map.h"
#include "serial_port.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Worker states.
inline constexpr std::int32_t St_Idle = 0;
inline constexpr std::int32_t St_Read_Mem = 5;
inline constexpr std::int32_t St_Write_Mem = 6;
inline constexpr std::int32_t St_Read_Item = 10;
inline constexpr std::int32_t St_Write_Item = 11;

// Results of the request operations.
inline constexpr std::int32_t Req_Accepted = 1;
inline constexpr std::int32_t Req_Busy = -1;
inline constexpr std::int32_t Req_File_Error = -2;
inline constexpr std::int32_t Req_Refused = -3; // arguments out of range, or an image too large

// A stretch of device memory, both ends included.
struct TMem_Range {
    std::uint32_t First = 0;
    std::uint32_t Last = 0;
};

// The first Dim bytes of the program region, or the whole region when Dim is 0.
TMem_Range Prg_Range(std::int32_t Dim);

// What a single request reads or writes; each has its row in the worker's table of items.
enum class TItem : std::uint8_t {
    Protection,       // read: the protection word into Protection
    MacAdd,           // read: the MAC address into MacAdd
    Data,             // read: the parameter block into Read_Dati
    Data_Write,       // write: bytes of Write_Data into the parameter block's page
    Internal_Write,   // write: bytes of Write_Data into the internal data area
    Protection_Write, // write: the protection word
};

// A text that the creator may store while the worker thread reads it.
class TSharedText {
public:
    TSharedText& operator=(std::string Value) {
        {
            std::lock_guard<std::mutex> Lock(FMutex);
            FValue = std::move(Value);
            FStored = true;
        }
        FCond.notify_all();
        return *this;
    }
    std::string Get() const {
        std::lock_guard<std::mutex> Lock(FMutex);
        return FValue;
    }
    // Waits until a value has been stored or Stop holds; Stop's changes must be followed by Wake.
    template <class F> std::string Wait_Stored(F Stop) {
        std::unique_lock<std::mutex> Lock(FMutex);
        FCond.wait(Lock, [&] { return FStored || Stop(); });
        return FValue;
    }
    void Wake() {
        { std::lock_guard<std::mutex> Lock(FMutex); }
        FCond.notify_all();
    }

private:
    mutable std::mutex FMutex;
    std::condition_variable FCond;
    std::string FValue;
    bool FStored = false;
};

class Tarm_SER {
public:
    using TPortFactory = std::function<std::unique_ptr<TSerialPort>()>;

    // The worker on the serial port component. Created running, the worker waits after its
    // start-up pause until the creator has stored Com_Port, and opens that port.
    explicit Tarm_SER(bool CreateSuspended);
    // The worker on any port the factory makes, sleeping through Clock (which must outlive it).
    Tarm_SER(bool CreateSuspended, TPortFactory Factory, TLinkClock& Clock = System_Clock());
    // Asks the thread to end, waits for it, then closes and releases the port.
    ~Tarm_SER();
    Tarm_SER(const Tarm_SER&) = delete;
    Tarm_SER& operator=(const Tarm_SER&) = delete;

    // Starts a worker created suspended; does nothing once started.
    void Start();

    // Request operations: 1 accepted, -1 busy, -2 file error, -3 refused. Every accepted single
    // item, write or read, clears fErrorLastCommand and fReceiveAnswer, so its completion can be
    // awaited on fReceiveAnswer. write_mem_prg refuses an empty image and one whose blocks would
    // leave the program region; Write_Internal_Data refuses bytes that would leave the item's
    // area (the parameter block's page, or the internal data area).
    std::int32_t read_protection();
    std::int32_t read_MACAddress();
    std::int32_t read_Data();
    std::int32_t Write_Internal_Data(std::int32_t NByte, std::int32_t offset, std::int32_t Type_data);
    std::int32_t Write_Protection(std::uint32_t DW);
    // Writes the image in filename from Start on, in blocks; Dim receives its size.
    std::int32_t write_mem_prg(std::uint32_t Start, std::int32_t& Dim);
    // Reads Range into filename, in blocks; the last block may reach past Range.Last. A range
    // that ends before it starts or past the frame's addresses is refused.
    std::int32_t read_mem_prg(TMem_Range Range);
    // Ends the running block transfer before its next attempt, as failed (TransferFailed); the
    // worker would otherwise repeat a block the converter never takes for ever. Nothing when no
    // block transfer runs.
    void Abort_Transfer();

    std::int32_t res_connessione() const { return res_connessione_.load(std::memory_order_acquire); }
    // 1 once the port has been opened or has failed to open; Open_Error then holds the port's
    // message and Open_Error_Code its error number (0 when it opened).
    std::uint8_t InitDone() const { return fInitDone.load(std::memory_order_acquire); }
    std::string Open_Error;
    std::int32_t Open_Error_Code = 0;
    std::uint8_t ErrorLastCommand() const { return fErrorLastCommand.load(std::memory_order_acquire); }
    // 1 when characters came back on the last single item, whether or not they made a valid
    // answer or acknowledgement; 0 when the line stayed silent. Stored before fReceiveAnswer.
    std::uint8_t HeardLastCommand() const { return fHeardLastCommand.load(std::memory_order_acquire); }
    // 1 once the port reported that the device itself has gone (unplugged adapter, closed
    // terminal): every request since then has failed at once.
    std::uint8_t LinkLost() const { return fLinkLost.load(std::memory_order_acquire); }
    // 1 when the last block transfer ended before its last block: the link was lost, the image
    // could not be read in full, the read-back file could not be written, or the owner aborted
    // it. Nothing more was sent after the failure.
    std::uint8_t TransferFailed() const { return fTransferFailed.load(std::memory_order_acquire); }

    std::atomic<std::int32_t> stato{St_Idle};
    std::atomic<std::int32_t> nciclo{0};
    // Blocks of the running (or last) block transfer that went out or were asked for again after
    // a failed attempt.
    std::atomic<std::int32_t> nrepeat{0};
    std::atomic<std::int32_t> Protection{0};
    std::uint8_t MacAdd[6] = {};
    std::uint8_t Write_Data[4096] = {};
    std::uint8_t Read_Dati[4096] = {};
    std::uint8_t buf_rd[129] = {};
    std::uint8_t buf_count = 0;
    TSharedText Com_Port;
    // Progress of the running request, for its owner to read; the worker works from the request.
    std::atomic<std::uint32_t> indice_memoria{0};
    std::atomic<std::uint32_t> indice_memoria_start{0};
    std::atomic<std::uint32_t> indice_memoria_end{0};
    std::string filename;
    std::atomic<std::uint8_t> fErrorLastCommand{0};
    std::atomic<std::uint8_t> fReceiveAnswer{0};
    std::atomic<std::uint8_t> fHeardLastCommand{0};
    std::atomic<std::uint8_t> fLinkLost{0};
    std::atomic<std::uint8_t> fTransferFailed{0};
    std::int32_t Prev_Write_Error = 0;

protected:
    void Execute();

private:
    // A row of the table of items: where the item stands, how its frame names it, and where its
    // bytes come from or go to.
    struct TItem_Def {
        TItem Item;
        std::uint32_t Address;  // first byte; a write of Write_Data adds its offset
        std::uint32_t Area_End; // last byte the item may reach
        std::uint8_t Mem_Type;  // first field of the frame
        std::uint8_t Code;      // request code of the frame
        std::uint32_t Length;   // bytes of the item; for a write of Write_Data, the most it takes
        // A read places the answer's first Count bytes in the item's field; a write places Count
        // bytes of the item in the block buffer.
        void (*Place)(Tarm_SER& Arm, std::size_t Count);
    };
    static const TItem_Def Items[];
    static const TItem_Def& Item_Def(TItem Item);

    // The request being served: stored by the request operation before stato, read by the worker
    // while stato is not 0.
    struct TRequest {
        TItem Item = TItem::Protection;
        std::uint32_t Address = 0; // a single item's first byte
        TMem_Range Range;          // a block transfer's stretch
    };

    void init_SER();
    void deinit_SER();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }
    void Post(std::unique_lock<std::mutex>& Lock, std::int32_t State);
    std::int32_t Accept_Item(TItem Item, std::uint32_t Address, std::int32_t Count);
    void Complete_Item();
    bool Block_End();
    bool Aborted();
    void End_Transfer();
    void Fail_Transfer();
    void St_Read_Mem_Block();
    void St_Write_Mem_Block();
    void St_Read_Item_Serve();
    void St_Write_Item_Serve();

    // Frame routines; they return false as well when the link is lost, the worker is ending or
    // the transfer is aborted.
    void send_read_request(std::uint8_t Mem_Type, std::uint32_t Address, std::uint8_t Code,
                           std::uint32_t Count);
    void send_write_frame(std::uint8_t Mem_Type, std::uint32_t Address, std::uint8_t Code,
                          std::uint32_t Count);
    bool wait_write_ack();
    bool receive_read_answer();
    std::int32_t Waiting();
    void Lose_Link();
    bool Port_Usable();
    // The waits of an exchange end early for a lost link, the end of the worker or an abort.
    bool Exchange_Failed() const {
        return FLinkDown || Terminated() || FAbort.load(std::memory_order_acquire);
    }
    void Note_Failed_Exchange(std::size_t Answer_Len);
    void Note_Good_Exchange();
    void Let_Late_Answer_Pass();

    std::atomic<std::int32_t> res_connessione_{0};
    std::atomic<std::uint8_t> fInitDone{0};
    std::unique_ptr<TSerialPort> Comm1;
    char Buff_Ser[321] = {};
    std::uint8_t Protected_Param[4] = {};
    std::int32_t N_PP = 0;
    std::FILE* FileHandle = nullptr;
    TRequest FRequest;

    TPortFactory FFactory;
    TLinkClock& FClock;
    bool FCreated_Running = false;
    bool FLinkDown = false; // worker thread only; published through fLinkLost
    // Worker thread only: a late answer may still come, so the next request first waits it out
    // from FGrace_From; FOwed_Len is the length of the failed request's answer (0 after a success).
    bool FGrace_Due = false;
    std::int64_t FGrace_From = 0;
    std::size_t FOwed_Len = 0;
    // Worker thread only: the failed request's answer had not come when its repeat was sent.
    bool FAnswer_Owed = false;
    std::int64_t FFile_Left = 0; // bytes of the image not yet read
    bool FHeard = false;         // worker thread only: the last exchange received characters
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FAbort{false};
    // Guards the idle wait and the hand-over of completion and acceptance.
    std::mutex FWakeMutex;
    std::condition_variable FWake;
    std::thread FThread;
};
