// Windows gives this monitor no events: the port list refreshes when asked.

#include "port_monitor.h"

struct TPortMonitor::TImpl {};

TPortMonitor::TPortMonitor() : F(std::make_unique<TImpl>()) {}

TPortMonitor::~TPortMonitor() = default;

int TPortMonitor::Descriptor() const {
    return -1;
}

std::vector<TPortEvent> TPortMonitor::Take_Events() {
    return {};
}
