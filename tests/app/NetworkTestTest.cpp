// The network test and its details: the two outcomes, the echo on 127.0.0.1 and
// the details command. Nothing here sends anything beyond 127.0.0.0/8.
#include "app/NetworkTest.h"

#include "testsupport/RawTcpPeer.h"
#include "testsupport/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lindora {
namespace {

using namespace std::chrono_literals;

// An echo whose answer the test decides; it records the addresses asked.
class ScriptedEcho final : public IcmpEcho {
public:
    explicit ScriptedEcho(bool answer) : m_answer(answer) {}
    // Records the address and limit of each call before giving the fixed answer; the stop token is
    // ignored.
    bool echo(const std::string& address, std::chrono::milliseconds limit, std::stop_token) override
    {
        asked.push_back(address);
        limits.push_back(limit);
        return m_answer;
    }
    std::vector<std::string> asked;
    std::vector<std::chrono::milliseconds> limits;

private:
    bool m_answer;
};

// Each case fixes the echo's answer and points each service at an open or a closed local port. The
// outcome's three flags follow the echo, the translation port and the dictionary port. The last
// case shows that a silent echo does not stop the ports from being tried.
TEST(NetworkTest, AfterTheEchoBothServicePortsAreAsked)
{
    // The third listener is stopped at once, so its port is a real number on which nobody listens.
    test::RawTcpPeer translation, dictionary, closed;
    closed.stopListening();
    struct Case {
        bool echo;
        int translationPort;
        int dictionaryPort;
        NetworkTestOutcome expected;
    };
    const Case cases[] = {
        {true, translation.port(), dictionary.port(), {true, true, true}},
        {true, closed.port(), dictionary.port(), {true, false, true}},
        {true, translation.port(), closed.port(), {true, true, false}},
        {false, closed.port(), closed.port(), {false, false, false}},
        // a network that drops echoes, with both services answering
        {false, translation.port(), dictionary.port(), {false, true, true}},
    };
    for (const Case& c : cases) {
        ScriptedEcho echo(c.echo);
        const NetworkTestOutcome outcome =
            RunNetworkTest(echo, "127.0.0.1", ServicePorts{c.translationPort, c.dictionaryPort}, {});
        EXPECT_EQ(outcome, c.expected) << c.translationPort << " " << c.dictionaryPort << " " << c.echo;
        EXPECT_EQ(echo.asked, std::vector<std::string>{"127.0.0.1"});
        // No limit is passed in; 3000 ms is what the run hands the echo in every case.
        EXPECT_EQ(echo.limits.at(0), 3000ms);
    }

    // Anything but a dotted address fails without asking the echo or a port.
    ScriptedEcho untouched(true);
    // Default ports are passed, since no port step should be reached; the result is the all-false
    // outcome.
    EXPECT_EQ(RunNetworkTest(untouched, "192.168.1.", {}, {}), NetworkTestOutcome{});
    EXPECT_EQ(RunNetworkTest(untouched, "example.org", {}, {}), NetworkTestOutcome{});
    EXPECT_TRUE(untouched.asked.empty());
}

// Both services answering gives the usable line whatever the echo said. A failed echo with one
// service answering still names the silent one. Only the all-false outcome gives the checklist.
TEST(NetworkTest, UsableOnlyWhenBothServicesAnswerElseTheSilentOnesAreNamed)
{
    const std::string ok = "与服务器网络通畅，可正常使用";
    const std::string checklist =
        "网络不通，请按以下步骤检查网络\r\n1、检查本机网络是否可用，网线是否处于联通状态\r\n"
        "2、点击显示详情按钮，查看本机与服务器联通状态，如无返回结果，或返回时间较长，请检查服务器网络连接\r"
        "\n"
        "3、如果以上方法无法解决，可尝试重启服务器\r\n4、如仍无法解决，请联系客服";
    const ServicePorts ports{10033, 10005};
    const NetworkTestOutcome all{true, true, true};
    const std::string noTranslation =
        "与服务器网络通畅，但翻译服务器（端口 10033）没有应答，请检查服务器上的服务是否已启动";
    const std::string noDictionary =
        "与服务器网络通畅，但词库服务（端口 10005）没有应答，请检查服务器上的服务是否已启动";
    const std::string neither = "与服务器网络通畅，但翻译服务器（端口 10033）和词库服务（端口 "
                                "10005）没有应答，请检查服务器上的服务是否已启动";
    struct Case {
        std::string details;
        NetworkTestOutcome outcome;
        std::string expected;
    };
    // An answer is appended below earlier details after a CRLF, which is not doubled when the
    // details already end in one. It is appended even when it repeats the last line. The checklist
    // instead replaces whatever was there.
    const Case cases[] = {
        {"", all, ok},
        {"earlier", all, "earlier\r\n" + ok},
        {"earlier\r\n", all, "earlier\r\n" + ok},
        {ok, all, ok + "\r\n" + ok},
        {"", {false, true, true}, ok},
        {"earlier", {true, false, true}, "earlier\r\n" + noTranslation},
        {"", {true, true, false}, noDictionary},
        {"", {true, false, false}, neither},
        {"", {false, false, true}, noTranslation},
        {"earlier\r\nlines", {}, checklist},
        {"", {}, checklist},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DetailsAfterNetworkTest(c.details, c.outcome, ports), c.expected) << c.details;
    }
    // The ports named are those configured.
    EXPECT_NE(DetailsAfterNetworkTest("", {true, false, true}, {18080, 10005}).find("端口 18080"),
              std::string::npos);
}

