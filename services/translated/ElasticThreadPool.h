#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <httplib.h>
#include <list>
#include <mutex>
#include <thread>

namespace lindora::translated {

// The server's task queue: a connection gets a thread of its own at once, so a
// peer that sends half a request and waits holds only its own thread, never the
// threads that other clients' requests need. `base` threads are kept; more are
// started while every thread is busy, up to `limit`, and end again after
// kIdleSeconds without work. Only past the limit do connections wait in line.
class ElasticThreadPool final : public httplib::TaskQueue {
public:
    static constexpr int kIdleSeconds = 30;

    ElasticThreadPool(std::size_t base, std::size_t limit);
    ~ElasticThreadPool() override;
    ElasticThreadPool(const ElasticThreadPool&) = delete;
    ElasticThreadPool& operator=(const ElasticThreadPool&) = delete;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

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
