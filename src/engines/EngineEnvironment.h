#pragma once

#include "core/Clock.h"

#include <chrono>
#include <mutex>
#include <random>
#include <stop_token>
#include <string>

namespace lindora {

// The random draws of the online job: which engine translates a paragraph, the
// interface label of a result line, the Baidu salt. Tests script them.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniform integer from low to high, both included.
    virtual int uniform(int low, int high) = 0;
    // A uniform real number in [0, 1).
    virtual double unit() = 0;
};

// A Mersenne Twister seeded from the system's entropy source. Thread-safe: a
// stopped job may still be drawing while the next one starts.
class SystemRandom final : public RandomSource {
public:
    SystemRandom();
    int uniform(int low, int high) override;
    double unit() override;

private:
    std::mutex m_mutex;
    std::mt19937 m_engine;
};

// The time the engines' signatures carry (the wall clock), and the pause before
// each request. Tests freeze the one and skip the other.
class EngineClock : public Clock {
public:
    // Waits for the given time; returns early, and false, when a stop is requested.
    virtual bool delay(std::chrono::milliseconds amount, std::stop_token stop) = 0;
};

// Real pauses, and the time of the given clock (the system's by default).
class SystemEngineClock final : public EngineClock {
public:
    explicit SystemEngineClock(const Clock& time = Clock::system()) : m_time(time) {}
    TimePoint now() const override;
    bool delay(std::chrono::milliseconds amount, std::stop_token stop) override;

private:
    const Clock& m_time;
};

// The pause before each engine request: amount in the given unit (0
// milliseconds, 1 seconds, 2 minutes, 3 hours; other units count as
// milliseconds). The job's thread waits; the window stays responsive because
// it runs elsewhere. False when the wait ended by a stop.
bool WaitUnlessStopped(EngineClock& clock, int amount, int unit, std::stop_token stop);

} // namespace lindora
