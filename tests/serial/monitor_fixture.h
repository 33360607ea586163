#pragma once
// What the monitor tests share: a dispatcher that the test thread runs, a recorder of the nine
// events, and a count of the monitor threads alive.

#include "comm_int.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The test thread plays the interface thread: posted calls wait until the test runs them.
class TCall_Queue {
public:
    TCommDispatcher Dispatcher() {
        return [this](std::function<void()> Call) {
            std::lock_guard<std::mutex> Lock(FLock);
            FCalls.push_back(std::move(Call));
            FPosted.notify_all();
        };
    }
    // True once a call is waiting; waits up to 10 s.
    bool Wait_Posted() {
        std::unique_lock<std::mutex> Lock(FLock);
        return FPosted.wait_for(Lock, std::chrono::seconds(10), [&] { return !FCalls.empty(); });
    }
    // Runs the calls posted so far, here.
    void Run_Posted() {
        std::deque<std::function<void()>> Calls;
        {
            std::lock_guard<std::mutex> Lock(FLock);
            Calls.swap(FCalls);
        }
        for (auto& Call : Calls)
            Call();
    }
    // Waits for a call and runs it, with whatever was posted with it.
    bool Run_Next() {
        if (!Wait_Posted()) return false;
        Run_Posted();
        return true;
    }

private:
    std::mutex FLock;
    std::condition_variable FPosted;
    std::deque<std::function<void()>> FCalls;
};

// What the nine events and the device's going were called with, in order.
class TRecorder {
public:
    void Attach(TCustomComm& Comm) {
        Comm.SetOnBreak([this](TCustomComm*) { Add("Break"); });
        Comm.SetOnCts([this](TCustomComm*) { Add("Cts"); });
        Comm.SetOnDsr([this](TCustomComm*) { Add("Dsr"); });
        Comm.SetOnError(
            [this](TCustomComm*, std::int32_t Errors) { Add("Error " + std::to_string(Errors)); });
        Comm.SetOnRing([this](TCustomComm*) { Add("Ring"); });
        Comm.SetOnRlsd([this](TCustomComm*) { Add("Rlsd"); });
        Comm.SetOnRxChar(
            [this](TCustomComm*, std::int32_t Count) { Add("RxChar " + std::to_string(Count)); });
        Comm.SetOnRxFlag([this](TCustomComm*) { Add("RxFlag"); });
        Comm.SetOnTxEmpty([this](TCustomComm*) { Add("TxEmpty"); });
        // The port is still open: its owner closes it.
        Comm.SetOnGone([this](TCustomComm* Sender) { Add(Sender->Enabled() ? "Gone" : "Gone, closed"); });
    }
    void Add(const std::string& Call) {
        std::lock_guard<std::mutex> Lock(FLock);
        FCalls.push_back(Call);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> Lock(FLock);
        return FCalls;
    }

private:
    std::mutex FLock;
    std::vector<std::string> FCalls;
};

// Threads of port monitors in this process.
inline int monitors_running() {
    int Count = 0;
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string Name;
        std::getline(std::ifstream(Task.path() / "comm"), Name);
        if (Name == Monitor_Thread_Name) ++Count;
    }
    return Count;
}
