#pragma once
// Hands the serial port's line events to the interface thread. The calls wait in a queue behind a
// lock of our own, and only a wake-up goes through Qt's event queue: no memory of ours crosses
// between the threads behind Qt's own locks, which the thread sanitizer cannot see.

#include "comm_int.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class TUi_Dispatcher : public QObject {
    Q_OBJECT
public:
    explicit TUi_Dispatcher(QObject* Parent = nullptr);
    // Calls still waiting are dropped; a call posted later is dropped at once.
    ~TUi_Dispatcher() override;

    // For a port whose monitor may call it from any thread.
    TCommDispatcher Dispatcher();

private slots:
    void Run_Posted();

private:
    struct TQueue {
        std::mutex Lock;
        TUi_Dispatcher* Owner = nullptr;
        std::deque<std::function<void()>> Calls;
    };
    std::shared_ptr<TQueue> FQueue = std::make_shared<TQueue>();
};
