// Imports and exports through the real lindora-dictd, started on a free port: batches
// the service takes whole (and a stop or a lost connection leaves only whole ones), a
// row it refuses found among its batch, the table read back in slices.
#include "dictionary/ServiceTermStore.h"

#include "DictdProcessSupport.h"
#include "dictionary/RemoteDbClient.h"
#include "dictionary/TermExport.h"
#include "dictionary/TermFileReader.h"
#include "dictionary/TermImport.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <atomic>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <thread>

namespace lindora {
namespace {

using namespace std::chrono_literals;

std::size_t rowCount(const std::string& database)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // the service may be checkpointing its journal
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    std::size_t count = 0;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM 词汇表", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

std::vector<ImportedTerm> rows(std::size_t count, std::size_t meaningBytes = 0)
{
    std::vector<ImportedTerm> out;
    for (std::size_t i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        std::string meaning = "义" + n;
        meaning.resize(std::max(meaning.size(), meaningBytes), 'x');
        out.push_back({{"term" + n, meaning, "英语", "通用", "中国大陆"}, static_cast<int>(i)});
    }
    return out;
}

class ServiceTermStoreTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> arguments = {})
    {
        m_database = m_dir.file("terms.sqlite");
        ASSERT_EQ(test::WriteTermsDatabase(m_database, ""), "");
        m_service = std::make_unique<test::DictdProcess>(m_database, m_dir.file("dictd.log"), 0, arguments);
        ASSERT_GT(m_service->port(), 0) << m_service->log();
        ASSERT_TRUE(m_client.Connect("127.0.0.1", m_service->port(), 30000));
    }

    test::TempDir m_dir;
    std::string m_database;
    std::unique_ptr<test::DictdProcess> m_service;
    RemoteDbClient m_client;
};

TEST_F(ServiceTermStoreTest, ImportsInWholeBatchesThatTheServiceTakesAtItsDefaultLimits)
{
    start();
    ServiceTermStore store(m_client);
    // long meanings make a batch of about a megabyte: still one "多句执行" the service takes
    const ImportOutcome outcome = RunTermImport(rows(2500, 900), store);
    EXPECT_EQ(outcome.status, TermJobStatus::Done) << outcome.error << m_service->log();
    EXPECT_EQ(outcome.written, 2500u);
    EXPECT_EQ(rowCount(m_database), 2500u);
    // a row that is there already is not written twice, even without a preview
    EXPECT_TRUE(store.writeTerms({rows(1, 900)[0].fields}));
    EXPECT_EQ(rowCount(m_database), 2500u);
}

TEST_F(ServiceTermStoreTest, AStopInTheMiddleLeavesWholeBatchesOnly)
{
    start();
    ServiceTermStore store(m_client);
    std::stop_source stop;
    const ImportOutcome outcome = RunTermImport(
        rows(5500), store,
        [&](std::size_t done, std::size_t) {
            if (done >= 2 * ServiceTermStore::kWriteBatchRows) {
                stop.request_stop();
            }
        },
        stop.get_token());
    EXPECT_EQ(outcome.status, TermJobStatus::Stopped);
    EXPECT_EQ(outcome.written, 2000u);
    EXPECT_EQ(outcome.remaining, 3500u);
    EXPECT_EQ(rowCount(m_database), 2000u);
}

TEST_F(ServiceTermStoreTest, AConnectionCutDuringABatchLeavesWholeBatchesOnly)
{
    start();
    ServiceTermStore store(m_client);
    std::atomic<std::size_t> written{0};
    std::jthread cutter([&] {
        while (written.load() < ServiceTermStore::kWriteBatchRows) {
            std::this_thread::sleep_for(1ms);
        }
        // mid-way through the next batch, most likely: it is rolled back or kept whole
        m_client.Close();
    });
    const ImportOutcome outcome =
        RunTermImport(rows(20000, 200), store, [&](std::size_t done, std::size_t) { written = done; });
    cutter.join();
    EXPECT_EQ(outcome.status, TermJobStatus::Failed);
    EXPECT_EQ(outcome.error, "与词库服务的连接已断开");
    // the service may have finished the batch in flight before it saw the close
    const std::size_t count = rowCount(m_database);
    EXPECT_EQ(count % ServiceTermStore::kWriteBatchRows, 0u) << count;
    EXPECT_GE(count, outcome.written);
    EXPECT_LE(count, outcome.written + ServiceTermStore::kWriteBatchRows);
}

