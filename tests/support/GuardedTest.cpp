/*
 * guarded(body, recovery) runs the body, catches any exception it throws, runs the recovery in
 * that case, and returns whether a fault happened. openGuardedBlocks reports how many blocks are
 * open on the calling thread. The count drops before the recovery runs, so an exception thrown
 * from a recovery goes to the enclosing block, or to the caller when no block is left.
 */
#include "support/Guarded.h"

#include <future>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace lindora;

namespace {

TEST(Guarded, NormalBodySkipsRecovery)
{
    std::vector<std::string> trace;
    const bool faulted = guarded(
        [&] {
            trace.push_back("body");
            // Inside the body one block is open; after guarded returns, the count is back to zero.
            EXPECT_EQ(openGuardedBlocks(), 1);
        },
        [&] { trace.push_back("recovery"); });
    EXPECT_FALSE(faulted);
    EXPECT_EQ(trace, std::vector<std::string>{"body"});
    EXPECT_EQ(openGuardedBlocks(), 0);
}

TEST(Guarded, AnyExceptionRunsRecovery)
{
    // The throws cover std exception types, an int, a string literal, a local struct and a failing
    // std::string::at, so every kind of exception must be caught.
    const std::function<void()> faults[] = {
        [] { throw std::runtime_error("std"); },
        [] { throw std::out_of_range("range"); },
        [] { throw 42; },
        [] { throw "text"; },
        [] {
            struct Custom {};
            throw Custom{};
        },
        [] { (void)std::string().at(5); }, // a checked operation that fails
    };
    for (const auto& fault : faults) {
        std::vector<std::string> trace;
        const bool faulted = guarded(
            [&] {
                trace.push_back("before");
                fault();
                trace.push_back("after");
            },
            [&] { trace.push_back("recovery"); });
        EXPECT_TRUE(faulted);
        // "after" is missing because the body stops at the throw, and the recovery runs right
        // after it.
        EXPECT_EQ(trace, (std::vector<std::string>{"before", "recovery"}));
        EXPECT_EQ(openGuardedBlocks(), 0);
    }
}

TEST(Guarded, InnerFaultIsHandledByTheInnerBlockOnly)
{
    std::vector<std::string> trace;
    const bool outerFaulted = guarded(
        [&] {
            trace.push_back("outer body");
            const bool innerFaulted = guarded(
                [&] {
                    EXPECT_EQ(openGuardedBlocks(), 2);
                    throw std::runtime_error("inner");
                },
                [&] {
                    trace.push_back("inner recovery");
                    // Only the outer block is still counted here, so a throw from this recovery
                    // would reach the outer block, as the next test shows.
                    EXPECT_EQ(openGuardedBlocks(), 1);
                });
            EXPECT_TRUE(innerFaulted);
            trace.push_back("outer continues");
        },
        [&] { trace.push_back("outer recovery"); });
    // The inner block absorbed the fault, so the outer body went on and its recovery never ran.
    EXPECT_FALSE(outerFaulted);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer body", "inner recovery", "outer continues"}));
    EXPECT_EQ(openGuardedBlocks(), 0);
}

TEST(Guarded, FaultInRecoveryGoesToTheEnclosingBlock)
{
    std::vector<std::string> trace;
    guarded(
        [&] {
            guarded([] { throw 1; },
                    [&] {
                        trace.push_back("inner recovery");
                        throw 2;
                    });
            trace.push_back("not reached");
        },
        [&] { trace.push_back("outer recovery"); });
    // The inner recovery's throw 2 skipped the rest of the outer body and ran the outer recovery.
    EXPECT_EQ(trace, (std::vector<std::string>{"inner recovery", "outer recovery"}));
    EXPECT_EQ(openGuardedBlocks(), 0);

    // Outside every block, an exception from recovery reaches the caller.
    EXPECT_THROW(guarded([] { throw 1; }, [] { throw std::logic_error("recovery"); }), std::logic_error);
    EXPECT_EQ(openGuardedBlocks(), 0);
}

TEST(Guarded, EmptyPartsAreAllowed)
{
    // An empty body is treated as doing nothing rather than as a failed call, since no fault is
    // reported.
    EXPECT_FALSE(guarded({}, {}));
    EXPECT_TRUE(guarded([] { throw 1; }, {})); // an empty recovery swallows the fault
}

TEST(Guarded, WorksOnWorkerThreadsWithTheirOwnBlocks)
{
    // The two promises order the threads. The worker announces it is inside two blocks; the main
    // thread checks that it sees only its own single block, then lets the worker go on. This shows
    // the count is kept per thread.
    std::promise<void> workerInside;
    std::promise<void> mainChecked;
    std::shared_future<void> mainCheckedFuture = mainChecked.get_future().share();
    std::vector<std::string> trace;
    std::thread worker([&] {
        const bool faulted = guarded(
            [&] {
                guarded(
                    [&] {
                        workerInside.set_value();
                        mainCheckedFuture.wait();
                        EXPECT_EQ(openGuardedBlocks(), 2);
                        throw std::runtime_error("worker");
                    },
                    [&] { trace.push_back("worker inner recovery"); });
                // Thrown after the inner block recovered, so it is handled by the worker's outer
                // recovery.
                throw std::runtime_error("again");
            },
            [&] { trace.push_back("worker outer recovery"); });
        EXPECT_TRUE(faulted);
        EXPECT_EQ(openGuardedBlocks(), 0);
    });
    guarded(
        [&] {
            workerInside.get_future().wait();
            // The worker's open blocks are not this thread's.
            EXPECT_EQ(openGuardedBlocks(), 1);
            mainChecked.set_value();
        },
        [] { FAIL() << "no fault on the main thread"; });
    worker.join();
    EXPECT_EQ(trace, (std::vector<std::string>{"worker inner recovery", "worker outer recovery"}));
    EXPECT_EQ(openGuardedBlocks(), 0);
}

TEST(Guarded, ManyThreadsFaultAtOnce)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the counts need no locking.
    std::vector<int> recovered(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&recovered, t] {
            for (int i = 0; i < 1000; ++i)
                guarded(
                    [i] {
                        // Even values of i throw, so each thread recovers 500 times out of 1000.
                        if (i % 2 == 0)
                            throw i;
                    },
                    [&recovered, t] { ++recovered[t]; });
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(recovered, std::vector<int>(8, 500));
}

} // namespace
