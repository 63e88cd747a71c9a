#include "dictionary/RemoteDbClient.h"

#include "dictionary/FrameCodec.h"
#include "support/Text.h"
#include "testsupport/RawTcpPeer.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::RawTcpPeer;

// Expected request bytes are written as UTF-8 literals and converted here, so each comparison is
// byte for byte against what the client sent.
std::string gbk(std::string_view utf8)
{
    return Utf8ToGbk(utf8);
}

// A stand-in for the dictionary service on 127.0.0.1: decodes each request and
// answers what the responder returns (nothing for nullopt). Cancel notices are
// recorded apart. Runs on its own thread until the client goes away.
class FakeService final {
public:
    using Responder = std::function<std::optional<std::string>(const std::string& request)>;

    explicit FakeService(Responder responder) : m_responder(std::move(responder)) {}
    ~FakeService() { stop(); }

    int port() const { return m_peer.port(); }

    // Call after the client connected.
    void start()
    {
        m_thread = std::thread([this] { serve(); });
    }
    void stop()
    {
        // serve checks the flag only between receives, each given 50 ms, so the join waits for the
        // current receive to end.
        m_stopping = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    std::vector<std::string> requests() const
    {
        // Copies under the lock because serve appends from its own thread.
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    int cancelNotices() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancelNotices;
    }

private:
    void serve()
    {
        if (!m_peer.accept()) {
            return;
        }
        FrameCodec codec;
        while (!m_stopping) {
            const std::string bytes = m_peer.receiveSome(50ms);
            // An empty read ends serving only when the client has closed; otherwise the loop polls
            // again.
            if (bytes.empty()) {
                if (m_peer.closedByClient()) {
                    return;
                }
                continue;
            }
            codec.feed(bytes);
            FramedMessage m;
            // One read can complete several frames, or none when a frame is split across reads;
            // the codec holds what it has been fed until a frame is whole.
            while (codec.next(m)) {
                // Cancel notices are only counted: they never reach the responder, so they do not
                // use up a scripted reply.
                if (FrameCodec::isCancelNotice(m)) {
                    std::lock_guard lock(m_mutex);
                    ++m_cancelNotices;
                    continue;
                }
                {
                    std::lock_guard lock(m_mutex);
                    m_requests.push_back(m.payload);
                }
                // Answering under the request's identifier lets the client match the reply to the
                // command waiting for it; nullopt sends nothing, which leaves that command to run
                // into its time-out.
                if (auto reply = m_responder(m.payload)) {
                    m_peer.send(FrameCodec::encode(m.identifier, *reply));
                }
            }
            // A framing error ends serving, so later requests get no reply.
            if (codec.failed()) {
                return;
            }
        }
    }

    Responder m_responder;
    RawTcpPeer m_peer;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
    int m_cancelNotices = 0;
};

// Replies taken in order from a list; nullopt means "do not answer".
class RemoteDbClientTest : public ::testing::Test {
protected:
    // Each request takes the next scripted reply, and an empty script answers nothing. The
    // time-out given here is the one each command waits for its reply.
    void connect(int timeoutMs = 5000)
    {
        service = std::make_unique<FakeService>([this](const std::string&) -> std::optional<std::string> {
            std::lock_guard lock(scriptMutex);
            if (script.empty()) {
                return std::nullopt;
            }
            auto next = script.front();
            script.pop_front();
            return next;
        });
        ASSERT_TRUE(client.Connect("127.0.0.1", service->port(), timeoutMs));
        service->start();
    }
    // Replaces the whole script, dropping any replies a previous call left unused.
    void answer(std::vector<std::optional<std::string>> replies)
    {
        std::lock_guard lock(scriptMutex);
        script.assign(replies.begin(), replies.end());
    }
    std::string lastRequest() const
    {
        const auto all = service->requests();
        return all.empty() ? "<none>" : all.back();
    }

