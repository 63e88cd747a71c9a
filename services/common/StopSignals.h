#pragma once

#include <functional>
#include <signal.h>
#include <thread>

namespace lindora::service {

// SIGINT and SIGTERM taken by one thread with sigwait, so stopping a service
// happens on an ordinary thread rather than inside a signal handler. Construct it
// before any other thread exists: the mask it sets is inherited by every thread
// started later. It also ignores SIGPIPE (a client that goes away mid-reply).
class StopSignals final {
public:
    StopSignals();
    ~StopSignals(); // finish() when still waiting
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Calls onStop(signal number) on a thread of its own when a stop signal comes.
    void waitInBackground(std::function<void(int signalNumber)> onStop);
    // Ends the wait (raising SIGTERM when none came, which onStop then sees) and
    // joins the thread. For after the service ended by itself or by onStop.
    void finish();

private:
    sigset_t m_signals;
    std::thread m_waiter;
};

} // namespace lindora::service
