#include "ui_dispatcher.h"

#include <utility>

TUi_Dispatcher::TUi_Dispatcher(QObject* Parent) : QObject(Parent) {}

TCommDispatcher TUi_Dispatcher::Dispatcher() {
    return [this, Queue = FQueue](std::function<void()> Call) {
        {
            std::lock_guard<std::mutex> Guard(Queue->Lock);
            Queue->Calls.push_back(std::move(Call));
        }
        // By name, so the wake-up is made inside Qt's library and holds nothing of ours.
        QMetaObject::invokeMethod(this, "Run_Posted", Qt::QueuedConnection);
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
