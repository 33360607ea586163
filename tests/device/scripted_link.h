/*
 * Lets a test drive the link worker with no hardware and no real waiting. Every TPort call takes
 * the link's one mutex, so the port settings, the byte queues and the virtual clock form one
 * shared state that the test thread reads through the locked accessors. Bytes written go to
 * Accept, which collects them up to a CR, records the request and the time it was sent, and asks
 * the responder for chunks. Schedule keeps those chunks in FPending ordered by arrival time, and
 * Advance moves each one that is due into FArrived, where Read and InQueCount find it. Only
 * Sleep_ms and WaitForInput move the clock, and both first pass Wait_Hold, so Hold can freeze the
 * worker at a known point and Worker_Held shows when it has stopped there.
 */
#pragma once
// An in-memory serial line with a virtual clock, for driving the link worker without hardware or
// real waiting. The converter's side is a responder: it sees every complete request (up to its
// CR) and returns the chunks that arrive back, each after a delay counted from that moment.
// Time only passes when the worker sleeps or waits for input.

#include "eventually.h"
#include "link_clock.h"
#include "serial_port.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Delay_ms is counted from the moment the request's CR is sent, or, when serving in turn, from
// when the converter is free again; the latency is added to it.
struct TChunk {
    std::int64_t Delay_ms;
    std::string Bytes;
};

// The defaults are all different from 8N1 with no flow control, so a test expecting 8N1 passes
// only if every setter was actually called.
struct TPortSettings {
    TBaudrate Baud = br9600;
    TDatabits Data = da4;
    TParity Parity = paSpace;
    TStopbits Stop = sb20;
    TFlowControl Flow = fcDefault;
    std::string Device;
    bool Dtr = false;
};

class TScriptedLink final : public TLinkClock {
public:
    using TResponder = std::function<std::vector<TChunk>(const std::string& Request)>;

    // With an empty responder, requests are still recorded but nothing ever answers, because
    // Accept checks FResponder first.
    explicit TScriptedLink(TResponder R = {}) : FResponder(std::move(R)) {}

    // Locked because the worker's thread calls FResponder from inside Accept.
    void Set_Responder(TResponder R) {
        std::lock_guard<std::mutex> L(FMutex);
        FResponder = std::move(R);
    }
    // When set, Open throws ECommError with code 2.
    void Fail_Open(bool Fail) { FFailOpen = Fail; }
    // Raising DTR fails, after the device itself has opened.
    void Fail_Dtr(bool Fail) { FFailDtr = Fail; }
    bool Port_Open() {
        std::lock_guard<std::mutex> L(FMutex);
        return FPortOpen;
    }
    // A converter that serves one request at a time, behind an adapter that holds what it passes
    // for Latency_ms: a request waits until the answer before it has arrived, and each answer
    // arrives Latency_ms after its delay.
    void Serve_In_Turn(std::int64_t Latency_ms) {
        std::lock_guard<std::mutex> L(FMutex);
        FIn_Turn = true;
        FLatency = Latency_ms;
    }
    // The device disappears once this many requests have been sent.
    void Vanish_After(int Requests) {
        std::lock_guard<std::mutex> L(FMutex);
        FVanishAfter = Requests;
    }
    // While held, the worker's next sleep, wait or open blocks until Release.
    void Hold() {
        std::lock_guard<std::mutex> L(FMutex);
        FHold = true;
    }
    // Notifies after the lock is released, so a woken worker can take the mutex at once.
    void Release() {
        {
            std::lock_guard<std::mutex> L(FMutex);
            FHold = false;
        }
        FCond.notify_all();
    }
    // True only while a thread is blocked inside Wait_Hold on a hold that is set.
    bool Worker_Held() {
        std::lock_guard<std::mutex> L(FMutex);
        return FHeld;
    }

    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> L(FMutex);
        return FRequests;
    }
    std::vector<std::size_t> Write_Sizes() {
        std::lock_guard<std::mutex> L(FMutex);
        return FWriteSizes;
    }
    TPortSettings Settings() {
        std::lock_guard<std::mutex> L(FMutex);
        return FSettings;
    }
    std::int64_t Now() {
        std::lock_guard<std::mutex> L(FMutex);
        return FNow;
    }
    // Makes this link the worker's clock, so the worker measures time on the same virtual counter
    // that the chunks arrive on.
    std::int64_t Now_ms() override { return Now(); }
    // The virtual time at which each request's CR was sent.
    std::vector<std::int64_t> Request_Times() {
        std::lock_guard<std::mutex> L(FMutex);
        return FRequestTimes;
    }

    // Each port refers back to this link, so the link must outlive every port made from it.
    std::unique_ptr<TSerialPort> Make_Port() { return std::make_unique<TPort>(*this); }

    // Advancing the clock also delivers every chunk due by the new time.
    void Sleep_ms(std::int32_t Milliseconds) override {
        std::unique_lock<std::mutex> L(FMutex);
        Wait_Hold(L);
        Advance(FNow + Milliseconds);
    }

