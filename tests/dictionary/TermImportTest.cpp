// The import's plan and batched writes, and the export, against a store in memory that
// can refuse rows, lose its connection or fail large reads; and the export's file,
// which replaces an older one only when it is complete.
#include "dictionary/TermImport.h"

#include "dictionary/TermExport.h"
#include "dictionary/TermFileReader.h"
#include "dictionary/TermFileSystem.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stop_token>
#include <sys/stat.h>

namespace lindora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A TermStore held in one vector, for tests: its public fields set the batch, request and slice
// sizes it reports, and inject refusals, a lost connection, over-large reads and a hook after each
// write.
class MemoryStore final : public TermStore {
public:
    // Each call scans it in vector order, so reads come back in number order only while rows are
    // pushed with rising numbers, as every test here does.
    std::vector<TermRow> table;
    // Returned by writeBatchRows; with the default of 3, seven rows are expected to arrive as
    // writes of 3, 3 and 1.
    std::size_t batchRows = 3;
    // Returned by findBatchWords; with 2, three distinct words are expected as requests of 2 and
    // 1.
    std::size_t findWords = 2;
    // Returned by readSliceRows, the number of rows the export is expected to ask for at a time.
    std::size_t sliceRows = 4;
    // Tested against every row of a batch before any is stored, so one refused row makes the whole
    // batch fail with nothing written.
    std::function<bool(const TermFields&)> refuses = [](const TermFields&) { return false; };
    // writes (whole batches) after which the connection breaks
    int writesBeforeBreak = -1;
    // reads of more rows than this fail as a reply over the service's cap would
    std::size_t readCap = 1000;
    // Sizes of successful writes only; a refused or broken write adds nothing here.
    std::vector<std::size_t> writeSizes;
    // Recorded before the broken check, so requests made after the connection broke are counted
    // too.
    std::vector<std::size_t> findSizes;
    // Runs after the rows are stored and the break counter is lowered, so a test can react to a
    // write that has completed, as the stop test does.
    std::function<void()> afterWrite;

    // Matches by comparing TermEntryKey values built from the word alone, with the other fields
    // blank, so the match follows whatever that key makes equal; the plan test expects the stored
    // "Bank" to be found for "bank".
    bool findTerms(const std::vector<std::string>& words, std::vector<TermFields>& found) override
    {
        findSizes.push_back(words.size());
        if (m_broken) {
            return fail("与词库服务的连接已断开");
        }
        // A row is appended once for each requested word it matches, and found is added to, not
        // cleared.
        for (const TermRow& row : table) {
            for (const std::string& word : words) {
                if (TermEntryKey({row.fields.word, "", "", "", ""}) == TermEntryKey({word, "", "", "", ""})) {
                    found.push_back(row.fields);
                }
            }
        }
        return true;
    }

    bool writeTerms(const std::vector<TermFields>& rows) override
    {
        // A count of -1 never reaches 0, so it never breaks; with 2 and batches of three, two
        // writes store 6 rows and the third call breaks the connection for good.
        if (m_broken || writesBeforeBreak == 0) {
            m_broken = true;
            return fail("与词库服务的连接已断开");
        }
        // Checking the whole batch first keeps a batch all or nothing, which the refusal tests
        // depend on.
        for (const TermFields& row : rows) {
            if (refuses(row)) {
                return fail("词库服务拒绝了这批词条");
            }
        }
        writeSizes.push_back(rows.size());
        for (const TermFields& row : rows) {
            // Numbers run from the table's current size plus one, so rows written into an empty
            // table get 1, 2, 3 and so on.
            table.push_back({static_cast<int>(table.size() + 1), row});
        }
        // Only a positive count is lowered, so -1 stays "never break" and 0 is reached only by
        // counting down.
        if (writesBeforeBreak > 0) {
            --writesBeforeBreak;
        }
        if (afterWrite) {
            afterWrite();
        }
        return true;
    }

