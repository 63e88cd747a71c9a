// The one child-process runner: its own process group, ended on a stop, on its
// time limit, when it leaves helpers behind, and at program exit.
#include "support/ProcessRunner.h"

#include "testsupport/SpecialFiles.h"
#include "testsupport/TempDir.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ProgramRun Shell(const std::string& command, std::chrono::milliseconds limit = 0ms)
{
    ProgramRun run;
    run.argv = {"/bin/sh", "-c", command};
    run.timeLimit = limit;
    return run;
}

TEST(ProcessRunner, PassesArgumentsLiterallyAndReportsMissingProgram)
{
    ProgramRun echo;
    echo.argv = {"/bin/echo", "$HOME;", "`id`"};
    const ProcessOutcome outcome = RunProgram(echo);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "$HOME; `id`\n");

    ProgramRun missing;
    missing.argv = {"/nonexistent/program"};
    const ProcessOutcome failed = RunProgram(missing);
    EXPECT_FALSE(failed.started);
    EXPECT_EQ(failed.startError, "文件不存在");
}

TEST(ProcessRunner, KeepsTheStreamsApartOrMergedAndCapsThem)
{
    const ProcessOutcome apart = RunProgram(Shell("echo out; echo err >&2; exit 3"));
    EXPECT_EQ(apart.output, "out\n");
    EXPECT_EQ(apart.errorOutput, "err\n");
    EXPECT_EQ(apart.exitCode, 3);

    ProgramRun merged = Shell("echo a; echo b >&2; echo c");
    merged.mergeErrorOutput = true;
    EXPECT_EQ(RunProgram(merged).output, "a\nb\nc\n");

    // Output beyond the cap is read and dropped: the child never blocks on a full pipe.
    ProgramRun chatty = Shell("head -c 3000000 /dev/zero");
    chatty.maxOutputBytes = 1000;
    const ProcessOutcome capped = RunProgram(chatty);
    EXPECT_EQ(capped.exitCode, 0);
    EXPECT_EQ(capped.output.size(), 1000u);
}

TEST(ProcessRunner, TheChildGetsNoDescriptorOfOurs)
{
    test::TempDir dir;
    // A descriptor without close-on-exec, as a library might leave one.
    const int leaky = ::open(dir.write("open.txt", "x").c_str(), O_RDONLY);
    ASSERT_GE(leaky, 3);
    const ProcessOutcome outcome = RunProgram(Shell("ls /proc/self/fd"));
    ::close(leaky);
    // 0, 1, 2, and the one ls opens to list them.
    EXPECT_EQ(outcome.output, "0\n1\n2\n3\n");
}

// Each way a child ends early ends the whole group in time, with no process left.
TEST(ProcessRunner, StopTimeLimitAndLeftHelpersEndTheWholeGroup)
{
    test::TempDir dir;
    const std::string sleeper = test::WriteSleepingProgram(dir.path().string(), "sleeper");
    const std::string pidFile = sleeper + ".pid";

    // A stop, within a second, of a child and the helper it started.
    std::stop_source stop;
    std::jthread stopper([&] {
        if (test::WaitForPidFile(pidFile) != 0)
            stop.request_stop();
    });
    auto started = Clock::now();
    ProcessOutcome outcome = RunProgram(Shell("'" + sleeper + "' & wait"), stop.get_token());
    stopper.join();
    const pid_t helper = test::WaitForPidFile(pidFile);
    ASSERT_NE(helper, 0);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_TRUE(test::WaitUntilEnded(helper, 1s)) << "the helper outlived the stop";
    EXPECT_LT(Clock::now() - started, 10s);

    // The time limit.
    std::filesystem::remove(pidFile);
    started = Clock::now();
    outcome = RunProgram(Shell("'" + sleeper + "' & wait", 300ms));
    EXPECT_TRUE(outcome.timedOut);
    EXPECT_LT(Clock::now() - started, 5s);
    if (const pid_t timedOut = test::WaitForPidFile(pidFile, 1s)) {
        EXPECT_TRUE(test::WaitUntilEnded(timedOut, 1s));
    }

    // A child that ends at once but leaves a helper holding its pipe.
    std::filesystem::remove(pidFile);
    started = Clock::now();
    outcome = RunProgram(Shell("'" + sleeper + "' & echo started"));
    EXPECT_LT(Clock::now() - started, 5s);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "started\n");
    if (const pid_t left = test::WaitForPidFile(pidFile, 1s)) {
        EXPECT_TRUE(test::WaitUntilEnded(left, 1s)) << "a helper outlived its child";
    }

    // A stop requested before the start starts nothing.
    std::stop_source early;
    early.request_stop();
    EXPECT_TRUE(RunProgram(Shell("echo never"), early.get_token()).stopped);
}

// At program exit every running child ends, and none starts any more. The
// program's exit is played in a child process of the test (a death test).
TEST(ProcessRunnerDeathTest, ProgramExitEndsEveryChild)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    test::TempDir dir;
    const std::string sleeper = test::WriteSleepingProgram(dir.path().string(), "sleeper");
    EXPECT_EXIT(
        {
            ProcessOutcome outcome;
            std::thread job([&] { outcome = RunProgram(Shell("exec '" + sleeper + "'")); });
            const pid_t child = test::WaitForPidFile(sleeper + ".pid");
            EndChildProcesses();
            job.join();
            ProcessOutcome late = RunProgram(Shell("echo late"));
            const bool ok = child != 0 && outcome.stopped && test::WaitUntilEnded(child, 1s) &&
                            !late.started && late.stopped;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ProcessRunner, DetachedProgramsRunOnTheirOwn)
{
    test::TempDir dir;
    // The argument's bytes arrive exactly, whatever they are.
    const std::string name = dir.file("caf\xE9 file");
    ASSERT_TRUE(StartDetachedProgram({"/bin/sh", "-c", "echo done > \"$0\"", name}));
    for (int i = 0; i < 200 && !std::filesystem::exists(name); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(std::filesystem::exists(name));
    std::string why;
    EXPECT_FALSE(StartDetachedProgram({"no-such-program-anywhere"}, &why));
    EXPECT_NE(why.find("找不到程序"), std::string::npos) << why;
}

} // namespace
} // namespace lindora
