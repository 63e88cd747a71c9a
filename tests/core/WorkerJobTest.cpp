/*
 * Tests WorkerJob, which runs a body on another thread and passes it a std::stop_token. The tests
 * call start, requestStop, wait and isRunning from the test thread, and use promises, shared
 * futures and atomics to hold a body open or to see that it ended. They check that a stop reaches
 * a blocked body, and that a new start stops or retires an earlier run without waiting for it.
 * They also check that the destructor ends every run, that an escaping exception ends only its
 * run, and that an idle job accepts requestStop and wait.
 */
#include "core/WorkerJob.h"

#include "testsupport/RecordingSink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace lindora {
namespace {

using namespace std::chrono_literals;

// Blocks until the stop token is set (like a request that aborts on it).
void waitForStop(std::stop_token token)
{
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock lock(mutex);
    // The predicate never turns true, so this wait overload returns only once stop is requested,
    // and at once if it already was. The local mutex and condition variable only provide something
    // to block on, since nothing notifies them.
    cv.wait(lock, token, [] { return false; });
}

TEST(WorkerJob, RunsTheBodyOnAnotherThreadUntilItReturns)
{
    WorkerJob job;
    std::promise<void> release;
    // A shared future lets the body wait for the release while the promise stays with the test, so
    // the body cannot finish before isRunning is checked.
    std::shared_future<void> released = release.get_future().share();
    std::thread::id bodyThread;
    job.start([&](std::stop_token) {
        bodyThread = std::this_thread::get_id();
        released.wait();
    });
    // The body is still parked on released here, so the job must report running.
    EXPECT_TRUE(job.isRunning());
    release.set_value();
    job.wait();
    // After wait the job no longer reports running, and the id the body recorded must differ from
    // the test thread's.
    EXPECT_FALSE(job.isRunning());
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
    // requestStop has to return while the body is still blocked; sawStop then shows that the stop
    // is what let the body go.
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
        job.start([&](std::stop_token) { secondRan.set_value(); });
        // The second body must run within 10s even though the first is still parked on
        // firstReleased; firstEnded staying false shows the first run was not joined before the
        // second began.
        EXPECT_EQ(secondRan.get_future().wait_for(10s), std::future_status::ready);
        EXPECT_FALSE(firstEnded);
        // This wait returns while the first body is still blocked, so it covers only the current
        // run; releasing the first afterwards leaves its join to the destructor.
        job.wait();
        EXPECT_FALSE(job.isRunning());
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
    // Nobody calls requestStop before this start, so the first body can end only if start itself
    // stops it.
    job.start([](std::stop_token) {});
    job.wait();
    // The first run may end after wait returns, because wait covers only the current run, so
    // firstStopped is polled in 1ms steps for up to 10s.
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
        for (int i = 0; i < 3; ++i) {
            job.start([&](std::stop_token token) {
                waitForStop(token);
                ++ended;
            });
            job.requestStop();
        }
        job.start([&](std::stop_token token) {
            waitForStop(token);
            ++ended;
        });
    }
    // Each body counts only after its stop arrives, so 4 means the destructor stopped the fourth,
    // never-stopped run and joined all four.
    EXPECT_EQ(ended.load(), 4);
}

TEST(WorkerJob, EscapingExceptionEndsOnlyTheRun)
{
    WorkerJob job;
    // The test passes only if the process survives the throw, the job then reports idle, and a
    // later start still runs its body.
    job.start([](std::stop_token) { throw std::runtime_error("unexpected"); });
    job.wait();
    EXPECT_FALSE(job.isRunning());
    std::atomic<bool> ran{false};
    job.start([&](std::stop_token) { ran = true; });
    job.wait();
    EXPECT_TRUE(ran);
}

// The convention: the body reports through its page's sink and re-enables the
// buttons as its last step.
TEST(WorkerJob, BodyReportsThroughItsSink)
{
    test::RecordingSink sink;
    // The sink is scripted to answer the next message with Cancel, so showMessage returns Cancel
    // instead of the Ok that answer starts with.
    sink.answerNextMessages({MessageAnswer::Cancel});
    MessageAnswer answer = MessageAnswer::Ok;
    WorkerJob job;
    job.start([&](std::stop_token) {
        sink.setProgress(0);
        sink.appendText("第一段\r\n");
        answer = sink.showMessage({"继续吗？", "", MessageButtons::OkCancel});
        sink.appendText("second");
        sink.setProgress(100);
        sink.jobFinished();
    });
    // The body's end is observed through the sink's jobFinished signal before job.wait checks the
    // thread.
    ASSERT_TRUE(sink.waitForFinished(10s));
    job.wait();
    EXPECT_EQ(answer, MessageAnswer::Cancel);
    EXPECT_EQ(sink.text(), "第一段\r\nsecond");
    EXPECT_EQ(sink.appends().size(), 2u);
    EXPECT_EQ(sink.progress(), (std::vector<int>{0, 100}));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "继续吗？");
    // With the script used up, showMessage answers Ok, and waitForFinished with 2 as its second
    // argument returns false within 10ms, since the body called jobFinished once.
    EXPECT_EQ(sink.showMessage({"again", "", MessageButtons::Ok}), MessageAnswer::Ok);
    EXPECT_FALSE(sink.waitForFinished(10ms, 2));
}

TEST(WorkerJob, IdleJobIsHarmless)
{
    WorkerJob job;
    EXPECT_FALSE(job.isRunning());
    // No run was ever started, so requestStop and wait must both return without blocking.
    job.requestStop();
    job.wait();
}

} // namespace
} // namespace lindora