    bool readTerms(int after, std::size_t limit, std::vector<TermRow>& rows) override
    {
        if (m_broken) {
            return fail("与词库服务的连接已断开");
        }
        // An over-cap request fails whole, with no rows added; with a cap of 2, a slice of 8 fails
        // and the export is expected to take smaller ones.
        if (limit > readCap) {
            return fail("词库服务没有回答查询");
        }
        // Takes rows numbered above after, up to limit in total, appending to rows as they are.
        for (const TermRow& row : table) {
            if (row.number > after && rows.size() < limit) {
                rows.push_back(row);
            }
        }
        return true;
    }

    std::optional<std::size_t> countTerms() override { return table.size(); }
    std::string lastError() const override { return m_error; }
    bool broken() const override { return m_broken; }
    std::size_t writeBatchRows() const override { return batchRows; }
    std::size_t findBatchWords() const override { return findWords; }
    std::size_t readSliceRows() const override { return sliceRows; }

    // Sets only the flag; the message is stored by the next find, write or read, each of which
    // then fails.
    void breakConnection() { m_broken = true; }

private:
    // Keeps the message for lastError and returns false, so each failing branch can return its
    // result directly.
    bool fail(std::string error)
    {
        m_error = std::move(error);
        return false;
    }
    bool m_broken = false;
    std::string m_error;
};

// Row i gets word prefix+i, meaning 义+i, 英语, 通用, 中国大陆 and line i; a count below 1 gives no rows.
std::vector<ImportedTerm> numberedRows(int count, std::string_view prefix = "w")
{
    std::vector<ImportedTerm> rows;
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({{std::string(prefix) + n, "义" + n, "英语", "通用", "中国大陆"}, i});
    }
    return rows;
}

// An empty 语种 takes the default language before the comparison, and the region takes no part in
// it: "BANK" in 台湾 is still counted as a repeat of the second row.
TEST(TermImport, PlanLeavesOutRowsTheTableHasAndRepeatsOfTheFile)
{
    MemoryStore store;
    store.table = {{1, {"Bank", "银行", "英语", "金融", "中国大陆"}},
                   {2, {"tree", "树", "德语", "通用", "中国大陆"}}};
    TermFileContent content;
    content.terms = {
        {{"bank", "银行", "", "通用", "中国大陆"}, 1},   // in the table (单词 without regard to case)
        {{"bank", "河岸", "", "通用", "中国大陆"}, 2},   // another meaning: new
        {{"tree", "树", "", "通用", "中国大陆"}, 3},     // the table's is German: new in English
        {{"BANK", "河岸", "", "通用", "台湾"}, 4},       // repeats line 2
        {{"leaf", "叶", "德语", "通用", "中国大陆"}, 5}, // its own language stays
    };
    // "英语" is the language given to rows whose own 语种 is empty.
    const ImportPlan plan = PlanTermImport(content, "英语", store);
    ASSERT_EQ(plan.status, TermJobStatus::Done);
    EXPECT_EQ(plan.existing, 1u);
    EXPECT_EQ(plan.repeated, 1u);
    std::vector<std::string> planned;
    for (const ImportedTerm& row : plan.rows) {
        planned.push_back(row.fields.word + "/" + row.fields.meaning + "/" + row.fields.language);
    }
    EXPECT_THAT(planned, ElementsAre("bank/河岸/英语", "tree/树/英语", "leaf/叶/德语"));
    // three distinct words, two a request: "bank" is asked once whatever its case
    EXPECT_THAT(store.findSizes, ElementsAre(2u, 1u));
    // The fourth line reports no read problems, since the content was built without any.
    EXPECT_THAT(ImportPreviewLines(content, plan),
                ElementsAre("新词条 3 条", "已在词库中 1 条（单词、语种和词义都相同，跳过）",
                            "文件中重复 1 条（跳过）", "无法读取 0 处"));
}

