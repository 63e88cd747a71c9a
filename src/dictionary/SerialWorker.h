#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace lindora {

// One background thread that runs posted tasks one after the other, in the order
// they were posted. The dictionary page puts every exchange with the service here:
// the window never waits on the network, and a task (a query with its read and
// close, an add followed by its reload) never overlaps another.
//
// post() may be called from any thread. stop() (and the destructor) drops the
// tasks still queued, asks the running one to stop through its token and waits
// for it; posts after a stop are ignored.
class SerialWorker final {
public:
    using Task = std::function<void(std::stop_token)>;

    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // False when the worker has been stopped (the task is dropped).
    bool post(Task task);
    void stop();

private:
    void run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<Task> m_tasks; // guarded by m_mutex
    bool m_stopped = false;   // guarded by m_mutex
    std::jthread m_thread;    // last: starts once the members above exist
};

} // namespace lindora
