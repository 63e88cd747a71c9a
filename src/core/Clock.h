#pragma once

#include <chrono>
#include <mutex>

namespace lindora {

// The wall clock the program reads: the moment the online engines' signatures
// carry and the moment an export file is named after. Code that reads the time
// takes a Clock, so tests put a FixedClock in its place.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;

    // The system's clock, one for the whole process.
    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override;
};

// A clock standing at one moment until it is set or moved on; threads may read it
// while a test sets it.
class FixedClock final : public Clock {
public:
    explicit FixedClock(TimePoint when = TimePoint{}) : m_now(when) {}

    TimePoint now() const override;
    void set(TimePoint when);
    void advance(std::chrono::system_clock::duration by);

private:
    mutable std::mutex m_mutex;
    TimePoint m_now;
};

} // namespace lindora
