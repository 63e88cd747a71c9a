// The glossary backend follows its terminology while it runs: lindora-translated and
// lindora-dictd started as child processes on one database, terms written through
// lindora-dictd's protocol with the dictionary's own client.

#include "ServiceProcessSupport.h"
#include "dictionary/RemoteDbClient.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <thread>

using lindora::test::ServiceProcess;
using lindora::test::TempDir;

namespace {

// Paths of the built programs, supplied by the build as macros.
const std::string kProgram = LINDORA_TRANSLATED_PROGRAM;
const std::string kDictd = LINDORA_DICTD_PROGRAM;

// Posts the text as a form to the translation service and returns the reply body as is.
std::string translate(int port, const std::string& text)
{
    return lindora::test::PostForm(port, lindora::test::FormBody({{"text", text}, {"lan", "lienzh"}})).body;
}

// How long until the translation of text is expected, polled every 10 ms; a value
// over limit when it never came.
std::chrono::milliseconds timeUntil(int port, const std::string& text, const std::string& expected,
                                    std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    // The wait is measured before each request, so the returned value does not include the time of
    // the request that succeeded. Giving up returns limit + 1 ms, so an EXPECT_LE against the
    // limit fails.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (translate(port, text) == expected) {
            return waited;
        }
        if (waited > limit) {
            return limit + std::chrono::milliseconds(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// sqlite3_open creates the file if it is missing, and sqlite3_exec can run several statements;
// false when either step fails. The handle is closed in both cases.
bool runSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// Overwrites the file in place (same inode), as a disk fault or a stray writer would.
void overwrite(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace

TEST(LiveTermsTest, TermsWrittenThroughTheDictionaryServiceReachTheNextTranslationWithinASecond)
{
    TempDir dir;
    const std::string database = dir.file("terms.sqlite");
    ASSERT_EQ(lindora::test::WriteTermsDatabase(
                  database, "INSERT INTO 词汇表 VALUES (1, 'engine', '发动机', '英语', '通用', '中国大陆');"),
              "");
    // Both services run on the same database file, each on a port the OS picks, which
    // waitUntilListening returns.
    ServiceProcess dictd(kDictd, {"--port", "0", "--database", database});
    const int dictdPort = dictd.waitUntilListening();
    ASSERT_GT(dictdPort, 0);
    ServiceProcess service(kProgram, {"--port", "0", "--database", database});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    // Before any change, the unknown word stays as it is and only the known term is replaced.
    ASSERT_EQ(translate(port, "the zorblax engine"), "the zorblax 发动机");

    lindora::RemoteDbClient client;
    ASSERT_TRUE(client.Connect("127.0.0.1", dictdPort, 10000));
    // what the dictionary page sends for "增 加", "修 改" and "删 除"
    const struct {
        const char* what;
        std::string statement;
        const char* expected;
    } steps[] = {
        {"added", "insert into 词汇表 (单词,词义,语种,类别,地域) values ('zorblax','佐布拉克斯','英语','通用','中国大陆')",
         "the 佐布拉克斯 发动机"},
        {"changed", "update 词汇表 set 词义='佐布拉克斯牌' where 单词='zorblax'", "the 佐布拉克斯牌 发动机"},
        {"a phrase added", "insert into 词汇表 (单词,词义,语种,类别,地域) values ('zorblax engine','佐氏引擎','英语','通用','中国大陆')",
         "the 佐氏引擎"},
        {"deleted", "delete * from 词汇表 where 单词='zorblax engine'", "the 佐布拉克斯牌 发动机"},
        {"all gone", "delete * from 词汇表 where 单词='zorblax'", "the zorblax 发动机"},
    };
    // Each change goes through the dictionary service, then the translation must show it within a
    // second, polled by timeUntil. The phrase step shows the longer entry "zorblax engine" taking
    // precedence over the single words, and deleting it brings back word-by-word replacement.
    for (const auto& step : steps) {
        ASSERT_TRUE(client.Execute(step.statement)) << step.what;
        EXPECT_LE(timeUntil(port, "the zorblax engine", step.expected), std::chrono::seconds(1)) << step.what;
    }
    // The reload message is expected five times, as many as the changes made.
    EXPECT_TRUE(service.waitForLogLines("terms reloaded", 5));
    EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(LiveTermsTest, AReloadThatFailsKeepsTheTermsInUseAndSaysSoOnce)
{
    TempDir dir;
    const std::string database = dir.file("terms.sqlite");
    ASSERT_EQ(lindora::test::WriteTermsDatabase(
                  database, "INSERT INTO 词汇表 VALUES (1, 'apple', '苹果', '英语', '通用', '中国大陆');"),
              "");
    // The intact file's bytes, kept so each kind of damage can be undone by writing them back.
    std::string good;
    {
        std::ifstream in(database, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ServiceProcess service(kProgram, {"--port", "0", "--database", database});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    ASSERT_EQ(translate(port, "apple"), "苹果");

    const struct {
        const char* what;
        std::function<void()> damage;
        std::function<void()> repair;
    } damages[] = {
        {"the table renamed", [&] { ASSERT_TRUE(runSql(database, "ALTER TABLE 词汇表 RENAME TO gone")); },
         [&] { ASSERT_TRUE(runSql(database, "ALTER TABLE gone RENAME TO 词汇表")); }},
        {"garbage over the file", [&] { overwrite(database, std::string(good.size(), 'x')); },
         [&] { overwrite(database, good); }},
        {"the file removed", [&] { std::filesystem::remove(database); }, [&] { overwrite(database, good); }},
    };
    // One failure message is expected per damage, so the expected log count rises by one each time
    // round.
    std::size_t failures = 0;
    for (const auto& d : damages) {
        d.damage();
        ++failures;
        // The message names 1 term because the database was seeded with one row.
        EXPECT_TRUE(service.waitForLogLines("terms not reloaded, keeping the previous 1 terms", failures,
                                            std::chrono::seconds(5)))
            << d.what;
        EXPECT_EQ(translate(port, "apple"), "苹果") << d.what;
        // it keeps trying every second, and says nothing more until it works again
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        // A 1 ms limit makes this an immediate check: after 2.5 s of retries there must still be
        // only one failure message for this damage.
        EXPECT_FALSE(service.waitForLogLines("terms not reloaded", failures + 1, std::chrono::milliseconds(1)))
            << d.what;
        // Restoring after the file was removed recreates it from the saved bytes, since the
        // ofstream creates a missing file.
        d.repair();
        // The recovery message also appears once per damage, so its count matches failures.
        EXPECT_TRUE(service.waitForLogLines("terms readable again", failures, std::chrono::seconds(5))) << d.what;
        EXPECT_EQ(translate(port, "apple"), "苹果") << d.what;
    }
    // and it follows the file again
    ASSERT_TRUE(runSql(database, "UPDATE 词汇表 SET 词义 = '苹果（新）' WHERE 编号 = 1"));
    EXPECT_LE(timeUntil(port, "apple", "苹果（新）"), std::chrono::seconds(1));
    EXPECT_EQ(service.stop(SIGTERM), 0);
}
