/*
 * Runs posted tasks on one thread in posting order: post appends to the queue under the mutex and
 * wakes the thread, run takes one task at a time and calls it outside the lock, and stop marks the
 * worker stopped, clears the queue and joins.
 */
#include "dictionary/SerialWorker.h"

namespace lindora {

SerialWorker::SerialWorker() : m_thread([this](std::stop_token stop) { run(stop); }) {}

SerialWorker::~SerialWorker()
{
    stop();
}

bool SerialWorker::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return false;
        }
        m_tasks.push_back(std::move(task));
    }
    m_changed.notify_one();
    return true;
}

void SerialWorker::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_tasks.clear();
    }
    m_thread.request_stop();
    // A task that calls stop runs on the worker thread itself, and joining there would wait on
    // itself, so in that case the stop is only requested.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

void SerialWorker::run(std::stop_token stop)
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            // With a stop requested the wait returns the predicate's value, and stop clears the
            // queue before requesting, so this returns false and the thread ends.
            if (!m_changed.wait(lock, stop, [this] { return !m_tasks.empty(); })) {
                return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task(stop);
    }
}

} // namespace lindora
