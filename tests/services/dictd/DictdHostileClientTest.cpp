// lindora-dictd against clients that try to take it down: single SQL calls that would
// run for seconds, clients that leave or a service that is stopped in the middle of one,
// one address that fills its connections with rows, and peers that send or read a
// message a drop at a time. The program runs on 127.0.0.1 and a free port; a second
// loopback address (127.0.0.2) stands for another client machine.
#include "DictdProcessSupport.h"
#include "dictionary/DictionaryStatements.h"
#include "dictionary/FrameCodec.h"
#include "dictionary/RemoteDbClient.h"
#include "testsupport/FrameBytes.h"
#include "testsupport/Sanitizers.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace lindora {
namespace {

using test::DictdProcess;
using test::Gbk;
using test::RawDictdConnection;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One megabyte of "a", and a LIKE pattern of the longest length the service takes that
// fails only at its last character: the built-in matcher needs a billion steps for it.
const std::string kMega = "replace(hex(zeroblob(500000)),'0','a')";
const std::string kLongPattern = "'%'||replace(hex(zeroblob(499)),'0','a')||'b'";
// Three such calls in one expression: no virtual machine instruction between them.
const std::string kSlowLike = "(SELECT s LIKE p OR s LIKE p||'' OR s LIKE ''||p FROM (SELECT " + kMega +
                              " AS s, " + kLongPattern + " AS p))";

class DictdHostileClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string rows;
        for (int n = 1; n <= 20; ++n) {
            rows += "INSERT INTO 词汇表(单词,词义,语种,类别,地域) VALUES('term" + std::to_string(n) +
                    "','义','英语','通用','中国大陆');";
        }
        m_database = m_dir.file("terms.sqlite");
        ASSERT_EQ(test::WriteTermsDatabase(m_database, rows), "");
    }

    void start(std::vector<std::string> options)
    {
        m_service =
            std::make_unique<DictdProcess>(m_database, m_dir.file("dictd.log"), 0, std::move(options));
        ASSERT_GT(m_service->port(), 0) << m_service->log();
    }

    test::TempDir m_dir;
    std::string m_database;
    std::unique_ptr<DictdProcess> m_service;
};

// Each statement holds one call that SQLite's progress handler cannot interrupt; each is
// answered "0" within the statement limit plus 100 ms (the write lock of the batch goes
// with it), or answered at once where the call was made linear.
TEST_F(DictdHostileClientTest, SingleCallsEndAtTheStatementLimit)
{
    constexpr int kLimitMs = 500;
    start({"--statement-timeout", std::to_string(kLimitMs)});
    const struct {
        const char* name;
        const char* word;
        std::string statement;
        const char* logged; // reason in the log; nullptr: answered
    } cases[] = {
        {"printf width bomb", "查询", "SELECT printf('%.*c', 2147483647, 'x')", "string or blob too big"},
        {"printf zero-padded width", "查询", "SELECT printf('%02000000000d', 1)", "string or blob too big"},
        {"three long LIKE calls", "查询", "SELECT " + kSlowLike, "ended by the time limit"},
        {"write that holds the lock through them", "无执行",
         "UPDATE 词汇表 SET 词义='hijacked' WHERE " + kSlowLike, "ended by the time limit"},
        {"batch that holds the lock through GLOB", "多句执行",
         "insert into 词汇表(单词) values('batch row'); UPDATE 词汇表 SET 词义='hijacked' WHERE " + kMega +
             " GLOB '*'||replace(hex(zeroblob(499)),'0','a')||'b'",
         "ended by the time limit"},
        {"trim with a long set", "查询",
         "SELECT trim(" + kMega + ", replace(hex(zeroblob(500)),'0','b')||'a')", "ended by the time limit"},
        {"instr over a megabyte", "查询",
         "SELECT instr(" + kMega + ", replace(hex(zeroblob(100000)),'0','a')||'b')", nullptr},
        {"replace over a megabyte", "查询",
         "SELECT length(replace(" + kMega + ", replace(hex(zeroblob(100000)),'0','a')||'b', ''))", nullptr},
    };
    RawDictdConnection hostile(m_service->port());
    auto bystander = std::make_unique<RemoteDbClient>();
    ASSERT_TRUE(bystander->Connect("127.0.0.1", m_service->port(), 10000));
    int identifier = 11;
    std::map<std::string, std::size_t> reasons;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        const std::string reply =
            hostile.request("00" + std::to_string(identifier++),
                            Gbk(std::string(c.word) + "\r\n" + c.statement), std::chrono::seconds(20));
        const double ms = msSince(start);
        std::printf("  %-40s answered %s in %.0f ms\n", c.name, reply.c_str(), ms);
        EXPECT_LT(ms, kLimitMs + 100);
        if (c.logged) {
            EXPECT_EQ(reply, "0");
            EXPECT_TRUE(m_service->waitForLog(std::string("answered 0: ") + c.logged, ++reasons[c.logged]))
                << m_service->log();
        } else {
            EXPECT_NE(reply, "0");
            EXPECT_NE(reply, "<none>");
        }
        // the bystander's write never waits behind a statement past its limit
        EXPECT_TRUE(bystander->Execute("update 词汇表 set 地域='台湾' where 编号=1"));
    }
    const int rs = bystander->Query("SELECT count(*) FROM 词汇表 WHERE 词义='hijacked' OR 单词='batch row'");
    EXPECT_EQ(bystander->ReadField(rs, 1), "");
}

