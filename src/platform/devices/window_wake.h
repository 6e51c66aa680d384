#pragma once
// Ends the window's sleep in the host's event queue when a signal comes. A signal handler may
// only write to a pipe; a thread of the window's own waits on that pipe and turns each byte into
// an event in the queue, which ends the sleep.
#include <string>
#include <thread>

namespace kleckso {

struct SignalWake {
    std::thread thread;

    ~SignalWake() { Close(); }
    bool Open(std::string& reason);
    void Close();
};

} // namespace kleckso
