// lindora-translated on PostgreSQL: two dictionary services and two translation servers
// on one database (terms added through one are read through the other and used by both
// servers; a reviewed translation stored through one server is answered by the other),
// the memory's entries as the SQLite store keeps them, and a server that outlives a
// restart of the database. Needs a real PostgreSQL 15 (testsupport/PostgresServer);
// without one the tests are skipped.

#include "PostgresMemoryStore.h"
#include "ServiceProcessSupport.h"
#include "SqliteMemoryStore.h"
#include "dictionary/RemoteDbClient.h"
#include "testsupport/PostgresServer.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace lindora::storage {

// for readable failures: one entry on a line
void PrintTo(const MemoryEntry& e, std::ostream* out)
{
    *out << e.language << " " << e.source.substr(0, 24) << "=" << e.target << " " << OriginName(e.origin) << " "
         << e.created << "/" << e.changed << "/" << (e.lastUsed ? std::to_string(*e.lastUsed) : "-") << "/"
         << e.useCount;
}

} // namespace lindora::storage

namespace {

using lindora::test::ServiceProcess;
using lindora::test::TempDir;
using namespace std::chrono_literals;

const std::string kProgram = LINDORA_TRANSLATED_PROGRAM;
const std::string kDictd = LINDORA_DICTD_PROGRAM;

std::unique_ptr<lindora::test::PostgresServer> g_server;
int g_databases = 0;

lindora::test::HttpReply translate(int port, const std::string& text)
{
    return lindora::test::PostForm(port, lindora::test::FormBody({{"text", text}, {"lan", "lienzh"}}));
}

lindora::test::HttpReply review(int port, const std::string& source, const std::string& target)
{
    return lindora::test::PostForm(
        port, lindora::test::FormBody({{"lan", "lienzh"}, {"source", source}, {"target", target}}),
        "/memory");
}

// How long until the translation of text is expected, polled every 10 ms; a value over
// limit when it never came.
std::chrono::milliseconds timeUntil(int port, const std::string& text, const std::string& expected,
                                    std::chrono::milliseconds limit = 5s)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (translate(port, text).body == expected) {
            return waited;
        }
        if (waited > limit) {
            return limit + 1ms;
        }
        std::this_thread::sleep_for(10ms);
    }
}

class PostgresTranslatedTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (lindora::test::PostgresServer::unavailableReason().empty() && !g_server) {
            g_server = std::make_unique<lindora::test::PostgresServer>();
        }
    }
    static void TearDownTestSuite() { g_server.reset(); }

    void SetUp() override
    {
        if (const std::string why = lindora::test::PostgresServer::unavailableReason(); !why.empty()) {
            GTEST_SKIP() << "skipped: " << why;
        }
        ASSERT_TRUE(g_server && g_server->running()) << (g_server ? g_server->error() : "");
        m_name = "translated" + std::to_string(++g_databases);
        m_uri = g_server->createDictionary(m_name);
        ASSERT_FALSE(m_uri.empty()) << g_server->error();
        ASSERT_TRUE(g_server->exec(
            "INSERT INTO 词汇表 VALUES (1, 'engine', '发动机', '英语', '通用', '中国大陆')", m_name));
    }

    std::unique_ptr<ServiceProcess> startTranslated(std::vector<std::string> extra = {},
                                                    std::string terms = {})
    {
        std::vector<std::string> arguments = {"--port",   "0",  "--database", terms.empty() ? m_uri : terms,
                                              "--memory", m_uri};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto process = std::make_unique<ServiceProcess>(kProgram, arguments);
        m_ports.push_back(process->waitUntilListening());
        return process;
    }

    std::unique_ptr<ServiceProcess> startDictd()
    {
        auto process = std::make_unique<ServiceProcess>(
            kDictd, std::vector<std::string>{"--port", "0", "--database", m_uri});
        m_ports.push_back(process->waitUntilListening());
        return process;
    }

    TempDir m_dir;
    std::string m_name;
    std::string m_uri;
    std::vector<int> m_ports;
};

