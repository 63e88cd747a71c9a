/*
 * Runs queued jobs on threads held in a list that grows with demand and shrinks after idle waits.
 * Each worker keeps an iterator to its own node and, when it leaves, moves that node into
 * m_finished under m_mutex. No thread can join itself, so enqueue and shutdown join the finished
 * ones. m_idle counts the threads waiting for work.
 */
#include "ElasticThreadPool.h"

#include <chrono>

namespace lindora::translated {

ElasticThreadPool::ElasticThreadPool(std::size_t base, std::size_t limit)
    : m_base(base > 0 ? base : 1), m_limit(limit > m_base ? limit : m_base)
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_base; ++i) {
        startThread();
    }
}

ElasticThreadPool::~ElasticThreadPool()
{
    shutdown();
}

bool ElasticThreadPool::enqueue(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    if (m_shutdown) {
        return false;
    }
    m_jobs.push_back(std::move(fn));
    joinFinished();
    // every job already waiting takes one of the idle threads
    if (m_idle < m_jobs.size() && m_threads.size() < m_limit) {
        // With 2 idle threads and 3 queued jobs, a third thread starts unless m_threads already
        // holds m_limit threads.
        startThread();
    }
    m_wake.notify_one();
    return true;
}

void ElasticThreadPool::shutdown()
{
    std::list<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_shutdown = true;
        m_wake.notify_all();
    }
    // the workers finish the jobs already queued: each holds a request that is
    // still to be answered
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            threads.splice(threads.end(), m_finished);
            if (m_threads.empty()) {
                break;
            }
        }
        // Joined outside the lock because a leaving worker needs m_mutex to move itself into
        // m_finished.
        for (std::thread& t : threads) {
            t.join();
        }
        threads.clear();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

std::size_t ElasticThreadPool::threadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void ElasticThreadPool::startThread()
{
    // The node exists before the thread, so the lambda's iterator is valid. The caller holds
    // m_mutex, which keeps work() off the list until the assignment below is done.
    m_threads.emplace_back();
    const auto self = std::prev(m_threads.end());
    *self = std::thread([this, self] { work(self); });
}

void ElasticThreadPool::joinFinished()
{
    for (std::thread& t : m_finished) {
        t.join();
    }
    m_finished.clear();
}

void ElasticThreadPool::work(std::list<std::thread>::iterator self)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        const bool woken = m_wake.wait_for(lock, std::chrono::seconds(kIdleSeconds),
                                           [this] { return m_shutdown || !m_jobs.empty(); });
        --m_idle;
        if (!m_jobs.empty()) {
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        // Queued jobs drain before this check. woken is false only on a timeout with nothing
        // queued and no shutdown, and that ends only threads beyond m_base.
        if (m_shutdown || (!woken && m_threads.size() > m_base)) {
            break;
        }
    }
    // joined by the next enqueue or by shutdown
    m_finished.splice(m_finished.end(), m_threads, self);
}

} // namespace lindora::translated
