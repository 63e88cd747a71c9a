/*
 * Provides the real random source and clock used by engine jobs, along with a helper that turns an
 * amount and a unit code into a delay that a stop token can cut short.
 */
#include "engines/EngineEnvironment.h"

#include <condition_variable>

namespace lindora {

// The engine is seeded once from random_device, and the mutex serializes draws because several
// jobs can share one source.
SystemRandom::SystemRandom() : m_engine(std::random_device{}()) {}

int SystemRandom::uniform(int low, int high)
{
    std::lock_guard lock(m_mutex);
    return std::uniform_int_distribution<int>(low, high)(m_engine);
}

double SystemRandom::unit()
{
    std::lock_guard lock(m_mutex);
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_engine);
}

Clock::TimePoint SystemEngineClock::now() const
{
    return m_time.now();
}

bool SystemEngineClock::delay(std::chrono::milliseconds amount, std::stop_token stop)
{
    // Nothing ever notifies this local condition variable and the predicate is always false, so
    // only the timeout or the stop token can end the wait.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // True only when the stop ended the wait.
    return !woken.wait_for(lock, stop, amount, [] { return false; }) && !stop.stop_requested();
}

bool WaitUnlessStopped(EngineClock& clock, int amount, int unit, std::stop_token stop)
{
    // Unit codes: 0 or any other value means milliseconds, 1 seconds, 2 minutes, 3 hours. For
    // example, 2 with unit 2 gives 120000 ms. Multiplying in long long avoids int overflow, since
    // 1000 hours is 3.6e9 ms.
    long long factor = 1;
    switch (unit) {
    case 1:
        factor = 1000;
        break;
    case 2:
        factor = 60'000;
        break;
    case 3:
        factor = 3'600'000;
        break;
    default:
        break;
    }
    return clock.delay(std::chrono::milliseconds(static_cast<long long>(amount) * factor), stop);
}

} // namespace lindora
