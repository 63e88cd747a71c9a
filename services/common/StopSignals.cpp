/*
 * Blocks SIGINT and SIGTERM on the constructing thread, so the waiter thread takes them through
 * sigwait. finish joins that thread, waking it with a self-sent SIGTERM first.
 */
#include "StopSignals.h"

#include <pthread.h>
#include <unistd.h>

namespace lindora::service {

StopSignals::StopSignals()
{
    sigemptyset(&m_signals);
    sigaddset(&m_signals, SIGINT);
    sigaddset(&m_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &m_signals, nullptr);
    // SIGPIPE's default action would otherwise end the process.
    signal(SIGPIPE, SIG_IGN);
}

StopSignals::~StopSignals()
{
    finish();
}

void StopSignals::waitInBackground(std::function<void(int signalNumber)> onStop)
{
    m_waiter = std::thread([this, onStop = std::move(onStop)] {
        int signalNumber = 0;
        sigwait(&m_signals, &signalNumber);
        onStop(signalNumber);
    });
}

void StopSignals::finish()
{
    if (m_waiter.joinable()) {
        // wakes the waiting thread when the service ended on its own
        kill(getpid(), SIGTERM);
        m_waiter.join();
    }
}

} // namespace lindora::service
