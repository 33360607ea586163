#include "ui_dispatcher.h"

#include <utility>

TUi_Dispatcher::TUi_Dispatcher(QObject* Parent) : QObject(Parent) {
    FQueue->Owner = this;
}

TUi_Dispatcher::~TUi_Dispatcher() {
    std::deque<std::function<void()>> Dropped;
    std::lock_guard<std::mutex> Guard(FQueue->Lock);
    FQueue->Owner = nullptr;
    // A call holds what its port's monitor shares, which holds this queue: let go of both.
    Dropped.swap(FQueue->Calls);
}

TCommDispatcher TUi_Dispatcher::Dispatcher() {
    return [Queue = FQueue](std::function<void()> Call) {
        std::lock_guard<std::mutex> Guard(Queue->Lock);
        if (!Queue->Owner) return;
        Queue->Calls.push_back(std::move(Call));
        // By name, so the wake-up is made inside Qt's library and holds nothing of ours.
        QMetaObject::invokeMethod(Queue->Owner, "Run_Posted", Qt::QueuedConnection);
    };
}

void TUi_Dispatcher::Run_Posted() {
    for (;;) {
        std::function<void()> Call;
        {
            std::lock_guard<std::mutex> Guard(FQueue->Lock);
            if (FQueue->Calls.empty()) return;
            Call = std::move(FQueue->Calls.front());
            FQueue->Calls.pop_front();
        }
        Call();
    }
}