    RemoteDbClient client;
    std::unique_ptr<FakeService> service;
    std::mutex scriptMutex;
    std::deque<std::optional<std::string>> script;
};

struct FlagCase {
    const char* name;
    std::function<bool(RemoteDbClient&)> call;
    std::string request; // as sent, GBK
};

TEST_F(RemoteDbClientTest, FlagCommandsRequestBytesAndReplyReading)
{
    connect();
    // Each case runs once per reply below, so the service sees six requests per case, and every
    // one must match the case's bytes.
    const std::vector<FlagCase> cases = {
        {"ExecuteBatch", [](RemoteDbClient& c) { return c.ExecuteBatch("delete from a;delete from b"); },
         gbk("多句执行") + "\r\ndelete from a;delete from b"},
        {"Execute without parameter", [](RemoteDbClient& c) { return c.Execute("update t set a=1"); },
         gbk("无执行") + "\r\nupdate t set a=1"},
        {"Execute with parameter",
         [](RemoteDbClient& c) { return c.Execute("insert into t values(?)", "\0\xFF\r\nraw"s); },
         gbk("有执行") + "\r\ninsert into t values(?)\r\n" + "\0\xFF\r\nraw"s},
        {"Requery", [](RemoteDbClient& c) { return c.Requery(7); }, gbk("重新查询") + "\r\n7"},
        {"IsBeforeFirst", [](RemoteDbClient& c) { return c.IsBeforeFirst(7); }, gbk("首记录前") + "\r\n7"},
        {"IsAfterLast", [](RemoteDbClient& c) { return c.IsAfterLast(-3); }, gbk("尾记录后") + "\r\n-3"},
    };
    // Only the exact one-byte reply "1" means success.
    const std::vector<std::pair<std::string, bool>> replies = {{"1", true},   {"0", false}, {"1\r\n", false},
                                                               {"11", false}, {"", false},  {"true", false}};
    for (const auto& c : cases) {
        for (const auto& [reply, expected] : replies) {
            answer({reply});
            // For example "1\r\n" gives false although it starts with "1", and "true" gives false
            // too.
            EXPECT_EQ(c.call(client), expected) << c.name << " reply '" << reply << "'";
            EXPECT_EQ(lastRequest(), c.request) << c.name;
        }
    }
}

TEST_F(RemoteDbClientTest, StatementsTravelAsGbkAndValuesComeBackAsUtf8)
{
    connect();
    answer({"3"});
    EXPECT_EQ(client.Query("SELECT * FROM 词汇表 WHERE 单词='苹果'"), 3);
    EXPECT_EQ(lastRequest(), gbk("查询") + "\r\n" + gbk("SELECT * FROM 词汇表 WHERE 单词='苹果'"));
    EXPECT_EQ(lastRequest().substr(0, 6), "\xB2\xE9\xD1\xAF\r\n"); // 查询 in GBK, byte for byte

    answer({gbk("苹果")});
    EXPECT_EQ(client.ReadField(3, 2), "苹果");
    // Single-field reads send the record set and field number each on its own line, with no CR LF
    // at the end.
    EXPECT_EQ(lastRequest(), gbk("读") + "\r\n3\r\n2");

    // Bytes are handed over unconverted.
    answer({"\xC6\xBB\x00\x01"s});
    EXPECT_EQ(client.ReadFieldBytes(3, 2), "\xC6\xBB\x00\x01"s);
    EXPECT_EQ(lastRequest(), gbk("读字节集") + "\r\n3\r\n2");

    std::vector<std::string> values;
    answer({gbk("435469\r\napple\r\n苹果\r\n英语\r\n通用\r\n中国大陆\r\n")});
    EXPECT_TRUE(client.ReadAll(3, {1, 2, 3, 4, 5, 6}, values));
    // List reads, unlike single-field reads, end every field number with CR LF, so a request for
    // six fields ends in "6\r\n".
    EXPECT_EQ(lastRequest(), gbk("读所有") + "\r\n3\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n");
    EXPECT_EQ(values, (std::vector<std::string>{"435469", "apple", "苹果", "英语", "通用", "中国大陆"}));
}

// Characters GBK lacks travel as their GB18030 bytes both ways instead of "?".
TEST_F(RemoteDbClientTest, TextOutsideGbkTravelsAsGb18030)
{
    const std::string meitnerium = "\x82\x35\x93\x34"; // 鿏
    const std::string cjkB = "\x95\x32\x82\x36";       // 𠀀
    connect();
    answer({"1"});
    EXPECT_TRUE(client.Execute("insert into 词汇表(单词,词义) values('𠀀','鿏 €')"));
    EXPECT_EQ(lastRequest(), gbk("无执行\r\ninsert into 词汇表(单词,词义) values('") + cjkB + "','" +
                                 meitnerium + " \x80')");

    // The second value mixes a four-byte sequence with a two-byte GBK character, so converting the
    // reply back has to handle both lengths in one field.
    answer({meitnerium + "\r\n" + cjkB + gbk("中\r\n")});
    std::vector<std::string> values;
    EXPECT_TRUE(client.ReadAll(3, {3, 2}, values));
    EXPECT_EQ(values, (std::vector<std::string>{"鿏", "𠀀中"}));
    answer({cjkB});
    EXPECT_EQ(client.ReadField(3, 2), "𠀀");
}

TEST_F(RemoteDbClientTest, QueryReadsTheReplyAsANumber)
{
    connect();
    // Text that is no number gives 0, the same as a real reply of "0".
    const std::vector<std::pair<std::string, int>> cases = {{"12", 12}, {"abc", 0}, {"0", 0}, {"-4", -4}};
    for (const auto& [reply, expected] : cases) {
        answer({reply});
        EXPECT_EQ(client.Query("SELECT 1"), expected) << reply;
    }
}

TEST_F(RemoteDbClientTest, FieldReadsTreatZeroAsNoValue)
{
    connect();
    answer({"0"});
    // Only the exact reply "0" stands for no value; "00" comes back as text.
    EXPECT_EQ(client.ReadField(1, 1), "");
    answer({"0"});
    EXPECT_EQ(client.ReadFieldBytes(1, 1), "");
    answer({"00"});
    EXPECT_EQ(client.ReadField(1, 1), "00");
}

TEST_F(RemoteDbClientTest, ListReadsSplitAtCrLf)
{
    connect();
    struct ListCase {
        std::string reply;
        std::vector<std::string> values;
    };
    const std::vector<ListCase> cases = {
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"single", {"single"}},
        {"\r\n", {""}},
        {"a\nb\r\n", {"a\nb"}}, // a lone LF is no separator
    };
    for (const auto& c : cases) {
        // The list starts non-empty to show that a reply replaces its contents rather than adding
        // to them.
        std::vector<std::string> values = {"old"};
        answer({c.reply});
        EXPECT_TRUE(client.ReadRecord(9, {2, 4}, values)) << c.reply;
        EXPECT_EQ(values, c.values) << c.reply;
        EXPECT_EQ(lastRequest(), gbk("读记录") + "\r\n9\r\n2\r\n4\r\n");
    }
    // "0": true, list unchanged.
    std::vector<std::string> values = {"kept"};
    answer({"0"});
    EXPECT_TRUE(client.ReadAll(9, {1}, values));
    EXPECT_EQ(values, std::vector<std::string>{"kept"});
}

