#include "support/ConsoleCommand.h"

#include "testsupport/SpecialFiles.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

using namespace lindora;
using namespace std::string_literals;

namespace {

TEST(RunConsoleCommand, CollectsOutput)
{
    const std::pair<std::string, std::string> cases[] = {
        {"true", ""},
        {":", ""},
        {"", ""},
        {"echo hello", "hello\n"},
        {"echo x; exit 3", "x\n"},                           // the exit status does not matter
        {"cat", ""},                                         // standard input is empty
        {"printf 'a\\000b\\377'", "a\0b\xFF"s},              // bytes as written
        {"printf '\\344\\270\\255\\346\\226\\207'", "中文"}, // UTF-8 stays UTF-8
        {"echo a; echo b >&2; echo c", "a\nb\nc\n"},         // one stream, in arrival order
        {"echo out; echo err 1>&2; echo out2; echo err2 1>&2", "out\nerr\nout2\nerr2\n"},
        {"sleep 0.2; echo late", "late\n"},
        {"exec >&-; exec 2>&-; sleep 0.2", ""}, // closes its output early, still waited for
    };
    for (const auto& [command, expected] : cases)
        EXPECT_EQ(RunConsoleCommand(command), expected) << command;
}

TEST(RunConsoleCommand, ErrorsOfTheShellAreCollected)
{
    const std::string out = RunConsoleCommand("/nonexistent/program-that-is-not-there");
    EXPECT_NE(out.find("not found"), std::string::npos) << out;
}

TEST(RunConsoleCommand, ManyAlternatingWritesKeepTheirOrder)
{
    const std::string out =
        RunConsoleCommand("i=0; while [ $i -lt 200 ]; do echo o$i; echo e$i >&2; i=$((i+1)); done");
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "o" + std::to_string(i) + "\ne" + std::to_string(i) + "\n";
    EXPECT_EQ(out, expected);
}

TEST(RunConsoleCommand, OutputLargerThanThePipeBufferIsDrained)
{
    // Far more than a pipe holds, written right before the command ends.
    const std::string out = RunConsoleCommand("head -c 3000000 /dev/zero | tr '\\0' x; echo; echo end >&2");
    ASSERT_EQ(out.size(), 3000000u + 5);
    EXPECT_EQ(out.substr(0, 3), "xxx");
    EXPECT_EQ(out.substr(out.size() - 5), "\nend\n");
}

TEST(RunConsoleCommand, DoesNotWaitForABackgroundChildHoldingThePipeAndEndsIt)
{
    // The background sleeper keeps the pipe open; the command itself ends at once,
    // and what it left running ends with it.
    const auto start = std::chrono::steady_clock::now();
    const std::string out = RunConsoleCommand("sleep 30 & echo $!");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_FALSE(out.empty());
    const pid_t sleeper = static_cast<pid_t>(std::stol(out));
    ASSERT_GT(sleeper, 1);
    EXPECT_TRUE(test::WaitUntilEnded(sleeper, std::chrono::seconds(1)));
}

TEST(RunConsoleCommand, CommandStartsWithDefaultSignalHandling)
{
    // A program that ignores SIGPIPE and blocks SIGTERM on the calling thread
    // must not pass that on to the command.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

    const std::string pipeOut = RunConsoleCommand("yes | head -n 1");
    const std::string termOut = RunConsoleCommand("kill -TERM $$; echo survived");

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);

    EXPECT_EQ(pipeOut, "y\n"); // no "Broken pipe" complaint from yes
    EXPECT_EQ(termOut, "");
}

TEST(RunConsoleCommand, AStopEndsTheCommandAndWhatItStarted)
{
    std::stop_source stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    // The background sleeper writes its pid; both sleepers would keep the call for 30 s.
    const std::string out = RunConsoleCommand("sleep 30 & echo $!; sleep 30; echo never", stop.get_token());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    stopper.join();
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.find("never"), std::string::npos);
    const pid_t sleeper = static_cast<pid_t>(std::stol(out));
    // Killed: gone, or a zombie until whoever inherited it reaps it.
    auto running = [sleeper] {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string pid, name, state;
        return static_cast<bool>(stat >> pid >> name >> state) && state != "Z";
    };
    for (int i = 0; i < 100 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running()) << "the background child outlived the stop";

    // A stop before the call still starts nothing that lingers, and returns at once.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(RunConsoleCommand("sleep 30", stopped.get_token()), "");
    // Without a stop the stoppable form runs to the end.
    std::stop_source unused;
    EXPECT_EQ(RunConsoleCommand("echo a; echo b >&2", unused.get_token()), "a\nb\n");
}

TEST(RunConsoleCommand, RunsFromSeveralThreadsAtOnce)
{
    std::vector<std::string> results(6);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&results, t] {
            results[t] = RunConsoleCommand("sleep 0.1; echo " + std::to_string(t) + " >&2");
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(results[t], std::to_string(t) + "\n");
}

} // namespace