TEST_F(PostgresTranslatedTest, TwoDictionaryServicesAndTwoTranslationServersShareOneDatabase)
{
    auto dictdA = startDictd();
    auto dictdB = startDictd();
    auto serverX = startTranslated();
    // the other with its password in the URI (trusted here, so any will do): it warns and
    // never shows the password
    std::string withPassword = m_uri;
    withPassword.replace(withPassword.find("lindora_svc@"), 12, "lindora_svc:s3cret-Pw@");
    auto serverY = startTranslated({}, withPassword);
    for (const int port : m_ports) {
        ASSERT_GT(port, 0);
    }
    const int a = m_ports[0], b = m_ports[1], x = m_ports[2], y = m_ports[3];
    EXPECT_TRUE(serverY->waitForLogLines("is written in its URI", 1));
    for (const std::string& line : serverY->logLines()) {
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
    for (const int port : {x, y}) {
        ASSERT_EQ(translate(port, "the zorblax engine").body, "the zorblax 发动机");
    }

    lindora::RemoteDbClient first;
    lindora::RemoteDbClient second;
    ASSERT_TRUE(first.Connect("127.0.0.1", a, 10000));
    ASSERT_TRUE(second.Connect("127.0.0.1", b, 10000));
    ASSERT_TRUE(first.Execute("insert into 词汇表 (单词,词义,语种,类别,地域) values "
                              "('zorblax','佐布拉克斯','英语','通用','中国大陆')"));
    // read at once through the other service
    const int records = second.Query("select * from 词汇表 where 单词='ZORBLAX'");
    ASSERT_GT(records, 0);
    EXPECT_EQ(second.ReadField(records, 3), "佐布拉克斯");
    second.CloseRecordSet(records);
    // used by both servers within a second
    for (const int port : {x, y}) {
        EXPECT_LE(timeUntil(port, "the zorblax engine", "the 佐布拉克斯 发动机"), 1s) << port;
    }
    // a change through the second service reaches both servers too
    ASSERT_TRUE(second.Execute("update 词汇表 set 词义='佐布拉克斯牌' where 单词='zorblax'"));
    for (const int port : {x, y}) {
        EXPECT_LE(timeUntil(port, "the zorblax engine", "the 佐布拉克斯牌 发动机"), 1s) << port;
    }

    // a reviewed translation stored through one server is answered by the other, at once
    const auto stored = review(x, "the zorblax engine", "佐氏发动机（审校）");
    ASSERT_EQ(stored.status, 200) << stored.body;
    EXPECT_EQ(translate(y, "the zorblax engine").body, "佐氏发动机（审校）");
    EXPECT_EQ(translate(x, "the zorblax engine").body, "佐氏发动机（审校）");
    // the same segment reviewed anew through the other server replaces it for both
    ASSERT_EQ(review(y, "the zorblax engine", "佐氏引擎").status, 200);
    EXPECT_EQ(translate(x, "the zorblax engine").body, "佐氏引擎");

    for (auto* process : {serverX.get(), serverY.get(), dictdA.get(), dictdB.get()}) {
        EXPECT_EQ(process->stop(SIGTERM), 0);
    }
}

TEST_F(PostgresTranslatedTest, AServerOutlivesADatabaseRestartAnswering503Meanwhile)
{
    const std::string seed = m_dir.file("seed.sqlite");
    ASSERT_EQ(lindora::test::WriteTermsDatabase(seed, ""), "");
    auto server = startTranslated({"--seed", seed});
    // beside it one without a memory: its terms alone must not be served stale either
    ServiceProcess termsOnly(kProgram, {"--port", "0", "--database", m_uri});
    const int port = m_ports[0];
    const int termsPort = termsOnly.waitUntilListening();
    ASSERT_GT(port, 0);
    ASSERT_GT(termsPort, 0);
    // an option that does not apply to a database is said, not silently dropped
    EXPECT_TRUE(server->waitForLogLines("--seed does not apply to a PostgreSQL database", 1));
    ASSERT_EQ(translate(port, "the engine").body, "the 发动机");
    ASSERT_EQ(review(port, "a reviewed line", "审校").status, 200);

    ASSERT_TRUE(g_server->stop()) << g_server->log();
    // 503 within moments, each answer quick: never the stale terms, never a hang
    bool away = false;
    const auto gone = std::chrono::steady_clock::now();
    while (!away && std::chrono::steady_clock::now() - gone < 10s) {
        away = translate(port, "the engine").status == 503 && translate(termsPort, "the engine").status == 503;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(away);
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(translate(port, "the engine").status, 503);
        EXPECT_EQ(translate(termsPort, "the engine").status, 503);
        const auto stored = review(port, "another line", "另一行");
        EXPECT_EQ(stored.status, 503) << stored.body;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    }

    ASSERT_TRUE(g_server->start()) << g_server->log();
    // back without a restart of the server
    EXPECT_LE(timeUntil(port, "the engine", "the 发动机", 20s), 20s) << g_server->log();
    EXPECT_LE(timeUntil(termsPort, "the engine", "the 发动机", 20s), 20s);
    EXPECT_EQ(translate(port, "a reviewed line").body, "审校");
    EXPECT_EQ(review(port, "another line", "另一行").status, 200);
    // and listening again: a term written by anyone after the restart is used
    ASSERT_TRUE(g_server->exec(
        "INSERT INTO 词汇表 (单词, 词义, 语种, 类别, 地域) VALUES ('gearbox', '变速箱', '英语', "
        "'通用', '中国大陆')",
        m_name));
    EXPECT_LE(timeUntil(port, "the engine gearbox", "the 发动机 变速箱"), 1s);
    EXPECT_TRUE(server->waitForLogLines("terms readable again", 1));
    EXPECT_EQ(server->stop(SIGTERM), 0);
    EXPECT_EQ(termsOnly.stop(SIGTERM), 0);
}

// The same writes through both stores leave the same entries: keys, targets, origins,
// times and use counts.
TEST_F(PostgresTranslatedTest, TheMemoryKeepsTheSameEntriesAsTheSqliteStore)
{
    using namespace lindora::storage;
    SqliteMemoryStore sqlite;
    PostgresMemoryStore postgres;
    std::string error;
    ASSERT_TRUE(sqlite.open(m_dir.file("memory.sqlite"), &error)) << error;
    ASSERT_TRUE(postgres.open(m_uri, &error)) << error;
    const std::string longSource(5000, 'x'); // past what a plain index of the text could hold
    using Kind = MemoryWrite::Kind;
    const std::vector<std::vector<MemoryWrite>> batches = {
        {{Kind::Learn, "lienzh", "Hello.", "你好。", 0, 100},
         {Kind::Learn, "dezh", "Hallo.", "你好。", 0, 101}},
        {{Kind::Review, "lienzh", "Hello.", "您好。", 0, 102},
         {Kind::Learn, "lienzh", longSource, "长", 0, 103}},
        // the same target again changes nothing; a new one changes the target and its time
        {{Kind::Learn, "lienzh", "Hello.", "你好。", 0, 104},
         {Kind::Learn, "dezh", "Hallo.", "哈喽。", 0, 105}},
        {{Kind::Review, "lienzh", "it's 'quoted' \\ 100%", "引号", 0, 106}},
    };
    for (const auto& batch : batches) {
        ASSERT_TRUE(sqlite.apply(batch, &error)) << error;
        ASSERT_TRUE(postgres.apply(batch, &error)) << error;
    }
    // uses, by the ids each store gave
    for (MemoryStore* store : {static_cast<MemoryStore*>(&sqlite), static_cast<MemoryStore*>(&postgres)}) {
        const auto reviewed = store->find("lienzh", "Hello.", true, &error);
        ASSERT_TRUE(reviewed) << error;
        EXPECT_EQ(reviewed->target, "您好。");
        EXPECT_EQ(reviewed->origin, MemoryOrigin::Reviewed);
        EXPECT_FALSE(store->find("dezh", "Hallo.", false, &error));  // reviewed only
        EXPECT_FALSE(store->find("lienzh", "hello.", true, &error)); // the key is exact
        const auto machine = store->find("dezh", "Hallo.", true, &error);
        ASSERT_TRUE(machine);
        ASSERT_TRUE(store->apply({{Kind::Use, {}, {}, {}, reviewed->id, 200},
                                  {Kind::Use, {}, {}, {}, machine->id, 150},
                                  {Kind::Use, {}, {}, {}, reviewed->id, 180}},
                                 &error))
            << error;
        EXPECT_EQ(store->find("lienzh", longSource, true, &error)->target, "长");
    }
    // an import replaces whole entries and tells which it replaced; one never committed
    // leaves nothing
    const MemoryEntry imported{"lienzh", "Hello.", "进口的您好", MemoryOrigin::Reviewed, 10, 20, 30, 7};
    const MemoryEntry added{"fr", "Salut.", "嗨。", MemoryOrigin::Machine, 11, 12, std::nullopt, 0};
    for (MemoryStore* store : {static_cast<MemoryStore*>(&sqlite), static_cast<MemoryStore*>(&postgres)}) {
        {
            auto abandoned = store->beginImport(&error);
            ASSERT_TRUE(abandoned) << error;
            bool replaced = true;
            ASSERT_TRUE(abandoned->add({"ru", "Привет.", "你好", MemoryOrigin::Machine, 1, 1, {}, 0},
                                       &replaced, &error));
        }
        auto import = store->beginImport(&error);
        ASSERT_TRUE(import) << error;
        bool replaced = false;
        ASSERT_TRUE(import->add(imported, &replaced, &error)) << error;
        EXPECT_TRUE(replaced);
        ASSERT_TRUE(import->add(added, &replaced, &error)) << error;
        EXPECT_FALSE(replaced);
        ASSERT_TRUE(import->commit(&error)) << error;
    }

    const auto all = [&error](MemoryStore& store, std::optional<MemoryOrigin> origin) {
        std::vector<MemoryEntry> entries;
        EXPECT_TRUE(store.entries(
            origin,
            [&entries](const MemoryEntry& e) {
                entries.push_back(e);
                return true;
            },
            &error))
            << error;
        return entries;
    };
    const auto expected = all(sqlite, std::nullopt);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(all(postgres, std::nullopt), expected);
    EXPECT_EQ(all(postgres, MemoryOrigin::Reviewed), all(sqlite, MemoryOrigin::Reviewed));
    EXPECT_EQ(postgres.languages(std::nullopt, &error), sqlite.languages(std::nullopt, &error));
    EXPECT_EQ(postgres.languages(MemoryOrigin::Reviewed, &error),
              sqlite.languages(MemoryOrigin::Reviewed, &error));
    const auto counts = postgres.counts(&error);
    ASSERT_TRUE(counts) << error;
    EXPECT_EQ(counts->machine, 4);
    EXPECT_EQ(counts->reviewed, 2);

    // two servers learning the same segment at once make one entry
    PostgresMemoryStore other;
    ASSERT_TRUE(other.open(m_uri, &error)) << error;
    std::thread racer([&other] {
        std::string ignored;
        other.apply({{Kind::Learn, "ja", "同時", "同时", 0, 300}}, &ignored);
    });
    EXPECT_TRUE(postgres.apply({{Kind::Learn, "ja", "同時", "同时", 0, 300}}, &error)) << error;
    racer.join();
    EXPECT_EQ(postgres.counts(&error)->machine, 5);
}

// A memory table the role may not write, or none at all, is refused at start with the
// reason, never found out at the first review.
TEST_F(PostgresTranslatedTest, AMemoryTheRoleCannotWriteIsRefusedAtStart)
{
    ASSERT_TRUE(g_server->exec("DO $$ BEGIN CREATE ROLE lindora_reader LOGIN IN ROLE lindora_terms_reader; "
                               "EXCEPTION WHEN duplicate_object THEN NULL; END $$"));
    std::string readerUri = m_uri;
    readerUri.replace(readerUri.find("lindora_svc@"), 12, "lindora_reader@");
    ServiceProcess readOnly(kProgram, {"--port", "0", "--database", readerUri, "--memory", readerUri});
    EXPECT_EQ(readOnly.wait(), 1);
    EXPECT_TRUE(readOnly.waitForLogLines("may not write memory_entries", 1));
    // the terms alone need no more than the reader's role
    ServiceProcess termsOnly(kProgram, {"--port", "0", "--database", readerUri});
    const int port = termsOnly.waitUntilListening();
    ASSERT_GT(port, 0);
    EXPECT_EQ(translate(port, "the engine").body, "the 发动机");
    EXPECT_EQ(termsOnly.stop(SIGTERM), 0);

    ASSERT_TRUE(g_server->exec("DROP TABLE memory_entries", m_name));
    ServiceProcess noTable(kProgram, {"--port", "0", "--database", m_uri, "--memory", m_uri});
    EXPECT_EQ(noTable.wait(), 1);
    EXPECT_TRUE(noTable.waitForLogLines("no table memory_entries", 1));
}

} // namespace