// With the connection already broken, the plan's error is expected to be the store's own message.
TEST(TermImport, APlanThatCannotAskTheStoreFails)
{
    MemoryStore store;
    store.breakConnection();
    TermFileContent content;
    content.terms = numberedRows(3);
    const ImportPlan plan = PlanTermImport(content, "英语", store);
    EXPECT_EQ(plan.status, TermJobStatus::Failed);
    EXPECT_EQ(plan.error, "与词库服务的连接已断开");
}

// Progress is reported after each batch as rows written so far against the total.
TEST(TermImport, WritesInBatchesAndReportsProgress)
{
    MemoryStore store;
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    const ImportOutcome outcome =
        RunTermImport(numberedRows(7), store,
                      [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });
    EXPECT_EQ(outcome.status, TermJobStatus::Done);
    EXPECT_EQ(outcome.written, 7u);
    EXPECT_THAT(store.writeSizes, ElementsAre(3u, 3u, 1u));
    EXPECT_THAT(progress, ElementsAre(std::pair<std::size_t, std::size_t>{3, 7},
                                      std::pair<std::size_t, std::size_t>{6, 7},
                                      std::pair<std::size_t, std::size_t>{7, 7}));
    EXPECT_EQ(ImportOutcomeMessage(outcome), "导入完成：已导入 7 条。");
}

// The stop is requested inside the second write, so it can only take effect before the third
// batch.
TEST(TermImport, AStopBetweenBatchesLeavesWholeBatchesOnly)
{
    MemoryStore store;
    std::stop_source stop;
    store.afterWrite = [&] {
        if (store.writeSizes.size() == 2) {
            stop.request_stop();
        }
    };
    // An empty progress callback is passed so that a stop token can be given.
    const ImportOutcome outcome = RunTermImport(numberedRows(10), store, {}, stop.get_token());
    EXPECT_EQ(outcome.status, TermJobStatus::Stopped);
    EXPECT_EQ(outcome.written, 6u);
    EXPECT_EQ(outcome.remaining, 4u);
    EXPECT_EQ(store.table.size(), 6u);
    EXPECT_EQ(ImportOutcomeMessage(outcome), "导入已停止：已导入 6 条，4 条未导入。");
}

// With batches of eight, w1 to w8 form one batch that the store refuses whole; expecting six of
// them plus w9 and w10 stored means the import must retry that batch in smaller parts.
TEST(TermImport, ARefusedRowCostsOnlyItself)
{
    MemoryStore store;
    store.batchRows = 8;
    store.refuses = [](const TermFields& row) { return row.word == "w3" || row.word == "w8"; };
    const ImportOutcome outcome = RunTermImport(numberedRows(10), store);
    EXPECT_EQ(outcome.status, TermJobStatus::Done);
    EXPECT_EQ(outcome.written, 8u);
    EXPECT_THAT(outcome.refused, ElementsAre(TermFileProblem{3, "词库服务拒绝了这一条：w3"},
                                             TermFileProblem{8, "词库服务拒绝了这一条：w8"}));
    EXPECT_EQ(store.table.size(), 8u);
    EXPECT_THAT(ImportOutcomeMessage(outcome), HasSubstr("第 3 行：词库服务拒绝了这一条：w3"));
}

TEST(TermImport, AStoreThatTakesNothingEndsTheImportInsteadOfTryingEveryRow)
{
    MemoryStore store;
    store.batchRows = 1000;
    store.refuses = [](const TermFields&) { return true; };
    std::size_t attempts = 0;
    // A copy of the old predicate is captured, because a lambda calling store.refuses after being
    // stored in it would call itself.
    const auto refuses = store.refuses;
    store.refuses = [&](const TermFields& row) {
        ++attempts;
        return refuses(row);
    };
    const ImportOutcome outcome = RunTermImport(numberedRows(3000), store);
    EXPECT_EQ(outcome.status, TermJobStatus::Failed);
    EXPECT_EQ(outcome.written, 0u);
    // Three batches of 1000 rows, each of which fails: fewer than 200 row checks means the import
    // gives up instead of retrying every row on its own.
    EXPECT_LT(attempts, 200u);
    EXPECT_THAT(ImportOutcomeMessage(outcome), HasSubstr("导入失败（词库服务拒绝了这批词条）：已导入 0 条"));
}

