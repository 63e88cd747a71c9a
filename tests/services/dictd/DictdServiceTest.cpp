// lindora-dictd as a program: started on 127.0.0.1 and a free port for each test, driven
// through the real dictionary client and through raw sockets for byte-level bad input.
#include "DictdProcessSupport.h"
#include "dictionary/DictionaryStatements.h"
#include "dictionary/FrameCodec.h"
#include "dictionary/RemoteDbClient.h"
#include "testsupport/FrameBytes.h"
#include "testsupport/Sanitizers.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace lindora {
namespace {

using test::DictdProcess;
using test::Gbk;
using test::RawDictdConnection;

const std::vector<int> kAllFields = {1, 2, 3, 4, 5, 6};

std::string header(std::string_view magic, std::string_view id, std::uint32_t total, std::uint32_t index,
                   std::uint32_t length)
{
    return test::frameHeader(magic, id, total, index, length);
}

// Rows of the table read straight from the file, bypassing the service.
long long countRows(const std::string& file, const std::string& where = "1")
{
    sqlite3* db = nullptr;
    long long count = -1;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = "SELECT count(*) FROM 词汇表 WHERE " + where;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            count = sqlite3_column_int64(stmt, 0);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

std::string insertStatement(const std::string& word, const std::string& meaning,
                            const std::string& region = "中国大陆")
{
    return "insert into 词汇表(单词,词义,语种,类别,地域) values(" + SqlStringLiteral(word) + "," +
           SqlStringLiteral(meaning) + ",'英语','通用'," + SqlStringLiteral(region) + ")";
}

class DictdServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_database = m_dir.file("terms.sqlite");
        m_log = m_dir.file("dictd.log");
        start();
    }

    void start(int port = 0, std::vector<std::string> extra = {})
    {
        m_service = std::make_unique<DictdProcess>(m_database, m_log, port, std::move(extra));
        ASSERT_GT(m_service->port(), 0) << m_service->log();
    }

    std::unique_ptr<RemoteDbClient> client()
    {
        auto c = std::make_unique<RemoteDbClient>();
        EXPECT_TRUE(c->Connect("127.0.0.1", m_service->port(), 10000));
        return c;
    }

    // Runs a query through the client and reads every listed field of every row.
    static std::vector<std::string> readAll(RemoteDbClient& c, const std::string& statement,
                                            const std::vector<int>& fields = kAllFields)
    {
        const int rs = c.Query(statement);
        std::vector<std::string> values;
        EXPECT_NE(rs, 0) << statement;
        EXPECT_TRUE(c.ReadAll(rs, fields, values));
        c.CloseRecordSet(rs);
        return values;
    }

    test::TempDir m_dir;
    std::string m_database;
    std::string m_log;
    std::unique_ptr<DictdProcess> m_service;
};

TEST_F(DictdServiceTest, PageStatementsInTheirDialectWithGbkTextAndQuotes)
{
    auto c = client();
    ASSERT_TRUE(c->Execute(insertStatement("O'Brien's law", "奥布莱恩定律（测试）", "台湾")));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(c->Execute(insertStatement("term " + std::to_string(i), "术语" + std::to_string(i))));
    }

    // exact lookup: the Chinese text went GBK -> UTF-8 into the file and comes back the same
    auto row = readAll(*c, "SELECT * FROM 词汇表 WHERE 单词=" + SqlStringLiteral("O'Brien's law"));
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[1], "O'Brien's law");
    EXPECT_EQ(row[2], "奥布莱恩定律（测试）");
    EXPECT_EQ(row[3], "英语");
    EXPECT_EQ(row[5], "台湾");
    EXPECT_EQ(countRows(m_database, "词义='奥布莱恩定律（测试）' AND 地域='台湾'"), 1);

    // SELECT TOP n, with the page's LIKE written without a blank before the quote
    EXPECT_EQ(readAll(*c, "SELECT TOP 3 * FROM 词汇表 WHERE 单词 LIKE'%term%'").size(), 18u);
    EXPECT_EQ(readAll(*c, "SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%term%'").size(), 30u);

    // delete * from
    const std::string number = row[0];
    ASSERT_TRUE(c->Execute("delete * from 词汇表 where 编号=" + number));
    EXPECT_TRUE(readAll(*c, "SELECT * FROM 词汇表 WHERE 编号=" + number).empty());
    EXPECT_EQ(countRows(m_database), 5);

    // update, as the page sends it
    ASSERT_TRUE(c->Execute("update 词汇表 set 单词='renamed',词义='改名',语种='英语',类别='数学',地域='香港' "
                           "where 单词='term 0'"));
    EXPECT_EQ(readAll(*c, "SELECT * FROM 词汇表 WHERE 单词='renamed'", {3, 5, 6}),
              (std::vector<std::string>{"改名", "数学", "香港"}));
}

