#include "ui_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

class TUi_Clock final : public TLinkClock {
public:
    void Sleep_ms(std::int32_t Milliseconds) override {
        const QDeadlineTimer End(Milliseconds, Qt::PreciseTimer);
        QTimer Wake;
        Wake.setSingleShot(true);
        Wake.setTimerType(Qt::PreciseTimer);
        // processEvents rather than a local event loop: inside QEventLoop::exec Qt lets timers
        // fire only while no other event waits, so a test's or the window's timers could starve.
        for (qint64 Left = End.remainingTime(); Left > 0; Left = End.remainingTime()) {
            Wake.start(static_cast<int>(Left));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    std::int64_t Now_ms() override { return System_Clock().Now_ms(); }
};

} // namespace

TLinkClock& Ui_Clock() {
    static TUi_Clock Clock;
    return Clock;
}
