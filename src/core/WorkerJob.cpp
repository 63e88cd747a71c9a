#include "core/WorkerJob.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

namespace lindora {

struct WorkerJob::Run {
    // Shared with the thread, so a detached run (see joinOrDetach) can still
    // report its end after the Run is gone.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
    std::jthread thread;
};

namespace {

// A run's thread must not join itself (a body that destroys or waits for its own
// job); it is detached instead and ends on its own.
void joinOrDetach(std::jthread& thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

} // namespace

WorkerJob::~WorkerJob()
{
    if (m_current)
        m_current->thread.request_stop();
    for (auto& run : m_retired)
        run->thread.request_stop();
    if (m_current)
        joinOrDetach(m_current->thread);
    for (auto& run : m_retired)
        joinOrDetach(run->thread);
}

void WorkerJob::start(Body body)
{
    reapFinished();
    if (m_current) {
        // Normally the run has ended or was stopped (the start buttons are
        // disabled while a run goes); either way it must not outlive its
        // successor's start unstopped.
        m_current->thread.request_stop();
        if (m_current->running->load(std::memory_order_acquire))
            m_retired.push_back(std::move(m_current));
        else
            joinOrDetach(m_current->thread);
        m_current.reset();
    }
    if (!body)
        return;

    auto run = std::make_shared<Run>();
    run->thread = std::jthread([running = run->running, body = std::move(body)](std::stop_token token) {
        try {
            body(token);
        } catch (const std::exception&) {
            // Jobs report their own failures through their sink; an exception that
            // still escapes must not end the program. Its text is not printed:
            // it may carry request data.
            std::fputs("lindora: a background job ended with an unexpected error\n", stderr);
        } catch (...) {
            std::fputs("lindora: a background job ended with an unexpected error\n", stderr);
        }
        running->store(false, std::memory_order_release);
    });
    m_current = std::move(run);
}

void WorkerJob::requestStop()
{
    if (m_current)
        m_current->thread.request_stop();
}

bool WorkerJob::isRunning() const
{
    return m_current && m_current->running->load(std::memory_order_acquire);
}

void WorkerJob::wait()
{
    if (m_current)
        joinOrDetach(m_current->thread);
    reapFinished();
}

void WorkerJob::reapFinished()
{
    std::erase_if(m_retired, [](const std::shared_ptr<Run>& run) {
        if (run->running->load(std::memory_order_acquire))
            return false;
        joinOrDetach(run->thread);
        return true;
    });
}

} // namespace lindora