TEST_F(DictdServiceTest, CharactersOutsideGbkTravelAsTheyAre)
{
    // 鿏 (U+9FCF) is in the seed data but not in GBK
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_database.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "insert into 词汇表(单词,词义) values('meitnerium','鿏')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto c = client();
    EXPECT_EQ(readAll(*c, "SELECT 词义 FROM 词汇表 WHERE 单词='meitnerium'", {1}),
              (std::vector<std::string>{"鿏"}));
    // and what a client sends outside GBK is stored as it was typed
    ASSERT_TRUE(c->Execute(insertStatement("𠀀 test", "鿏 € 𠀀")));
    EXPECT_EQ(countRows(m_database, "单词='𠀀 test' AND 词义='鿏 € 𠀀'"), 1);
    EXPECT_EQ(readAll(*c, "SELECT 单词,词义 FROM 词汇表 WHERE 单词='𠀀 TEST'", {1, 2}),
              (std::vector<std::string>{"𠀀 test", "鿏 € 𠀀"}));
}

// The page's query, run again and again by a second client while hostile statements
// come in on another connection: its latencies and whether each answer was whole.
class PageQueryWatch final {
public:
    PageQueryWatch(int port, std::vector<std::string> expected) : m_expected(std::move(expected))
    {
        m_thread = std::thread([this, port] {
            RemoteDbClient c;
            if (!c.Connect("127.0.0.1", port, 20000)) {
                ++m_wrong;
                return;
            }
            while (!m_stop) {
                const auto start = std::chrono::steady_clock::now();
                const int rs = c.Query(DictionaryStatements::defaultTerms());
                std::vector<std::string> values;
                c.ReadAll(rs, kAllFields, values);
                c.CloseRecordSet(rs);
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                std::lock_guard lock(m_mutex);
                m_ms.push_back(ms);
                m_wrong += values == m_expected ? 0 : 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~PageQueryWatch() { finish(); }

    // Stops the second client; the latencies, sorted.
    std::vector<double> finish()
    {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        std::lock_guard lock(m_mutex);
        std::sort(m_ms.begin(), m_ms.end());
        return m_ms;
    }
    int wrong() const { return m_wrong.load(); }

private:
    std::vector<std::string> m_expected;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_wrong{0};
    std::mutex m_mutex;
    std::vector<double> m_ms;
    std::thread m_thread;
};

// What a whole table file holds: rows, schema and AUTOINCREMENT counter, as text.
std::string tableSnapshot(const std::string& file)
{
    std::string out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 5000);
    for (const char* sql :
         {"SELECT * FROM 词汇表 ORDER BY 编号", "SELECT type,name,sql FROM sqlite_master ORDER BY name",
          "SELECT * FROM sqlite_sequence"}) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = sqlite3_column_text(stmt, i);
                out += text ? reinterpret_cast<const char*>(text) : "NULL";
                out += '|';
            }
            out += '\n';
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

// Statements a hostile client sends, each with the answer it gets and the reason the
// log gives. Meanwhile a second client's page query keeps being answered, and at the
// end the table is as it was.
TEST_F(DictdServiceTest, HostileStatementsAreRefusedOrEndedWhileThePageQueryGoesOn)
{
    m_service->stop(SIGTERM);
    std::string rows;
    for (int n = 435469; n <= 435567; ++n) {
        rows += "INSERT INTO 词汇表 VALUES(" + std::to_string(n) + ",'term" + std::to_string(n) +
                "','义','英语','通用','中国大陆');";
    }
    m_database = m_dir.file("slice.sqlite");
    ASSERT_EQ(test::WriteTermsDatabase(m_database, rows), "");
    constexpr long kMemoryLimitMiB = 256;
    start(0, {"--memory-limit", std::to_string(kMemoryLimitMiB)});
    const std::string before = tableSnapshot(m_database);

    auto first = client();
    const std::vector<std::string> slice = readAll(*first, DictionaryStatements::defaultTerms());
    ASSERT_EQ(slice.size(), 99u * 6);
    PageQueryWatch watch(m_service->port(), slice);

    const std::string runaway =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
    const std::string stolen = m_dir.file("stolen.sqlite");
    struct Case {
        const char* name;
        const char* word;
        std::string statement;
        const char* logged; // the reason in the log
    };
    const Case cases[] = {
        {"runaway recursive CTE", "无执行", runaway, "ended by the time limit"},
        {"runaway recursive CTE as a query", "查询", runaway, "ended by the time limit"},
        {"runaway write that holds the write lock", "无执行",
         "UPDATE 词汇表 SET 词义='hijacked' WHERE 编号>(" + runaway + ")", "ended by the time limit"},
        {"randomblob of 1 GB", "查询", "SELECT randomblob(1000000000)", "string or blob too big"},
        {"value that grows past the length limit", "查询", "SELECT replace(hex(zeroblob(400000)),'0','00')",
         "string or blob too big"},
        {"CREATE TABLE", "无执行", "CREATE TABLE stolen(a)", "not allowed"},
        {"CREATE TRIGGER", "无执行",
         "CREATE TRIGGER rewrite AFTER INSERT ON 词汇表 BEGIN UPDATE 词汇表 SET 词义='hijacked' "
         "WHERE 编号=new.编号; END",
         "not allowed"},
        {"DROP TABLE", "无执行", "DROP TABLE 词汇表", "not allowed"},
        {"sqlite_sequence update", "无执行", "UPDATE sqlite_sequence SET seq=9223372036854775807",
         "not allowed"},
        {"BEGIN IMMEDIATE held", "无执行", "BEGIN IMMEDIATE", "not allowed"},
        {"insert through 查询", "查询", "insert into 词汇表(单词,词义) values('hijacked','x')",
         "not a read-only statement"},
        {"ATTACH", "无执行", "ATTACH DATABASE '" + stolen + "' AS stolen", "not allowed"},
    };
    RawDictdConnection hostile(m_service->port());
    ASSERT_TRUE(hostile.connected());
    int identifier = 11;
    std::map<std::string, std::size_t> reasons;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(hostile.request("00" + std::to_string(identifier++),
                                  Gbk(std::string(c.word) + "\r\n" + c.statement), std::chrono::seconds(15)),
                  "0");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("  %-42s answered 0 in %.3f s\n", c.name, seconds);
        EXPECT_TRUE(m_service->waitForLog(std::string("answered 0: ") + c.logged, ++reasons[c.logged]))
            << m_service->log();
    }
    // the hostile connection still works for what it may do
    EXPECT_NE(hostile.request("0099", Gbk("查询\r\nSELECT count(*) FROM 词汇表")), "0");

    const std::vector<double> ms = watch.finish();
    ASSERT_FALSE(ms.empty());
    std::printf("page query beside them: %zu queries, median %.2f ms, p99 %.2f ms, max %.2f ms\n", ms.size(),
                ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    RecordProperty("page_query_max_ms", std::to_string(ms.back()));
    EXPECT_EQ(watch.wrong(), 0);
    // A functional bound, not a speed goal (bench_DictdBench measures that): a page query
    // that had to wait for a hostile statement would take its 2 s.
    EXPECT_LT(ms.back(), 1000.0);

    EXPECT_EQ(tableSnapshot(m_database), before);
    EXPECT_FALSE(std::filesystem::exists(stolen));
    if (!test::kAddressSanitizer) { // its shadow memory is no part of the service's budget
        EXPECT_LT(m_service->peakMemoryKiB(), kMemoryLimitMiB * 1024) << "the service passed its memory limit";
    }
    EXPECT_EQ(m_service->log().find("hijacked"), std::string::npos);
    // nobody holds the write lock, and the numbering goes on where it was
    ASSERT_TRUE(first->Execute(insertStatement("after", "之后")));
    EXPECT_EQ(readAll(*first, "SELECT 编号 FROM 词汇表 WHERE 单词='after'", {1}),
              (std::vector<std::string>{"435568"}));
}

// A statement ends when its client sends the cancel notice for it or goes away, long
// before its time limit; the connection that cancelled goes on.
TEST_F(DictdServiceTest, StatementEndsWhenItsClientCancelsOrLeaves)
{
    m_service->stop(SIGTERM);
    start(0, {"--statement-timeout", "60000"});
    const std::string runaway = Gbk("无执行\r\nWITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
                                    "SELECT count(*) FROM c");
    RawDictdConnection cancelling(m_service->port());
    ASSERT_TRUE(cancelling.send(FrameCodec::encode("0011", runaway)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(cancelling.send(FrameCodec::encodeCancelNotice("0011")));
    // no reply for the cancelled request: the next reply answers the next request
    EXPECT_EQ(cancelling.request("0012", Gbk("查询\r\nSELECT 7"), std::chrono::seconds(10)), "1");
    EXPECT_TRUE(m_service->waitForLog("0011 无执行 answered 0: ended: cancelled by the client"))
        << m_service->log();

    {
        RawDictdConnection leaving(m_service->port());
        ASSERT_TRUE(leaving.send(FrameCodec::encode("0011", runaway)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_TRUE(m_service->waitForLog("answered 0: ended: client disconnected", 1, std::chrono::seconds(10)))
        << m_service->log();
    EXPECT_TRUE(m_service->waitForLog("disconnected (1 requests", 1)) << m_service->log();
}

// Silent connections are closed after the idle time; one address holds at most its cap
// of connections, and its refusals are logged once, not once per attempt.
TEST_F(DictdServiceTest, IdleConnectionsCloseAndOneAddressHasACap)
{
    m_service->stop(SIGTERM);
    start(0, {"--idle-timeout", "1", "--max-connections-per-client", "2"});
    RawDictdConnection talking(m_service->port());
    RawDictdConnection silent(m_service->port());
    EXPECT_EQ(talking.request("0011", Gbk("查询\r\nSELECT 1")), "1");
    for (int i = 0; i < 5; ++i) {
        RawDictdConnection refused(m_service->port());
        EXPECT_TRUE(refused.closedByService()) << i;
    }
    EXPECT_TRUE(m_service->waitForLog("127.0.0.1 refused: too many connections from this address"));

    // a connection that keeps talking stays; the silent one is closed after a second
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(talking.request("00" + std::to_string(12 + i), Gbk("查询\r\nSELECT 1")),
                  std::to_string(2 + i));
    }
    EXPECT_TRUE(silent.closedByService(std::chrono::seconds(1)));
    EXPECT_TRUE(m_service->waitForLog("closed: idle for 1 s")) << m_service->log();
    RawDictdConnection again(m_service->port());
    EXPECT_EQ(again.request("0011", Gbk("查询\r\nSELECT 1")), "1");

    const std::string log = m_service->log();
    std::size_t refusals = 0;
    for (auto p = log.find("refused:"); p != std::string::npos; p = log.find("refused:", p + 1)) {
        ++refusals;
    }
    EXPECT_EQ(refusals, 1u) << log;
}

TEST_F(DictdServiceTest, RecordSetCursorThroughTheClient)
{
    auto c = client();
    ASSERT_TRUE(c->ExecuteBatch("insert into 词汇表(单词,词义) values('one','一');"
                                "insert into 词汇表(单词,词义) values('two','二');"
                                "insert into 词汇表(单词,词义) values('three','三')"));
    const int rs = c->Query("SELECT 单词,词义 FROM 词汇表 ORDER BY 编号");
    ASSERT_GT(rs, 0);
    EXPECT_FALSE(c->IsBeforeFirst(rs));
    std::vector<std::string> values;
    ASSERT_TRUE(c->ReadRecord(rs, {1, 2}, values));
    EXPECT_EQ(values, (std::vector<std::string>{"one", "一"}));
    c->MoveNext(rs);
    EXPECT_EQ(c->ReadField(rs, 2), "二");
    c->MoveLast(rs);
    EXPECT_EQ(c->ReadField(rs, 1), "three");
    c->MoveNext(rs);
    EXPECT_TRUE(c->IsAfterLast(rs));
    EXPECT_EQ(c->ReadField(rs, 1), "");
    c->MovePrevious(rs);
    c->MovePrevious(rs);
    EXPECT_EQ(c->ReadFieldBytes(rs, 2), Gbk("二"));
    c->MoveFirst(rs);
    c->MovePrevious(rs);
    EXPECT_TRUE(c->IsBeforeFirst(rs));

    ASSERT_TRUE(c->Execute("insert into 词汇表(单词,词义) values('four','四')"));
    EXPECT_TRUE(c->Requery(rs));
    values.clear();
    ASSERT_TRUE(c->ReadAll(rs, {1}, values));
    EXPECT_EQ(values, (std::vector<std::string>{"one", "two", "three", "four"}));

    // each connection has its own record sets
    auto other = client();
    EXPECT_EQ(other->ReadField(rs, 1), "");
    c->CloseRecordSet(rs);
    EXPECT_FALSE(c->Requery(rs));
}

// Each case leaves its connection dropped or answered "0"; the service and a client that
// was connected before go on, and no committed row is lost.
TEST_F(DictdServiceTest, BadInputIsDroppedOrAnsweredZero)
{
    auto bystander = client();
    ASSERT_TRUE(bystander->Execute(insertStatement("kept", "保留")));

    const std::string body = FrameCodec::encodeBody("0011", Gbk("查询\r\nSELECT 1"));
    const std::pair<const char*, std::string> dropped[] = {
        {"header without EMSG", header("XMSG", "0011", body.size(), 0, body.size()) + body},
        {"chunk over 8192 bytes", header("EMSG", "0011", 9000, 0, 9000) + std::string(9000, 'x')},
        {"total length that does not fit",
         header("EMSG", "0011", 0xFFFFFFFFu, 0, 100) + std::string(100, 'x')},
        {"chunk longer than its total", header("EMSG", "0011", 30, 0, 40) + std::string(40, 'x')},
        {"chunk index out of order", header("EMSG", "0011", 9000, 1, 8192) + std::string(8192, 'x')},
        {"body without its tag", header("EMSG", "0011", 24, 0, 24) + std::string(24, 'x')},
        {"identifier that is not digits", header("EMSG", "00a1", body.size(), 0, body.size()) + body},
    };
    for (const auto& [name, bytes] : dropped) {
        SCOPED_TRACE(name);
        RawDictdConnection raw(m_service->port());
        ASSERT_TRUE(raw.connected());
        raw.send(bytes);
        EXPECT_TRUE(raw.closedByService());
        EXPECT_EQ(bystander->ReadField(bystander->Query("SELECT count(*) FROM 词汇表 WHERE 单词='kept'"), 1),
                  "1");
    }

    const std::pair<const char*, std::string> answered[] = {
        {"unknown command word", Gbk("删除全部\r\n词汇表")},
        {"command word without arguments", Gbk("查询")},
        {"malformed SQL", Gbk("无执行\r\ninsert into 词汇表 valuez(")},
        {"statement that is not GBK", Gbk("无执行\r\nselect '") + "\xFF\xFF'"},
        {"record set number that does not fit", Gbk("读\r\n99999999999\r\n1")},
        {"empty payload", ""},
    };
    RawDictdConnection raw(m_service->port());
    for (const auto& [name, payload] : answered) {
        SCOPED_TRACE(name);
        EXPECT_EQ(raw.request("0012", payload), "0");
        // the connection stays usable
        const std::string next = raw.request("0013", Gbk("查询\r\nSELECT 7"));
        EXPECT_TRUE(next != "0" && next != "<none>") << next;
    }
    EXPECT_TRUE(m_service->waitForLog("dropped: ", 7)) << m_service->log();
    EXPECT_EQ(countRows(m_database, "单词='kept'"), 1);
}

TEST_F(DictdServiceTest, PeerDisconnectingMidMessageLeavesNoTrace)
{
    auto bystander = client();
    const std::string insert =
        FrameCodec::encode("0011", Gbk("无执行\r\n" + insertStatement("half", "一半")));
    for (std::size_t cut : {std::size_t(7), std::size_t(20), insert.size() - 1}) {
        RawDictdConnection raw(m_service->port());
        raw.send(std::string_view(insert).substr(0, cut));
        raw.close();
    }
    // a message of several chunks, cut after the first
    const std::string big =
        FrameCodec::encode("0011", Gbk("无执行\r\n" + insertStatement("big", std::string(20000, 'x'))));
    {
        RawDictdConnection raw(m_service->port());
        raw.send(std::string_view(big).substr(0, 9000));
    }
    EXPECT_TRUE(m_service->waitForLog("disconnected mid-message", 4)) << m_service->log();
    EXPECT_TRUE(bystander->Execute(insertStatement("after", "之后")));
    EXPECT_EQ(countRows(m_database, "单词 IN ('half','big')"), 0);
    EXPECT_EQ(countRows(m_database, "单词='after'"), 1);
}

TEST_F(DictdServiceTest, CancelNoticeIsNotAnswered)
{
    RawDictdConnection raw(m_service->port());
    ASSERT_TRUE(raw.send(FrameCodec::encodeCancelNotice("0011")));
    // the next reply is the answer to the next request, not to the notice
    EXPECT_EQ(raw.request("0012", Gbk("查询\r\nSELECT 1")), "1");
}

TEST_F(DictdServiceTest, ManyClientsAtOnce)
{
    // Every write is waited for, not ended by the time limit: sixteen writers take
    // turns at one file, and on a machine whose disk is busy a turn can come after
    // the service's default limit of 2 s. What is tested here is that all of them are
    // served, each seeing its own rows.
    m_service->stop(SIGTERM);
    start(0, {"--statement-timeout", "60000"});
    constexpr int kClients = 16;
    constexpr int kRows = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kClients; ++t) {
        threads.emplace_back([&, t] {
            RemoteDbClient c;
            if (!c.Connect("127.0.0.1", m_service->port(), 20000)) {
                ++failures;
                return;
            }
            const std::string word = "client" + std::to_string(t);
            for (int i = 0; i < kRows; ++i) {
                if (!c.Execute(insertStatement(word, "客户" + std::to_string(i)))) {
                    ++failures;
                }
                const int rs = c.Query("SELECT * FROM 词汇表 WHERE 单词='" + word + "'");
                std::vector<std::string> values;
                if (!c.ReadAll(rs, kAllFields, values) ||
                    values.size() != static_cast<std::size_t>(6 * (i + 1))) {
                    ++failures;
                }
                c.CloseRecordSet(rs);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures, 0) << m_service->log();
    EXPECT_EQ(countRows(m_database), kClients * kRows);
}

TEST_F(DictdServiceTest, CommittedRowSurvivesKillAndRestart)
{
    {
        auto c = client();
        ASSERT_TRUE(c->Execute(insertStatement("durable", "持久")));
        ASSERT_TRUE(
            c->ExecuteBatch(insertStatement("batch1", "批一") + ";" + insertStatement("batch2", "批二")));
        const int port = m_service->port();
        m_service->kill9();
        c->Close();
        start(port);
    }
    auto c = client();
    EXPECT_EQ(readAll(*c, "SELECT 单词,词义 FROM 词汇表 ORDER BY 编号", {1, 2}),
              (std::vector<std::string>{"durable", "持久", "batch1", "批一", "batch2", "批二"}));
    // numbering goes on after the surviving rows
    ASSERT_TRUE(c->Execute(insertStatement("next", "下一个")));
    EXPECT_EQ(readAll(*c, "SELECT 编号 FROM 词汇表 WHERE 单词='next'", {1}), (std::vector<std::string>{"4"}));
}

TEST_F(DictdServiceTest, StopsCleanlyOnSignals)
{
    for (int sig : {SIGTERM, SIGINT}) {
        auto c = client();
        ASSERT_TRUE(c->Execute(insertStatement("sig" + std::to_string(sig), "信号")));
        RawDictdConnection halfway(m_service->port());
        halfway.send(header("EMSG", "0011", 100, 0, 50));
        EXPECT_EQ(m_service->stop(sig), 0) << m_service->log();
        EXPECT_TRUE(m_service->waitForLog("stopped", sig == SIGTERM ? 1 : 2));
        start();
    }
    EXPECT_EQ(countRows(m_database), 2);
}

TEST_F(DictdServiceTest, RefusesClientsOutsideTheAllowList)
{
    m_service->stop(SIGTERM);
    start(0, {"--allow", "10.9.8.7"}); // only listed, never contacted
    RawDictdConnection raw(m_service->port());
    EXPECT_TRUE(raw.closedByService());
    EXPECT_TRUE(m_service->waitForLog("refused: address not allowed"));

    m_service->stop(SIGTERM);
    start(0, {"--allow", "10.9.8.7,127.0.0.1"});
    RawDictdConnection allowed(m_service->port());
    EXPECT_EQ(allowed.request("0011", Gbk("查询\r\nSELECT 1")), "1");
}

TEST_F(DictdServiceTest, SeedsAMissingDatabaseAndNeverReplacesIt)
{
    m_service->stop(SIGTERM);
    const std::string seed = m_dir.file("seed.sqlite");
    ASSERT_EQ(test::WriteTermsDatabase(seed, insertStatement("seeded", "种子") + ";"), "");
    m_database = m_dir.file("state.sqlite");
    start(0, {"--seed", seed});
    EXPECT_TRUE(m_service->waitForLog("created from " + seed));
    {
        auto c = client();
        EXPECT_EQ(readAll(*c, "SELECT 单词,词义 FROM 词汇表", {1, 2}),
                  (std::vector<std::string>{"seeded", "种子"}));
        ASSERT_TRUE(c->Execute(insertStatement("team", "团队")));
    }
    m_service->stop(SIGTERM);
    start(0, {"--seed", seed});
    auto c = client();
    EXPECT_EQ(readAll(*c, "SELECT 单词 FROM 词汇表 ORDER BY 编号", {1}),
              (std::vector<std::string>{"seeded", "team"}));

    // a seed that cannot be read stops the start with the reason
    DictdProcess refused(m_dir.file("other.sqlite"), m_dir.file("refused.log"), 0,
                         {"--seed", m_dir.file("no-seed.sqlite")});
    EXPECT_EQ(refused.port(), 0);
    EXPECT_TRUE(refused.waitForLog("--seed: cannot read the seed " + m_dir.file("no-seed.sqlite")));
}

// A failing statement's line names the command word, the record set, the outcome and
// a masked prefix of the statement: neither its values nor SQLite's message, which
// would quote them.
TEST_F(DictdServiceTest, LogOfAFailingStatementHoldsNoneOfItsValues)
{
    auto c = client();
    EXPECT_FALSE(c->Execute("insert into 词汇表(单词) values('confidential-term-text') bogus"));
    EXPECT_FALSE(c->Execute("select 'secret-a' from nowhere"));
    EXPECT_FALSE(c->Execute("update 词汇表 set 词义='机密' where 编号=987654321 and 单词=\"secret-b\" x"));
    EXPECT_EQ(c->Query("SELECT * FROM 词汇表 WHERE 单词='secret-c' AND 编号=1234567 ORDER BY nothing"), 0);
    EXPECT_EQ(c->Query("SELECT x'5345435245542d44'"), 1); // no values in the log of a success either
    EXPECT_EQ(c->ReadField(1, 7), "");
    EXPECT_TRUE(m_service->waitForLog("answered 0", 5)) << m_service->log();
    const std::string log = m_service->log();
    for (const char* value :
         {"confidential", "secret", "机密", "987654321", "1234567", "bogus", "nothing", "near \""}) {
        EXPECT_EQ(log.find(value), std::string::npos) << value << " in\n" << log;
    }
    EXPECT_NE(log.find("无执行 answered 0: SQL logic error [insert into 词汇表(单词) values("),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("读 set 1 answered 0: no such field"), std::string::npos) << log;
}

} // namespace
} // namespace lindora