TEST_F(RemoteDbClientTest, ListReadWithoutFieldsSendsNothing)
{
    connect();
    std::vector<std::string> values = {"kept"};
    // An empty field list returns false before anything is sent, which the request count below
    // confirms.
    EXPECT_FALSE(client.ReadAll(1, {}, values));
    EXPECT_FALSE(client.ReadRecord(1, {}, values));
    EXPECT_EQ(values, std::vector<std::string>{"kept"});
    answer({"1"});
    EXPECT_TRUE(client.Requery(1)); // the next request is the first the service sees
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(RemoteDbClientTest, FireAndForgetCommandsWaitForTheirReply)
{
    connect();
    const std::vector<std::pair<std::function<void(RemoteDbClient&)>, std::string>> cases = {
        {[](RemoteDbClient& c) { c.CloseRecordSet(5); }, gbk("关闭记录集") + "\r\n5"},
        {[](RemoteDbClient& c) { c.MoveFirst(5); }, gbk("到首记录") + "\r\n5"},
        {[](RemoteDbClient& c) { c.MoveLast(5); }, gbk("到尾记录") + "\r\n5"},
        {[](RemoteDbClient& c) { c.MovePrevious(5); }, gbk("到前一记录") + "\r\n5"},
        {[](RemoteDbClient& c) { c.MoveNext(5); }, gbk("到后一记录") + "\r\n5"},
    };
    // These commands return nothing, but each still sends exactly one request; the count after the
    // loop shows none was skipped or sent twice.
    for (const auto& [call, request] : cases) {
        answer({"1"});
        call(client);
        EXPECT_EQ(lastRequest(), request);
    }
    EXPECT_EQ(service->requests().size(), cases.size());
}

// Without a reply every command gives its neutral result, even right after a
// command that left a real reply behind: the reset to "0" is what guarantees it.
TEST_F(RemoteDbClientTest, NoReplyWithinTheTimeOutGivesNeutralResults)
{
    // 200 ms keeps the eight unanswered commands below short.
    connect(200);
    std::vector<std::string> values;
    answer({"x\r\n7\r\n1"});
    // This reply fills values with three entries, which the failing list read later must leave as
    // they are.
    ASSERT_TRUE(client.ReadAll(1, {1, 2, 3}, values));
    ASSERT_EQ(values.size(), 3u);

    answer({});
    // The empty script leaves every command below unanswered.
    EXPECT_FALSE(client.Execute("update t set a=1"));
    EXPECT_FALSE(client.ExecuteBatch("x"));
    EXPECT_EQ(client.Query("SELECT 1"), 0);
    EXPECT_EQ(client.ReadField(1, 2), "");
    EXPECT_EQ(client.ReadFieldBytes(1, 2), "");
    EXPECT_FALSE(client.IsAfterLast(1));
    EXPECT_FALSE(client.ReadAll(1, {1}, values));
    EXPECT_EQ(values.size(), 3u);
    client.MoveNext(1);
    // Running into time-outs does not drop the connection.
    EXPECT_TRUE(client.IsConnected());
    // One cancel notice per abandoned request.
    std::this_thread::sleep_for(100ms);
    // The eight calls above each abandon one request; the sleep gives serve time to read their
    // notices before counting.
    EXPECT_EQ(service->cancelNotices(), 8);
}

TEST_F(RemoteDbClientTest, ConnectTwiceFailsAndCloseAllowsReconnect)
{
    connect();
    // A second Connect while connected fails; after Close, commands give neutral results without a
    // peer.
    EXPECT_FALSE(client.Connect("127.0.0.1", service->port(), 5000));
    client.Close();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Query("SELECT 1"), 0);

    // A fresh service shows that Close leaves the client able to connect again.
    FakeService second([](const std::string&) { return std::optional<std::string>("5"); });
    ASSERT_TRUE(client.Connect("127.0.0.1", second.port(), 5000));
    second.start();
    EXPECT_EQ(client.Query("SELECT 1"), 5);
}