// The combined echo and the ping program must both reach loopback, so the host needs a runnable
// ping; the socket path is checked only where the system lets it be opened.
TEST(NetworkTest, TheSystemEchoReachesLoopback)
{
    SystemIcmpEcho echo;
    EXPECT_TRUE(echo.echo("127.0.0.1", 3000ms, {}));
    // The ping program on its own, whether or not the socket is allowed here.
    EXPECT_TRUE(SystemIcmpEcho::echoThroughPingProgram("127.0.0.1", 3000ms, {}));
    // Set by the socket path to say whether it could open its socket; when it could not, its
    // result says nothing about loopback.
    bool socketAvailable = false;
    const bool throughSocket = SystemIcmpEcho::echoThroughSocket("127.0.0.1", 3000ms, {}, socketAvailable);
    if (socketAvailable) {
        EXPECT_TRUE(throughSocket);
    }
    // Text that is not an address never reaches either way.
    EXPECT_FALSE(echo.echo("-c 100 127.0.0.1", 3000ms, {}));
    EXPECT_FALSE(SystemIcmpEcho::echoThroughPingProgram("-f", 3000ms, {}));
}

// Puts a stand-in ping program first on PATH for the life of the object.
class FakePing final {
public:
    // The script appends its arguments as one line to the args file before running the given body.
    // Putting its folder first on PATH makes a lookup of ping by name find it.
    explicit FakePing(const std::string& script)
    {
        const std::string path = m_dir.write("bin/ping", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " +
                                                             m_dir.file("args") + "\n" + script);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (m_dir.file("bin") + ":" + m_oldPath).c_str(), 1);
    }
    ~FakePing() { setenv("PATH", m_oldPath.c_str(), 1); }
    std::string args() const { return m_dir.read("args"); }

private:
    test::TempDir m_dir;
    std::string m_oldPath;
};

TEST(NetworkTest, ThePingProgramAnswersByItsExitCodeAndIsEndedWhenItHangs)
{
    {
        FakePing ping("exit 0");
        // The 3000 ms limit appears as 3 seconds for both -W and -w in the recorded arguments.
        EXPECT_TRUE(SystemIcmpEcho::echoThroughPingProgram("127.0.0.1", 3000ms, {}));
        // One echo, a bounded wait, and the address as the last argument on its own.
        EXPECT_EQ(ping.args(), "-n -q -c 1 -W 3 -w 3 127.0.0.1\n");
    }
    {
        FakePing ping("exit 1");
        EXPECT_FALSE(SystemIcmpEcho::echoThroughPingProgram("127.0.0.1", 3000ms, {}));
    }
    {
        FakePing ping("exec sleep 30");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(SystemIcmpEcho::echoThroughPingProgram("127.0.0.1", 500ms, {}));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s); // the limit and its margin, not 30 s

        // A stop requested from another thread after 200 ms must end the wait well inside the 3000
        // ms limit; the 2 s bound tells the two apart.
        std::stop_source stop;
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(200ms);
            stop.request_stop();
        });
        const auto stopped = std::chrono::steady_clock::now();
        EXPECT_FALSE(SystemIcmpEcho::echoThroughPingProgram("127.0.0.1", 3000ms, stop.get_token()));
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
        stopper.join();
    }
    // No ping program at all.
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(SystemIcmpEcho::echoThroughPingProgram("127.0.0.1", 3000ms, {}));
    // EXPECT_FALSE does not leave the test on failure, so this restore always runs.
    setenv("PATH", oldPath.c_str(), 1);
}

TEST(NetworkDetails, PingFourTimesTheDottedAddressAndNothingElse)
{
    // Four echoes to a dotted IPv4 address; shell syntax, a name or a trailing option gives an
    // empty command.
    EXPECT_EQ(DetailsCommand("127.0.0.1"), "ping -c 4 127.0.0.1");
    for (const char* text : {"", "127.0.0.1; reboot", "$(reboot)", "127.0.0.", "localhost", "1.2.3.4 -f"})
        EXPECT_EQ(DetailsCommand(text), "") << text;

    std::vector<std::string> ran;
    const CommandRunner runner = [&ran](const std::string& command, std::stop_token) {
        ran.push_back(command);
        return std::string("PING 127.0.0.1\nbad \xFF byte\n");
    };
    // The runner's output holds a byte that is not valid UTF-8; it comes back replaced, so the
    // text handed on is valid UTF-8.
    EXPECT_EQ(RunNetworkDetails("127.0.0.1", runner, {}), "PING 127.0.0.1\nbad \xEF\xBF\xBD byte\n");
    EXPECT_EQ(RunNetworkDetails("127.0.0.1 && reboot", runner, {}), "");
    EXPECT_EQ(ran, std::vector<std::string>{"ping -c 4 127.0.0.1"});
    EXPECT_EQ(std::string(kDetailsHeader), "\r\n网络测试中。。。详细结果将在下方显示：\r\n");
}

TEST(NetworkDetails, TheRealCommandAgainstLoopbackEndsWithItsSummary)
{
    // An empty runner makes the real ping run, so this needs loopback echo on the host; the
    // summary wording checked is that of the usual Linux ping.
    const std::string out = RunNetworkDetails("127.0.0.1", {}, {});
    EXPECT_NE(out.find("127.0.0.1"), std::string::npos) << out;
    EXPECT_NE(out.find("4 packets transmitted, 4 received"), std::string::npos) << out;
}

} // namespace
} // namespace lindora