// A client that goes away in the middle of a long call ends it: the service notices
// within its stop check, not when the call would have returned.
TEST_F(DictdHostileClientTest, StatementEndsSoonAfterItsClientDisconnects)
{
    start({});
    {
        RawDictdConnection leaving(m_service->port());
        ASSERT_TRUE(leaving.send(FrameCodec::encode("0011", Gbk("查询\r\nSELECT " + kSlowLike))));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto gone = Clock::now();
    EXPECT_TRUE(m_service->waitForLog("0011 查询 answered 0: ended: client disconnected", 1,
                                      std::chrono::milliseconds(1000)))
        << m_service->log();
    std::printf("  ended %.0f ms after the client left\n", msSince(gone));
}

// SIGTERM while statements run calls that ignore the progress handler, and while a write
// waits for the lock they hold: the service is gone within 2 s.
TEST_F(DictdHostileClientTest, SigtermStopsTheServiceWithinTwoSecondsDuringLongStatements)
{
    start({"--statement-timeout", "60000"});
    RawDictdConnection holder(m_service->port());
    RawDictdConnection waiter(m_service->port());
    RawDictdConnection bomb(m_service->port());
    ASSERT_TRUE(holder.send(
        FrameCodec::encode("0011", Gbk("无执行\r\nUPDATE 词汇表 SET 词义='x' WHERE " + kSlowLike))));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(
        waiter.send(FrameCodec::encode("0011", Gbk("无执行\r\ninsert into 词汇表(单词) values('w')"))));
    ASSERT_TRUE(bomb.send(FrameCodec::encode("0011", Gbk("查询\r\nSELECT printf('%.*c', 2147483647, 'x')"))));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = Clock::now();
    EXPECT_EQ(m_service->stop(SIGTERM, std::chrono::seconds(2)), 0) << m_service->log();
    std::printf("  stopped %.0f ms after SIGTERM\n", msSince(start));
    EXPECT_NE(m_service->log().find("stopped"), std::string::npos);
}

// Four connections from one address fill record sets until the service answers "0";
// meanwhile every request of a client on another address is answered, and the greedy
// connections stay open, only their own requests refused.
TEST_F(DictdHostileClientTest, OneGreedyAddressLeavesRoomForTheOthers)
{
    constexpr long kMemoryLimitMiB = 256;
    start({"--memory-limit", std::to_string(kMemoryLimitMiB)});
    const std::string fill =
        Gbk("查询\r\nWITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 20) "
            "SELECT zeroblob(1000000) FROM c");
    std::vector<std::unique_ptr<RawDictdConnection>> greedy;
    int refused = 0;
    int identifier = 11;
    for (int i = 0; i < 4; ++i) {
        greedy.push_back(std::make_unique<RawDictdConnection>(m_service->port(), "127.0.0.2"));
        ASSERT_TRUE(greedy.back()->connected());
    }
    for (int round = 0; round < 4; ++round) {
        for (auto& g : greedy) {
            refused += g->request("00" + std::to_string(identifier++), fill, std::chrono::seconds(20)) == "0";
        }
    }
    ASSERT_GT(refused, 0) << "the greedy address never reached its share";

    RemoteDbClient other;
    ASSERT_TRUE(other.Connect("127.0.0.1", m_service->port(), 20000));
    int failures = 0;
    for (int i = 0; i < 20; ++i) {
        const int rs = other.Query("SELECT * FROM 词汇表 WHERE 编号<=20");
        std::vector<std::string> values;
        failures += rs == 0 || !other.ReadAll(rs, DictionaryStatements::allFields(), values) ||
                    values.size() != 20u * 6;
        other.CloseRecordSet(rs);
        failures +=
            other.Execute("insert into 词汇表(单词,词义) values('other " + std::to_string(i) + "','别')") ? 0
                                                                                                          : 1;
    }
    EXPECT_EQ(failures, 0) << m_service->log();

    // a message too big for what is left of the greedy address's share is read on and
    // answered "0"; its connection goes on
    auto& g = *greedy.front();
    const std::string big =
        Gbk("多句执行\r\ninsert into 词汇表(单词) values('" + std::string(12000000, 'x') + "')");
    EXPECT_EQ(g.request("0099", big, std::chrono::seconds(20)), "0");
    EXPECT_TRUE(m_service->waitForLog("answered 0: message over the memory budget")) << m_service->log();
    EXPECT_EQ(g.request("0098", Gbk("关闭记录集\r\n1")), "1");
    for (auto& c : greedy) {
        EXPECT_TRUE(c->connected());
        EXPECT_NE(c->request("0097", Gbk("查询\r\nSELECT 1")), "<none>");
    }
    EXPECT_EQ(m_service->log().find("dropped"), std::string::npos) << m_service->log();
    if (!test::kAddressSanitizer) { // its shadow memory is no part of the service's budget
        EXPECT_LT(m_service->peakMemoryKiB(), kMemoryLimitMiB * 1024) << "the service passed its memory limit";
    }
}

// A message that has begun must be whole within the message time, however the bytes
// drip in; a reply must be taken within it too. Silence between messages is the idle
// time's business.
TEST_F(DictdHostileClientTest, SlowMessagesAndRepliesLoseTheirConnectionAtTheMessageTime)
{
    start({"--message-timeout", "1"});
    RawDictdConnection quiet(m_service->port());
    EXPECT_EQ(quiet.request("0011", Gbk("查询\r\nSELECT 1")), "1");

    RawDictdConnection header(m_service->port());
    ASSERT_TRUE(header.send(test::frameHeader("EMSG", "0011", 100, 0, 50) + "<Msg0011>"));

    RawDictdConnection drip(m_service->port());
    std::atomic<bool> dripping{true};
    std::thread dripper([&] {
        const std::string message = FrameCodec::encode("0011", Gbk("查询\r\nSELECT 1"));
        for (std::size_t i = 0; i < message.size() && dripping && drip.send(message.substr(i, 1)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    });
    const auto start = Clock::now();
    EXPECT_TRUE(header.closedByService(std::chrono::seconds(3)));
    EXPECT_TRUE(drip.closedByService(std::chrono::seconds(3)));
    std::printf("  both closed %.0f ms after they began\n", msSince(start));
    dripping = false;
    dripper.join();
    EXPECT_TRUE(m_service->waitForLog("dropped: message not whole within 1 s", 2)) << m_service->log();
    // the connection that was silent between messages all along is still served
    EXPECT_EQ(quiet.request("0012", Gbk("查询\r\nSELECT 1")), "2");

    // a 15 MB reply that the client never reads
    RawDictdConnection reader(m_service->port());
    const std::string rs = reader.request(
        "0011", Gbk("查询\r\nWITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 15) "
                    "SELECT zeroblob(1000000) FROM c"));
    ASSERT_EQ(rs, "1");
    ASSERT_TRUE(reader.send(FrameCodec::encode("0012", Gbk("读所有\r\n1\r\n1\r\n"))));
    EXPECT_TRUE(m_service->waitForLog("dropped: reply not taken within 1 s", 1, std::chrono::seconds(5)))
        << m_service->log();
}

} // namespace
} // namespace lindora