TEST(RemoteDbClientStateTest, NotConnectedGivesNeutralResultsAtOnce)
{
    RemoteDbClient client;
    std::vector<std::string> values = {"kept"};
    // All calls on a client that never connected must return within a second, so none of them
    // waits for a reply.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Execute("x"));
    EXPECT_EQ(client.Query("x"), 0);
    EXPECT_EQ(client.ReadField(1, 1), "");
    EXPECT_FALSE(client.ReadAll(1, {1}, values));
    EXPECT_EQ(values, std::vector<std::string>{"kept"});
    client.CloseRecordSet(1);
    client.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    int refusedPort = 0;
    {
        // The peer is destroyed before Connect, so nothing is expected to accept on its port.
        RawTcpPeer closed;
        refusedPort = closed.port();
    }
    EXPECT_FALSE(client.Connect("127.0.0.1", refusedPort, 5000));
}

// Two threads share one client; each must get the reply to its own command.
TEST(RemoteDbClientConcurrencyTest, CommandsFromTwoThreadsKeepTheirReplies)
{
    const std::string readWord = gbk("读") + "\r\n";
    // Replies are derived from each request, so a reply that reached the wrong thread gives a
    // different number or text.
    FakeService service([&](const std::string& request) -> std::optional<std::string> {
        if (request.rfind(readWord, 0) == 0) {
            return "value " + request.substr(readWord.size());
        }
        const auto newline = request.find("\r\n");
        // Skips the command word, CR LF and the seven bytes of "SELECT ", leaving the number.
        return request.substr(newline + 2 + 7); // "SELECT n" -> "n"
    });
    RemoteDbClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", service.port(), 5000));
    service.start();

    std::atomic<int> wrong{0};
    auto work = [&](int base) {
        // Bases 1000 and 5000 with 300 steps each keep the two threads' numbers apart: 1000..1299
        // and 5000..5299.
        for (int i = 0; i < 300; ++i) {
            const int n = base + i;
            if (client.Query("SELECT " + std::to_string(n)) != n) {
                ++wrong;
            }
            // The responder echoes everything after the command line, so the read of record n
            // expects "value n\r\n2".
            if (client.ReadField(n, 2) != "value " + std::to_string(n) + "\r\n2") {
                ++wrong;
            }
        }
    };
    std::thread a(work, 1000);
    std::thread b(work, 5000);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RemoteDbClientConcurrencyTest, HeldCommandsKeepOtherThreadsOut)
{
    FakeService service([](const std::string&) { return std::optional<std::string>("1"); });
    RemoteDbClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", service.port(), 5000));
    service.start();

    std::atomic<bool> otherDone{false};
    std::thread other;
    {
        // While this guard lives, commands from other threads wait, but the holder's own thread
        // still runs its commands. When the guard goes out of scope, the waiting Requery proceeds.
        auto unit = client.holdCommands();
        other = std::thread([&] {
            client.Requery(1);
            otherDone = true;
        });
        EXPECT_TRUE(client.Requery(2)); // the holder's own commands go ahead
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(otherDone.load());
        // Only the holder's request has reached the service while the other thread was blocked.
        EXPECT_EQ(service.requests(), std::vector<std::string>{gbk("重新查询") + "\r\n2"});
    }
    other.join();
    EXPECT_TRUE(otherDone.load());
}

