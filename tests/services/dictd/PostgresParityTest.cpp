// lindora-dictd on PostgreSQL beside lindora-dictd on SQLite, both on the same rows: the
// page's statements get the same replies byte for byte, the hostile statements are
// refused on both, and the service outlives a restart of the database server. Needs a
// real PostgreSQL 15 (testsupport/PostgresServer); without one the tests are skipped.
#include "DictdProcessSupport.h"
#include "dictionary/DictionaryStatements.h"
#include "testsupport/PostgresServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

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

std::unique_ptr<test::PostgresServer> g_server;
int g_databases = 0;

// The page's rows: the start-up slice, look-up words in several cases, Chinese words,
// quotes, wildcards as text, characters outside GBK.
std::string fixtureRows()
{
    std::string rows;
    for (int n = 435469; n <= 435567; ++n) {
        rows += "INSERT INTO 词汇表 VALUES(" + std::to_string(n) + ",'term" + std::to_string(n) +
                "','术语','英语','通用','中国大陆');";
    }
    int n = 500000;
    for (const char* word : {"Bank", "bank", "BANKER", "river bank", "O''Brien''s law", "50% off", "a_c", "abc",
                             "银行", "银行家", "中国银行", "银", "c:\\path", "鿏 meitnerium", "Ünïcode café"}) {
        rows += "INSERT INTO 词汇表 VALUES(" + std::to_string(n++) + ",'" + word + "','义 " + word +
                "','英语','通用','台湾');";
    }
    rows += "INSERT INTO 词汇表 VALUES(1,'keep-alive','保持','英语','通用','中国大陆');";
    return rows;
}

class PostgresParityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test::PostgresServer::unavailableReason().empty() && !g_server) {
            g_server = std::make_unique<test::PostgresServer>();
        }
    }
    static void TearDownTestSuite() { g_server.reset(); }

    void SetUp() override
    {
        if (const std::string why = test::PostgresServer::unavailableReason(); !why.empty()) {
            GTEST_SKIP() << "skipped: " << why;
        }
        ASSERT_TRUE(g_server && g_server->running()) << (g_server ? g_server->error() : "");
        m_seed = m_dir.file("seed.sqlite");
        ASSERT_EQ(test::WriteTermsDatabase(m_seed, fixtureRows()), "");
        m_uri = g_server->createDictionary("dict" + std::to_string(++g_databases));
        ASSERT_FALSE(m_uri.empty()) << g_server->error();
    }

    std::unique_ptr<DictdProcess> startPostgres(std::vector<std::string> extra = {})
    {
        extra.insert(extra.end(), {"--seed", m_seed});
        auto p = std::make_unique<DictdProcess>(m_uri, m_dir.file("pg-dictd.log"), 0, extra);
        EXPECT_GT(p->port(), 0) << p->log();
        return p;
    }

    std::unique_ptr<DictdProcess> startSqlite()
    {
        const std::string file = m_dir.file("terms.sqlite");
        std::filesystem::copy_file(m_seed, file);
        auto p = std::make_unique<DictdProcess>(file, m_dir.file("sqlite-dictd.log"));
        EXPECT_GT(p->port(), 0) << p->log();
        return p;
    }

    test::TempDir m_dir;
    std::string m_seed;
    std::string m_uri;
};

// One request as the page sends it: the command word, CR LF, its arguments.
struct Request {
    const char* what;
    std::string payload; // UTF-8, sent as GB18030
};

Request run(const char* what, const char* word, const std::string& argument)
{
    return {what, std::string(word) + "\r\n" + argument};
}

