#include "wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool wait_for(const std::function<bool()>& Condition, qint64 Longest_Ms) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Condition()) {
        if (Clock.elapsed() > Longest_Ms) return false;
        QCoreApplication::processEvents();
        // A pause between two looks, so that waiting takes no whole processor from the worker.
        QThread::msleep(10);
    }
    return true;
}