TEST(TermImport, ALostConnectionFailsWithTheRowsWrittenSoFar)
{
    MemoryStore store;
    // Two batches of three succeed and the third write fails, so 6 are written and 4 remain.
    store.writesBeforeBreak = 2;
    const ImportOutcome outcome = RunTermImport(numberedRows(10), store);
    EXPECT_EQ(outcome.status, TermJobStatus::Failed);
    EXPECT_EQ(outcome.written, 6u);
    EXPECT_EQ(outcome.remaining, 4u);
    EXPECT_EQ(ImportOutcomeMessage(outcome), "导入失败（与词库服务的连接已断开）：已导入 6 条，4 条未导入。");
}

TEST(TermExport, ReadsTheTableInSlicesInNumberOrder)
{
    MemoryStore store;
    for (const ImportedTerm& row : numberedRows(10)) {
        // Numbers 10, 20, … 100 are not consecutive, so the export must continue after the last
        // number it read, not after a count; progress is expected at 4, 8 and 10.
        store.table.push_back({row.line * 10, row.fields});
    }
    store.sliceRows = 4;
    test::TempDir dir;
    const std::string path = dir.file("all.tsv");
    std::vector<std::size_t> done;
    const ExportOutcome outcome = ExportTermStore(store, path, TermFileFormat::Tsv,
                                                  [&](std::size_t n, std::size_t) { done.push_back(n); });
    EXPECT_EQ(outcome.status, TermJobStatus::Done);
    EXPECT_EQ(outcome.rows, 10u);
    EXPECT_THAT(done, ElementsAre(4u, 8u, 10u));
    const TermFileContent back = ReadTermFile(path);
    ASSERT_EQ(back.terms.size(), 10u);
    EXPECT_EQ(back.terms.front().fields.word, "w1");
    EXPECT_EQ(back.terms.back().fields.word, "w10");
    EXPECT_EQ(ExportOutcomeMessage(outcome, path), "已导出 10 条到 " + path + "。");
}

TEST(TermExport, ASliceTooLargeForOneReplyIsReadInSmallerOnes)
{
    MemoryStore store;
    for (const ImportedTerm& row : numberedRows(9)) {
        store.table.push_back({row.line, row.fields});
    }
    store.sliceRows = 8;
    // Each read of more than two rows fails, yet all nine rows are expected in the file.
    store.readCap = 2; // the slice of 8 fails; slices of 2 are taken
    test::TempDir dir;
    const ExportOutcome outcome = ExportTermStore(store, dir.file("x.csv"), TermFileFormat::Csv);
    EXPECT_EQ(outcome.status, TermJobStatus::Done);
    EXPECT_EQ(ReadTermFile(dir.file("x.csv")).terms.size(), 9u);
}

