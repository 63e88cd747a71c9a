/*
 * Clock::system returns one shared SystemClock that reads the system clock; FixedClock holds a
 * moment that set and advance change under its mutex.
 */
#include "core/Clock.h"

namespace lindora {

const Clock& Clock::system()
{
    // Built once, on the first call.
    static const SystemClock clock;
    return clock;
}

Clock::TimePoint SystemClock::now() const
{
    return std::chrono::system_clock::now();
}

Clock::TimePoint FixedClock::now() const
{
    std::lock_guard lock(m_mutex);
    return m_now;
}

void FixedClock::set(TimePoint when)
{
    std::lock_guard lock(m_mutex);
    m_now = when;
}

void FixedClock::advance(std::chrono::system_clock::duration by)
{
    std::lock_guard lock(m_mutex);
    m_now += by;
}

} // namespace lindora
