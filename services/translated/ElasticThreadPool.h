#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace lindora::translated {

// The threads that do the server's work: `base` threads are kept; more are
// started while every thread is busy, up to `limit`, and end again after
// kIdleSeconds without work. Past the limit, jobs wait in line.
class ElasticThreadPool final {
public:
    static constexpr int kIdleSeconds = 30;

    ElasticThreadPool(std::size_t base, std::size_t limit);
    ~ElasticThreadPool();
    ElasticThreadPool(const ElasticThreadPool&) = delete;
    ElasticThreadPool& operator=(const ElasticThreadPool&) = delete;

    // False (and the job is dropped) once shutdown() has begun.
    bool enqueue(std::function<void()> fn);
    // Runs every job already queued, then ends the threads.
    void shutdown();

    std::size_t threadCount() const;

private:
    void startThread(); // with m_mutex held
    void work(std::list<std::thread>::iterator self);
    void joinFinished(); // with m_mutex held

    const std::size_t m_base;
    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::list<std::thread> m_threads;
    std::list<std::thread> m_finished;
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};

} // namespace lindora::translated