TEST(TermExport, AFailedOrStoppedExportLeavesTheOlderFileAsItWas)
{
    test::TempDir dir;
    const std::string path = dir.write("terms.csv", "older file\n");
    ::chmod(path.c_str(), 0640);
    MemoryStore store;
    for (const ImportedTerm& row : numberedRows(10)) {
        store.table.push_back({row.line, row.fields});
    }
    store.sliceRows = 3;

    // the connection breaks after the first slice
    struct Breaking final : TermStore {
        // Every call goes on to this store; only readTerms adds anything.
        MemoryStore& inner;
        int reads = 0;
        explicit Breaking(MemoryStore& s) : inner(s) {}
        bool findTerms(const std::vector<std::string>& w, std::vector<TermFields>& f) override
        {
            return inner.findTerms(w, f);
        }
        bool writeTerms(const std::vector<TermFields>& r) override { return inner.writeTerms(r); }
        bool readTerms(int after, std::size_t limit, std::vector<TermRow>& rows) override
        {
            // The first read returns a slice of three; the second breaks the connection before it
            // is passed on, so it fails.
            if (++reads == 2) {
                inner.breakConnection();
            }
            return inner.readTerms(after, limit, rows);
        }
        std::optional<std::size_t> countTerms() override { return inner.countTerms(); }
        std::string lastError() const override { return inner.lastError(); }
        bool broken() const override { return inner.broken(); }
        std::size_t writeBatchRows() const override { return inner.writeBatchRows(); }
        std::size_t findBatchWords() const override { return inner.findBatchWords(); }
        std::size_t readSliceRows() const override { return inner.readSliceRows(); }
    } breaking(store);
    ExportOutcome outcome = ExportTermStore(breaking, path, TermFileFormat::Csv);
    EXPECT_EQ(outcome.status, TermJobStatus::Failed);
    EXPECT_EQ(ExportOutcomeMessage(outcome, path), "导出失败（与词库服务的连接已断开），文件没有改动。");
    // The failed export must leave the existing file's bytes unchanged.
    EXPECT_EQ(dir.read("terms.csv"), "older file\n");

    std::stop_source stop;
    // The stop is requested before the export starts, so no row should be written.
    stop.request_stop();
    outcome = ExportTermRows({{1, {"a", "甲", "英语", "通用", "中国大陆"}}}, path, TermFileFormat::Csv,
                             stop.get_token());
    EXPECT_EQ(outcome.status, TermJobStatus::Stopped);
    EXPECT_EQ(dir.read("terms.csv"), "older file\n");
    // no temporary file is left behind
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
        1);

    // a complete export replaces it and keeps its permissions
    outcome = ExportTermRows({{1, {"a", "甲", "英语", "通用", "中国大陆"}}}, path, TermFileFormat::Csv);
    EXPECT_EQ(outcome.status, TermJobStatus::Done);
    EXPECT_THAT(dir.read("terms.csv"), HasSubstr("a,甲,英语,通用,中国大陆"));
    // The mode was set to 0640 before any export, so the replacing file must carry the same
    // permissions.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(TermExport, AFolderThatCannotBeWrittenIsReportedAndNothingIsCreated)
{
    test::TempDir dir;
    // a "folder" that is a file: refused whatever the rights of the user
    const std::string file = dir.write("notes.txt", "mine\n");
    // A path under a regular file fails before anything is created, and the file stays as it was.
    const ExportOutcome outcome = ExportTermRows({}, file + "/x.tbx", TermFileFormat::Tbx);
    EXPECT_EQ(outcome.status, TermJobStatus::Failed);
    EXPECT_EQ(outcome.error, "无法在目标文件夹中写入：路径中有一部分不是文件夹");
    EXPECT_EQ(dir.read("notes.txt"), "mine\n");
    // a name that is a folder is not replaced by the export
    std::filesystem::create_directory(dir.file("folder.csv"));
    // An existing folder with the target's name is refused rather than replaced.
    EXPECT_EQ(ExportTermRows({}, dir.file("folder.csv"), TermFileFormat::Csv).error,
              "无法写入：这是一个文件夹");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.csv")));
}

TEST(TermFileSystem, ReadWholeFileRefusesWhatIsTooLarge)
{
    test::TempDir dir;
    const std::string path = dir.write("big.csv", std::string(2048, 'x'));
    std::string bytes;
    std::string error;
    // A limit below the file's 2048 bytes fails with a size message; a limit above it reads all of
    // them.
    EXPECT_FALSE(ReadWholeFile(path, 1024, bytes, error));
    EXPECT_THAT(error, HasSubstr("文件太大"));
    EXPECT_TRUE(ReadWholeFile(path, 4096, bytes, error));
    EXPECT_EQ(bytes.size(), 2048u);
}

} // namespace
} // namespace lindora
