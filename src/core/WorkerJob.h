#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace lindora {

// One kind of background job of a page (the text job, the batch job, ...).
// The body runs on a thread of its own with a stop token. A stop ("终 止") is a
// cancellation: it returns at once, the body's in-flight request aborts on the
// token, and the page's sink drops whatever the stopped run still reports.
//
// The page disables its start buttons before start() and the body re-enables
// them through JobSink::jobFinished() as its last step (the stop handler
// re-enables them itself).
//
// A WorkerJob object belongs to one thread (the UI thread): start, requestStop,
// wait and the destructor are not meant to be called concurrently.
//
// Joining a run from the UI thread (wait(), the destructor) is safe only because
// nothing a run waits for needs the UI thread once the run is stopped: the page's
// sink answers showMessage() with Cancel at once for a stopped run (and wakes a
// run already waiting for an answer when the stop comes), and HTTP exchanges abort
// on the stop token. A body that blocks on anything else must watch the token too.
class WorkerJob final {
public:
    using Body = std::function<void(std::stop_token)>;

    WorkerJob() = default;
    // Requests a stop of every run still going and waits for them.
    ~WorkerJob();
    WorkerJob(const WorkerJob&) = delete;
    WorkerJob& operator=(const WorkerJob&) = delete;

    // Starts a new run. A stopped run that has not ended yet is left to finish on
    // its own (it is joined later), so a new start never waits for it.
    void start(Body body);
    // Requests the current run to stop; never blocks.
    void requestStop();
    // True while the current run's body has not returned.
    bool isRunning() const;
    // Waits until the current run has ended (tests, shutdown).
    void wait();

private:
    struct Run;
    // Joins the retired runs that have already ended.
    void reapFinished();

    std::shared_ptr<Run> m_current;
    std::vector<std::shared_ptr<Run>> m_retired;
};

} // namespace lindora
