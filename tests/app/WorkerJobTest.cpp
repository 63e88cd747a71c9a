/*
 * Exercises WorkerJob, which runs one body at a time on a separate thread and hands it a stop
 * token. The tests drive start, requestStop, wait and isRunning together. A body runs off the
 * calling thread until it returns, and requestStop reaches it through the token without blocking.
 * A new start retires a stopped run that is still busy instead of waiting for it, and it stops a
 * run that nobody stopped. The destructor stops and joins every run, and an exception that escapes
 * a body ends only that run.
 */
#include "app/WorkerJob.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace lindora {
namespace {

using namespace std::chrono_literals;

// Blocks until the stop token is set (like a request that aborts on it).
void waitForStop(std::stop_token token)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate is never true and nothing else notifies this local condition variable, so the
    // wait returns only once the token's stop is requested, through the stop_token overload of
    // condition_variable_any::wait.
    cv.wait(lock, token, [] { return false; });
}

TEST(WorkerJob, RunsTheBodyOnAnotherThreadUntilItReturns)
{
    WorkerJob job;
    std::promise<void> release;
    // The body waits on the shared future from the worker thread while the test thread sets the
    // promise, which holds the run open for the isRunning check.
    std::shared_future<void> released = release.get_future().share();
    std::thread::id bodyThread;
    job.start([&](std::stop_token) {
        bodyThread = std::this_thread::get_id();
        released.wait();
    });
    // Checked while the body still blocks on released, so the run cannot have ended yet.
    EXPECT_TRUE(job.isRunning());
    release.set_value();
    job.wait();
    EXPECT_FALSE(job.isRunning());
    // The recorded id is read only after wait() has joined the body's thread.
    EXPECT_NE(bodyThread, std::this_thread::get_id());
}

TEST(WorkerJob, StopReachesTheBodyWithoutBlocking)
{
    WorkerJob job;
    std::atomic<bool> sawStop{false};
    job.start([&](std::stop_token token) {
        waitForStop(token);
        sawStop = true;
    });
    // requestStop must return while the body still waits; only the following wait() blocks until
    // the body has set sawStop.
    job.requestStop();
    job.wait();
    EXPECT_TRUE(sawStop);
    EXPECT_FALSE(job.isRunning());
}

// A stopped run that is still busy (its request not yet aborted) must not hold
// up the next start: it is retired and joined later.
TEST(WorkerJob, StartDoesNotWaitForAStoppedRunStillEnding)
{
    std::promise<void> releaseFirst;
    std::shared_future<void> firstReleased = releaseFirst.get_future().share();
    std::atomic<bool> firstEnded{false};
    std::promise<void> secondRan;
    {
        WorkerJob job;
        job.start([&](std::stop_token) {
            firstReleased.wait(); // ignores the stop for a while
            firstEnded = true;
        });
        job.requestStop();
        // Must return and run the second body while the first still blocks on firstReleased, so
        // the wait below gets ready well inside 10 s.
        job.start([&](std::stop_token) { secondRan.set_value(); });
        EXPECT_EQ(secondRan.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(firstEnded);
        job.wait();
        EXPECT_FALSE(job.isRunning());
        // Released only after the second run ended, so the retired first run is still alive at the
        // closing brace and only the destructor's join can make firstEnded true.
        releaseFirst.set_value();
    } // the destructor joins the retired run
    EXPECT_TRUE(firstEnded);
}

TEST(WorkerJob, StartingAgainStopsARunNobodyStopped)
{
    WorkerJob job;
    std::atomic<bool> firstStopped{false};
    job.start([&](std::stop_token token) {
        waitForStop(token);
        firstStopped = true;
    });
    // No requestStop precedes this start: the start itself has to signal the first run's token, or
    // its waitForStop would never return.
    job.start([](std::stop_token) {});
    job.wait();
    // wait() covers only the current run, and the retired first run ends on its own thread, so the
    // flag is polled for up to 10 s.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!firstStopped && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(firstStopped);
}

TEST(WorkerJob, DestructorStopsAndJoinsEveryRun)
{
    std::atomic<int> ended{0};
    {
        WorkerJob job;
        // Each of the three runs is stopped and then replaced by the next start, which leaves it
        // retired but possibly unjoined.
        for (int i = 0; i < 3; ++i) {
            job.start([&](std::stop_token token) {
                waitForStop(token);
                ++ended;
            });
            job.requestStop();
        }
        // This fourth run is never stopped, so the destructor has to stop it as well as join it,
        // or the count would stay below 4.
        job.start([&](std::stop_token token) {
            waitForStop(token);
            ++ended;
        });
    }
    EXPECT_EQ(ended.load(), 4);
}

TEST(WorkerJob, EscapingExceptionEndsOnlyTheRun)
{
    WorkerJob job;
    // The exception must not take down the process; wait() returns, and a later start on the same
    // job still runs.
    job.start([](std::stop_token) { throw std::runtime_error("unexpected"); });
    job.wait();
    EXPECT_FALSE(job.isRunning());
    std::atomic<bool> ran{false};
    job.start([&](std::stop_token) { ran = true; });
    job.wait();
    EXPECT_TRUE(ran);
}

TEST(WorkerJob, IdleJobIsHarmless)
{
    WorkerJob job;
    EXPECT_FALSE(job.isRunning());
    // With no run started, requestStop and wait() must both return at once.
    job.requestStop();
    job.wait();
}

} // namespace
} // namespace lindora