private:
    struct TArrival {
        std::int64_t At;
        std::string Bytes;
    };

    // Each override locks the link's mutex, through With or directly, so the worker thread and the
    // test thread never touch the shared state at the same time.
    class TPort final : public TSerialPort {
    public:
        explicit TPort(TScriptedLink& Link) : FLink(Link) {}
        void SetBaudRate(TBaudrate V) override {
            With([&] { FLink.FSettings.Baud = V; });
        }
        void SetDatabits(TDatabits V) override {
            With([&] { FLink.FSettings.Data = V; });
        }
        void SetDeviceName(const std::string& V) override {
            With([&] { FLink.FSettings.Device = V; });
        }
        void SetFlowControl(TFlowControl V) override {
            With([&] { FLink.FSettings.Flow = V; });
        }
        void SetParity(TParity V) override {
            With([&] { FLink.FSettings.Parity = V; });
        }
        void SetStopbits(TStopbits V) override {
            With([&] { FLink.FSettings.Stop = V; });
        }
        // The hold is awaited in its own lock scope, so the lock is no longer held when an open
        // failure is thrown.
        void Open() override {
            {
                std::unique_lock<std::mutex> L(FLink.FMutex);
                FLink.Wait_Hold(L);
            }
            if (FLink.FFailOpen) throw ECommError("Error accessing specified device (Error: 2) ", 2);
            FOpen = true;
            With([&] { FLink.FPortOpen = true; });
        }
        void Close() override {
            FOpen = false;
            With([&] { FLink.FPortOpen = false; });
        }
        // Throws code -1 before Open, and code 5 when Fail_Dtr is set, which is the code the
        // worker tests expect as the open error.
        void SetDTRState(bool State) override {
            if (!FOpen) throw ECommError("Port not open, unable to complete operation (Error: -1) ", -1);
            if (FLink.FFailDtr) throw ECommError("EscapeCommFunction failure (Error: 5) ", 5);
            With([&] { FLink.FSettings.Dtr = State; });
        }
        // Clears only bytes that have already arrived; chunks still in FPending arrive later all
        // the same.
        void PurgeIn() override {
            With([&] { FLink.FArrived.clear(); });
        }
        // Nothing to purge, because Write hands its bytes to Accept at once.
        void PurgeOut() override {}
        // Always takes all Count bytes. The size of each call goes into FWriteSizes, so tests can
        // tell one-character writes from writes of a whole frame.
        std::int32_t Write(const void* Buf, std::int32_t Count) override {
            std::lock_guard<std::mutex> L(FLink.FMutex);
            Check_Present(L, "Write error");
            FLink.Accept(static_cast<const char*>(Buf), static_cast<std::size_t>(Count));
            return Count;
        }
        // Never blocks: it takes up to Count of the arrived bytes and returns 0 when none are
        // there.
        std::int32_t Read(void* Buf, std::int32_t Count) override {
            std::lock_guard<std::mutex> L(FLink.FMutex);
            Check_Present(L, "Read error");
            const auto N = std::min<std::size_t>(static_cast<std::size_t>(Count), FLink.FArrived.size());
            std::copy_n(FLink.FArrived.begin(), N, static_cast<char*>(Buf));
            FLink.FArrived.erase(FLink.FArrived.begin(),
                                 FLink.FArrived.begin() + static_cast<std::ptrdiff_t>(N));
            return static_cast<std::int32_t>(N);
        }
        // -1 marks a port that is closed or whose device has vanished.
        std::int32_t InQueCount() override {
            std::lock_guard<std::mutex> L(FLink.FMutex);
            if (!FOpen || FLink.Gone()) return -1;
            return static_cast<std::int32_t>(FLink.FArrived.size());
        }
        // Moves the clock only as far as the sooner of the time-out and the next pending arrival.
        // With the clock at 100 and a 10 ms wait, a chunk due at 105 leaves it at 105 and gives
        // true; one due at 130 leaves it at 110 and gives false.
        bool WaitForInput(std::int32_t Milliseconds) override {
            std::unique_lock<std::mutex> L(FLink.FMutex);
            if (!FOpen || FLink.Gone() || !FLink.FArrived.empty()) return !FLink.FArrived.empty();
            FLink.Wait_Hold(L);
            std::int64_t Until = FLink.FNow + Milliseconds;
            if (!FLink.FPending.empty()) Until = std::min(Until, FLink.FPending.front().At);
            FLink.Advance(Until);
            return !FLink.FArrived.empty();
        }

    private:
        template <class F> void With(F Fn) {
            std::lock_guard<std::mutex> L(FLink.FMutex);
            Fn();
        }
        // The lock argument is unused; it only shows that the caller must hold FMutex.
        void Check_Present(std::lock_guard<std::mutex>&, const char* What) {
            if (!FOpen || FLink.Gone()) throw ECommError(std::string(What) + " (Error: 5) ", 5);
        }
        TScriptedLink& FLink;
        bool FOpen = false;
    };

    // Never true while FVanishAfter is -1.
    bool Gone() const { return FVanishAfter >= 0 && static_cast<int>(FRequests.size()) >= FVanishAfter; }

    // Bytes after the last CR stay in FPartial across calls, so a request written one character at
    // a time is still seen whole. The responder runs with FMutex held, so it must not call a
    // method of this link that locks it, because std::mutex is not recursive.
    void Accept(const char* Bytes, std::size_t N) {
        FWriteSizes.push_back(N);
        for (std::size_t i = 0; i < N; ++i) {
            FPartial.push_back(Bytes[i]);
            if (Bytes[i] != '\r') continue;
            FRequests.push_back(FPartial);
            FRequestTimes.push_back(FNow);
            if (FResponder && !Gone()) {
                // In turn, a request is only taken once the converter is free, at FFree_At;
                // otherwise it is taken the moment it is sent.
                const std::int64_t Taken = FIn_Turn ? std::max(FNow, FFree_At) : FNow;
                for (auto& C : FResponder(FPartial)) {
                    const std::int64_t At = Taken + C.Delay_ms + FLatency;
                    // Keeps the latest arrival time scheduled so far, which is the time the next
                    // request taken in turn must wait for.
                    FFree_At = std::max(FFree_At, At);
                    Schedule(At, std::move(C.Bytes));
                }
            }
            FPartial.clear();
        }
    }

    // Inserting after entries with an equal time keeps chunks in the order they were given.
    // Advance(FNow) delivers chunks with zero delay and latency at once.
    void Schedule(std::int64_t At, std::string Bytes) {
        auto It = FPending.begin();
        while (It != FPending.end() && It->At <= At)
            ++It;
        FPending.insert(It, TArrival{At, std::move(Bytes)});
        Advance(FNow);
    }

    void Advance(std::int64_t To) {
        FNow = To;
        while (!FPending.empty() && FPending.front().At <= FNow) {
            FArrived.insert(FArrived.end(), FPending.front().Bytes.begin(), FPending.front().Bytes.end());
            FPending.pop_front();
        }
    }

    // FHeld is set only when a hold is in force, so Worker_Held stays false for a worker that
    // passes straight through.
    void Wait_Hold(std::unique_lock<std::mutex>& L) {
        FHeld = FHold;
        FCond.wait(L, [this] { return !FHold; });
        FHeld = false;
    }

    std::mutex FMutex;
    std::condition_variable FCond;
    TResponder FResponder;
    bool FFailOpen = false;
    bool FFailDtr = false;
    bool FPortOpen = false;
    // -1 means the device never vanishes.
    int FVanishAfter = -1;
    bool FIn_Turn = false;
    std::int64_t FLatency = 0;
    std::int64_t FFree_At = 0;
    bool FHold = false;
    bool FHeld = false;
    std::int64_t FNow = 0;
    std::string FPartial;
    std::vector<std::string> FRequests;
    std::vector<std::int64_t> FRequestTimes;
    std::vector<std::size_t> FWriteSizes;
    // Sorted by At, so Advance only ever looks at the front.
    std::deque<TArrival> FPending;
    // Bytes that have arrived and not yet been read, in the order they arrived.
    std::deque<char> FArrived;
    TPortSettings FSettings;
};
