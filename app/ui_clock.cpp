#include "ui_clock.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {

class TUi_Clock final : public TLinkClock {
public:
    void Sleep_ms(std::int32_t Milliseconds) override {
        const QDeadlineTimer End(Milliseconds, Qt::PreciseTimer);
        QEventLoop Loop;
        QTimer::singleShot(Milliseconds, Qt::PreciseTimer, &Loop, &QEventLoop::quit);
        Loop.exec();
        // A loop started while the application quits returns at once; the pause still lasts.
        std::this_thread::sleep_for(std::chrono::milliseconds(End.remainingTime()));
    }
    std::int64_t Now_ms() override { return System_Clock().Now_ms(); }
};

} // namespace

TLinkClock& Ui_Clock() {
    static TUi_Clock Clock;
    return Clock;
}