TEST(RemoteDbClientConcurrencyTest, CloseEndsACommandWaitingForItsReply)
{
    FakeService service([](const std::string&) { return std::nullopt; });
    RemoteDbClient client;
    // The service never answers. Close from this thread must wake the waiting Query, which then
    // returns 0.
    ASSERT_TRUE(client.Connect("127.0.0.1", service.port(), RemoteDbClient::kDefaultRequestTimeoutMs));
    service.start();
    int result = -1;
    std::thread waiting([&] { result = client.Query("SELECT 1"); });
    std::this_thread::sleep_for(200ms);
    client.Close();
    waiting.join();
    EXPECT_EQ(result, 0);
}

TEST(RemoteDbClientTextTest, ReplyNumber)
{
    // A sign and a fraction are accepted, with the fraction cut off, and surrounding whitespace is
    // skipped. Trailing letters, exponents, a bare sign or dot, and values beyond int all give 0.
    const std::vector<std::pair<std::string, int>> cases = {
        {"12", 12},
        {"abc", 0},
        {"", 0},
        {"-3", -3},
        {"12.9", 12},
        {"-12.9", -12},
        {" 7\r\n", 7},
        {"12abc", 0},
        {"1e3", 0},
        {"99999999999", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"+8", 8},
        {".5", 0},
        {"-", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(RemoteDbClient::ReplyNumber(text), expected) << "'" << text << "'";
    }
}

TEST(RemoteDbClientTextTest, SplitReplyListStepsOverMultiByteCharacters)
{
    // 0xB5 0x0D is no GBK character (0x0D cannot trail), so the CR LF still splits.
    EXPECT_EQ(RemoteDbClient::SplitReplyList("\xB5\r\nx"), (std::vector<std::string>{"\xB5", "x"}));
    // The split walks whole characters, so a CR LF only separates where a character starts.
    EXPECT_EQ(RemoteDbClient::SplitReplyList(gbk("单词\r\n词义")),
              (std::vector<std::string>{gbk("单词"), gbk("词义")}));
    // four-byte GB18030 characters (𠀀 鿏) are stepped over whole
    EXPECT_EQ(RemoteDbClient::SplitReplyList("\x95\x32\x82\x36\r\n\r\n\x82\x35\x93\x34"),
              (std::vector<std::string>{"\x95\x32\x82\x36", "", "\x82\x35\x93\x34"}));
    // An empty reply splits into no values at all.
    EXPECT_TRUE(RemoteDbClient::SplitReplyList("").empty());
}

} // namespace
} // namespace lindora