TEST_F(ServiceTermStoreTest, ARowTheServiceRefusesIsFoundAndTheRestWritten)
{
    // statements may be at most twice the value limit: 128 KiB here
    start({"--max-value-bytes", "65536"});
    ServiceTermStore store(m_client);
    std::vector<ImportedTerm> input = rows(1500);
    input[700].fields.word = std::string(200000, 'w');
    const ImportOutcome outcome = RunTermImport(input, store);
    EXPECT_EQ(outcome.status, TermJobStatus::Done) << outcome.error;
    EXPECT_EQ(outcome.written, 1499u);
    ASSERT_EQ(outcome.refused.size(), 1u);
    EXPECT_EQ(outcome.refused[0].line, 701);
    EXPECT_EQ(rowCount(m_database), 1499u);
}

TEST_F(ServiceTermStoreTest, ThePreviewAndTheExportReadTheTableThroughTheService)
{
    start();
    ServiceTermStore store(m_client);
    ASSERT_EQ(RunTermImport(rows(23456), store).written, 23456u);

    TermFileContent content;
    content.terms = rows(3);
    content.terms[0].fields.word = "TERM1"; // the table's 单词 ignores ASCII case
    content.terms[1].fields.meaning = "另一个意思";
    content.terms.push_back({{"new", "新", "", "通用", "中国大陆"}, 4});
    const ImportPlan plan = PlanTermImport(content, "英语", store);
    ASSERT_EQ(plan.status, TermJobStatus::Done) << plan.error;
    EXPECT_EQ(plan.existing, 2u);
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[1].fields.language, "英语");

    const std::string path = m_dir.file("all.tsv");
    const ExportOutcome outcome = ExportTermStore(store, path, TermFileFormat::Tsv);
    ASSERT_EQ(outcome.status, TermJobStatus::Done) << outcome.error;
    EXPECT_EQ(outcome.rows, 23456u);
    const TermFileContent back = ReadTermFile(path);
    ASSERT_EQ(back.terms.size(), 23456u);
    EXPECT_EQ(back.terms[0].fields.word, "term1");
    EXPECT_EQ(back.terms[23455].fields.word, "term23456");
}

TEST_F(ServiceTermStoreTest, RowsTooLongForOneReplyAreExportedWholeInSmallerSlices)
{
    // 17 meanings of a million characters (the service's longest value is 1 MiB): one
    // slice would make a 17 MB reply, over the service's 16 MiB, and the service answers
    // "0" to the read, which must not pass for the end of the table
    m_database = m_dir.file("long.sqlite");
    ASSERT_EQ(test::WriteTermsDatabase(m_database,
                                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n "
                                       "WHERE i<17) INSERT INTO 词汇表(单词,词义,语种,类别,地域) SELECT "
                                       "'long'||i, hex(zeroblob(500000)), '英语', "
                                       "'通用', '中国大陆' FROM n;"),
              "");
    m_service = std::make_unique<test::DictdProcess>(m_database, m_dir.file("dictd.log"));
    ASSERT_GT(m_service->port(), 0) << m_service->log();
    ASSERT_TRUE(m_client.Connect("127.0.0.1", m_service->port(), 30000));
    ServiceTermStore store(m_client);
    const ExportOutcome outcome = ExportTermStore(store, m_dir.file("long.csv"), TermFileFormat::Csv);
    ASSERT_EQ(outcome.status, TermJobStatus::Done) << outcome.error << m_service->log();
    EXPECT_EQ(outcome.rows, 17u);
    const TermFileContent back = ReadTermFile(m_dir.file("long.csv"));
    ASSERT_EQ(back.terms.size(), 17u);
    EXPECT_EQ(back.terms[16].fields.meaning.size(), 1000000u);
}

TEST_F(ServiceTermStoreTest, ACountThatTheServiceDoesNotAnswerFailsTheExport)
{
    start();
    ServiceTermStore store(m_client);
    m_service->kill9();
    const ExportOutcome outcome = ExportTermStore(store, m_dir.file("x.tbx"), TermFileFormat::Tbx);
    EXPECT_EQ(outcome.status, TermJobStatus::Failed);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("x.tbx")));
}

} // namespace
} // namespace lindora