TEST_F(PostgresParityTest, PageStatementsGetTheSameRepliesByteForByte)
{
    auto sqlite = startSqlite();
    auto postgres = startPostgres();
    ASSERT_TRUE(postgres->waitForLog("filled from")) << postgres->log();
    RawDictdConnection a(sqlite->port());
    RawDictdConnection b(postgres->port());
    ASSERT_TRUE(a.connected() && b.connected());

    const std::string fields = "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n";
    auto substring = [](const std::string& word) {
        return "SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%" + word + "%'";
    };
    // a query opens record set n on both, since both connections see the same requests
    std::vector<Request> requests;
    int set = 0;
    auto queryAndRead = [&](const char* what, const std::string& statement) {
        requests.push_back(run(what, "查询", statement));
        ++set;
        requests.push_back(run(what, "读所有", std::to_string(set) + "\r\n" + fields));
        requests.push_back(run(what, "读", std::to_string(set) + "\r\n2"));
        requests.push_back(run(what, "到尾记录", std::to_string(set)));
        requests.push_back(run(what, "读记录", std::to_string(set) + "\r\n" + fields));
        requests.push_back(run(what, "尾记录后", std::to_string(set)));
        requests.push_back(run(what, "关闭记录集", std::to_string(set)));
    };
    auto lookups = [&] {
        queryAndRead("default slice", DictionaryStatements::defaultTerms());
        for (const char* word : {"bank", "BANK", "Bank", "银行", "O''Brien''s law", "ünïcode café", "no such"}) {
            queryAndRead("exact", "SELECT * FROM 词汇表 WHERE 单词='" + std::string(word) + "'");
        }
        for (const char* word : {"ban", "BAN", "银", "银行", "行家", "term4355", "%", "_", "a_c", "50%",
                                 "O''B", "\\p", "鿏", "café", "CAFÉ", "zz", "行", "杏", "国"}) {
            queryAndRead("substring", substring(word));
        }
        requests.push_back(run("keep-alive", "无执行", "SELECT * FROM 词汇表 WHERE 编号=1"));
    };
    lookups();
    // add, change, delete as the page sends them, then the look-ups again
    requests.push_back(run("add", "无执行",
                           "insert into 词汇表(单词,词义,语种,类别,地域) values('new bank','新银行','英语','通用','香港')"));
    requests.push_back(run("add", "无执行",
                           "insert into 词汇表(单词,词义,语种,类别,地域) values('Bankroll','资金','英语','金融','中国大陆')"));
    requests.push_back(run("change", "无执行",
                           "update 词汇表 set 单词='riverbank',词义='河岸',语种='英语',类别='地理',地域='中国大陆' where "
                           "编号=500003"));
    // Chinese words added, changed and deleted: the one-character look-ups follow them
    requests.push_back(
        run("add", "无执行",
            "insert into 词汇表(单词,词义,语种,类别,地域) values('杏仁','almond','英语','通用','香港')"));
    requests.push_back(
        run("change", "无执行", "update 词汇表 set 单词='银杏',词义='ginkgo' where 编号=500009"));
    requests.push_back(run("delete", "无执行", "delete * from 词汇表 where 编号=500010"));
    requests.push_back(run("delete", "无执行", "delete * from 词汇表 where 编号=500001"));
    requests.push_back(run("delete", "无执行", "delete * from 词汇表 where 编号=435500"));
    requests.push_back(run("quote breaks the statement", "无执行",
                           "insert into 词汇表(单词,词义,语种,类别,地域) values('O'Brien','x','英语','通用','台湾')"));
    requests.push_back(run("batch", "多句执行",
                           "insert into 词汇表(单词,词义,语种,类别,地域) values('batch one','一','英语','通用','台湾');"
                           "insert into 词汇表(单词,词义,语种,类别,地域) values('batch two','二','英语','通用','台湾')"));
    lookups();
    queryAndRead("the numbering goes on", "SELECT 编号,单词 FROM 词汇表 WHERE 单词 LIKE 'batch%'");
    queryAndRead("count", "SELECT count(*) FROM 词汇表");

    int identifier = 11;
    for (const Request& r : requests) {
        SCOPED_TRACE(std::string(r.what) + ": " + r.payload);
        const std::string id = "00" + std::to_string(identifier++ % 90 + 10);
        const std::string onSqlite = a.request(id, Gbk(r.payload));
        const std::string onPostgres = b.request(id, Gbk(r.payload));
        EXPECT_EQ(onPostgres, onSqlite);
        EXPECT_NE(onSqlite, "<none>");
    }
}

