#pragma once
// Tells its owner when a serial port appears or goes away (an adapter plugged in or pulled), so
// the port list can follow without polling. The owner watches Descriptor() for input (a
// QSocketNotifier in the window, poll() elsewhere) and then calls Take_Events(); nothing runs
// and nothing costs CPU between events. Create, read and destroy it on one thread.
//
// On Linux the events are udev's, after udev has made the device's node and links, when udev runs;
// on a system without udev they are the kernel's own. On Windows they are the system's device
// change messages, heard on a thread of the monitor's own; Descriptor() is then a socket, and one
// plugging may be told twice (as a port and as a device interface).

#include <memory>
#include <string>
#include <vector>

struct TPortEvent {
    enum class TKind { pkAdded, pkRemoved };
    TKind Kind;
    std::string Tty;    // "ttyUSB0"; on Windows "COM3", empty when the system did not name the port
    std::string Device; // "/dev/ttyUSB0"; on Windows "\\.\COM3", else the device interface's path
};

class TPortMonitor {
public:
    TPortMonitor();
    ~TPortMonitor();
    TPortMonitor(const TPortMonitor&) = delete;
    TPortMonitor& operator=(const TPortMonitor&) = delete;

    // Readable when events wait; -1 when the system gives none (the list then refreshes on demand).
    int Descriptor() const;
    // The events that wait, oldest first; returns at once, empty when there are none.
    std::vector<TPortEvent> Take_Events();

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};