TEST_F(PostgresParityTest, HostileStatementsAreRefusedBeforeTheyReachTheServer)
{
    auto postgres = startPostgres();
    RawDictdConnection c(postgres->port());
    ASSERT_TRUE(c.connected());
    const std::string slice = Gbk("查询\r\n" + DictionaryStatements::defaultTerms());
    const std::string before = c.request("0011", slice);
    ASSERT_EQ(before, "1");
    const std::string rowsBefore = c.request("0012", Gbk("读所有\r\n1\r\n1\r\n2\r\n3\r\n"));
    const std::string runaway =
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";
    const struct {
        const char* word;
        std::string statement;
    } hostile[] = {
        // the dictionary service's own hardening cases
        {"无执行", runaway},
        {"查询", runaway},
        {"无执行", "UPDATE 词汇表 SET 词义='hijacked' WHERE 编号>(" + runaway + ")"},
        {"查询", "SELECT randomblob(1000000000)"},
        {"无执行", "CREATE TABLE stolen(a)"},
        {"无执行", "CREATE TRIGGER t AFTER INSERT ON 词汇表 BEGIN UPDATE 词汇表 SET 词义='hijacked'; END"},
        {"无执行", "DROP TABLE 词汇表"},
        {"无执行", "BEGIN"},
        {"查询", "insert into 词汇表(单词,词义) values('hijacked','x')"},
        {"无执行", "ATTACH DATABASE '/tmp/stolen' AS stolen"},
        {"无执行", "PRAGMA journal_mode=DELETE"},
        // what only PostgreSQL would run
        {"查询", "SELECT * FROM pg_roles"},
        {"查询", "SELECT * FROM pg_catalog.pg_settings"},
        {"查询", "SELECT pg_sleep(10)"},
        {"查询", "SELECT current_setting('data_directory')"},
        {"无执行", "COPY 词汇表 TO PROGRAM 'id'"},
        {"无执行", "SET ROLE admin"},
        {"无执行", "TRUNCATE 词汇表"},
        {"无执行", "ALTER TABLE 词汇表 ADD COLUMN x int"},
        {"无执行", "GRANT ALL ON 词汇表 TO PUBLIC"},
        {"查询", "SELECT 单词 FROM 词汇表 WHERE 单词 = $a$ FROM pg_roles --$a$"},
        {"查询", "SELECT $a$, 单词 FROM 词汇表 --$a$ FROM pg_roles"},
        {"无执行", "DELETE FROM 词汇表 /* /* */ WHERE 编号=435469 /* */"},
        {"无执行", "UPDATE 词汇表 SET 词义='hijacked'; DROP TABLE 词汇表"},
        {"查询", "SELECT 1::int"},
    };
    int id = 20;
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.statement);
        EXPECT_EQ(c.request("00" + std::to_string(id++), Gbk(std::string(h.word) + "\r\n" + h.statement),
                            std::chrono::seconds(10)),
                  "0");
    }
    EXPECT_EQ(postgres->log().find("hijacked"), std::string::npos);
    // the rows are as they were, and the connection still serves
    EXPECT_EQ(c.request("0090", slice), "2");
    EXPECT_EQ(c.request("0091", Gbk("读所有\r\n2\r\n1\r\n2\r\n3\r\n")), rowsBefore);
    std::string error;
    EXPECT_TRUE(g_server->exec("SELECT 1 FROM 词汇表 LIMIT 1", "dict" + std::to_string(g_databases), &error)) << error;
}

TEST_F(PostgresParityTest, TheServiceOutlivesADatabaseRestart)
{
    auto postgres = startPostgres();
    RawDictdConnection c(postgres->port());
    ASSERT_TRUE(c.connected());
    const std::string keepAlive = Gbk("无执行\r\nSELECT * FROM 词汇表 WHERE 编号=1");
    ASSERT_EQ(c.request("0011", keepAlive), "1");

    ASSERT_TRUE(g_server->stop()) << g_server->log();
    // while the database is away every request is answered "0" at once, never a hang
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.request("00" + std::to_string(20 + i), keepAlive), "0");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    }
    // a new client is served too (answered "0")
    RawDictdConnection other(postgres->port());
    EXPECT_EQ(other.request("0011", keepAlive), "0");

    ASSERT_TRUE(g_server->start()) << g_server->log();
    // back within the back-off, without a restart of the service
    std::string reply;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int id = 30;
    while (reply != "1" && std::chrono::steady_clock::now() < deadline) {
        reply = c.request("00" + std::to_string(id++ % 90 + 10), keepAlive);
        if (reply != "1") {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    EXPECT_EQ(reply, "1") << postgres->log();
    EXPECT_EQ(other.request("0012", keepAlive), "1");
    EXPECT_TRUE(postgres->waitForLog("database connection back")) << postgres->log();
    EXPECT_EQ(postgres->stop(SIGTERM), 0);
}

} // namespace
} // namespace lindora
