// The search job over real files in a temporary tree, read by the real reader
// (a stand-in converter for legacy Word files), reporting to a recorder.
#include "search/FileSearchJob.h"

#include "SearchTestSupport.h"
#include "documents/DocumentReaderHandle.h"
#include "documents/WvWareConverter.h"
#include "search/SearchRules.h"
#include "testsupport/SpecialFiles.h"
#include "testsupport/TempDir.h"

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace lindora;

namespace {

namespace fs = std::filesystem;

// Built by joining string literals onto LINDORA_SOURCE_DIR, so it already ends in a slash and
// copyFixture appends the fixture's file name directly.
const std::string kFixtures = LINDORA_SOURCE_DIR "/tests/documents/fixtures/";

// Records what a run reports, from the job's thread.
class RecordingSearchSink final : public SearchSink {
public:
    // Each override takes the mutex because the job calls it from whatever thread runs the job,
    // while the test reads the vectors only after run() returns or the job thread is joined.
    void clearResults() override
    {
        std::lock_guard lock(m_mutex);
        events.push_back("clear");
    }
    // Records one "rows" event per batch, whatever its size, and moves the rows into `rows` in
    // arrival order. onRows is copied under the lock and called after the lock is released, so a
    // hook that requests a stop can run without holding the sink's mutex.
    void addResults(std::vector<SearchRow> batch) override
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            events.push_back("rows");
            for (SearchRow& row : batch) {
                rows.push_back(std::move(row));
            }
            hook = onRows;
        }
        if (hook) {
            hook();
        }
    }
    // Recorded as "total N" so tests can check where the count falls among the events; in the
    // first test it is the second event, right after "clear".
    void setFileCount(std::int64_t count) override
    {
        std::lock_guard lock(m_mutex);
        events.push_back("total " + std::to_string(count));
    }
    void setProgress(int percent) override
    {
        std::lock_guard lock(m_mutex);
        progress.push_back(percent);
    }
    // Always answers Ok, so a run never waits on a user; the text and title are joined with " | ",
    // and an empty title leaves the event ending in "| ".
    MessageAnswer showMessage(const Message& message) override
    {
        std::lock_guard lock(m_mutex);
        events.push_back("message " + message.text + " | " + message.title);
        return MessageAnswer::Ok;
    }
    void jobFinished() override
    {
        std::lock_guard lock(m_mutex);
        events.push_back("finished");
    }

    // Rows as "directory-relative path: count text".
    std::vector<std::string> listed(const fs::path& root) const
    {
        std::vector<std::string> out;
        for (const SearchRow& row : rows) {
            out.push_back(fs::path(row.path()).lexically_relative(root).string() + ": " + row.countText());
        }
        return out;
    }

    // Public so tests can compare them directly. They accumulate across runs that share this sink,
    // so a test that runs twice clears `rows` itself.
    std::vector<std::string> events;
    std::vector<SearchRow> rows;
    std::vector<int> progress;
    std::function<void()> onRows; // called after each batch, outside the lock

private:
    std::mutex m_mutex;
};

// converter is declared before handle, so it is already built when handle's initializer takes it
// as its only converter.
class FileSearchJobTest : public testing::Test {
protected:
    FileSearchJobTest()
        : converter(std::make_shared<test::GatedConverter>("旧文档里的关键词")), handle({converter})
    {}

    // A new FileSearchJob for each call, sharing the fixture's handle, lock and sink. Default
    // tokens are never stopped, so a plain run goes to its end.
    void run(const std::string& pattern, const std::string& keyword, std::stop_token skip = {},
             std::stop_token abandon = {})
    {
        FileSearchJob(handle, handleLock, sink)
            .run(SearchRequest{tree.path().string(), pattern, keyword}, skip, abandon);
    }

    // A fixture of the document tests at `relative` in the tree.
    void copyFixture(const std::string& fixture, const std::string& relative)
    {
        // copy_file does not create the parent folders of its target, so they are made first.
        fs::create_directories(fs::path(tree.file(relative)).parent_path());
        fs::copy_file(kFixtures + fixture, tree.file(relative));
    }

    test::TempDir tree;
    std::shared_ptr<test::GatedConverter> converter;
    DocumentReaderHandle handle;
    std::mutex handleLock;
    RecordingSearchSink sink;
};

// Expected order: A.TXT before b.txt (byte order puts capitals first), then a folder's own files
// before its subfolders. The total of 7 counts b.txt, A.TXT, a.Doc, picture.png, page.html,
// sample.docx and legacy.doc; the two hidden folders add nothing. b.txt counts 3, the page only
// the occurrence in its text, legacy.doc the converter's text.
TEST_F(FileSearchJobTest, CountsEveryAcceptedFileInListingOrder)
{
    tree.write("b.txt", "关键词 关键词关键词");
    tree.write("A.TXT", "没有");
    tree.write("a.Doc", "关键词"); // not an accepted name: counted in the total only
    tree.write("picture.png", "关键词");
    tree.write("sub/page.html",
               "<html><body><p>关键词</p><!-- 关键词 --><p title=\"关键词\">x</p></body></html>");
    copyFixture("sample.docx", "sub/deeper/sample.docx");
    tree.write("sub/legacy.doc", test::kLegacyWordHead);
    tree.write(".git/hidden.txt", "关键词");
    tree.write("sub/.cache/hidden.txt", "关键词");

    run("*.*", "关键词");

    EXPECT_EQ(sink.listed(tree.path()),
              (std::vector<std::string>{"A.TXT: 0", "b.txt: 3", "sub/legacy.doc: 1", "sub/page.html: 1",
                                        "sub/deeper/sample.docx: 0"}));
    // The event order checked: "clear" first, the total second, then "finished" and the closing
    // message as the last two.
    EXPECT_EQ(sink.events.front(), "clear");
    EXPECT_EQ(sink.events.at(1), "total 7");
    EXPECT_EQ(sink.events.at(sink.events.size() - 2), "finished");
    EXPECT_EQ(sink.events.back(), "message 搜索结束！ | ");
    EXPECT_EQ(sink.progress.front(), 0);
    EXPECT_EQ(sink.progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(sink.progress.begin(), sink.progress.end()));
    // The reader stays started for the next search.
    EXPECT_TRUE(handle.isRunning());
}

// notes.txt holds "the" twice in lower case and "The" and "THE" once each, so it counts 2. The
// total of 2 shows that the pattern also limits which files are counted.
TEST_F(FileSearchJobTest, ThePatternFiltersFilesOnlyAndTheKeywordIsCaseSensitive)
{
    copyFixture("sample.docx", "x/sample.docx");
    copyFixture("sample-utf8.html", "x/y/sample.html");
    tree.write("x/y/z/notes.txt", "the The THE the");
    tree.write("top.txt", "the");

    run("*.txt", "the");
    EXPECT_EQ(sink.listed(tree.path()), (std::vector<std::string>{"top.txt: 1", "x/y/z/notes.txt: 2"}));
    EXPECT_EQ(sink.events.at(1), "total 2");

    // Only rows are cleared; events keep both runs' entries, and the second run's events are not
    // checked.
    sink.rows.clear();
    run("sample.*", "之后");
    // The page's text, not its markup: 制表符之后 and 换行之后.
    EXPECT_EQ(sink.listed(tree.path()), (std::vector<std::string>{"x/sample.docx: 2", "x/y/sample.html: 2"}));
}

TEST_F(FileSearchJobTest, GbkTextIsSearchedByItsCharacters)
{
    // 中文中文 in GBK: the bytes of 形 (D0 CE) lie across two characters.
    tree.write("gbk.txt", "\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4");
    // The keyword's bytes occur in the file but only across a character boundary, so the count is
    // 0 while the file is still listed.
    run("*.*", "形");
    EXPECT_EQ(sink.listed(tree.path()), (std::vector<std::string>{"gbk.txt: 0"}));
    sink.rows.clear();
    run("*.*", "文中");
    EXPECT_EQ(sink.listed(tree.path()), (std::vector<std::string>{"gbk.txt: 1"}));
}

// The unreadable file sits between two readable ones, so a count that slid to the wrong row would
// show up as a.txt or c.txt not having its own 1 and 2.
TEST_F(FileSearchJobTest, AFileThatCannotBeReadIsListedAsUnreadableNotWithAnotherFilesCount)
{
    tree.write("a.txt", "关键词");
    copyFixture("corrupt.docx", "b.docx");
    tree.write("c.txt", "关键词 关键词");

    run("*.*", "关键词");

    ASSERT_EQ(sink.listed(tree.path()),
              (std::vector<std::string>{"a.txt: 1", "b.docx: 无法读取", "c.txt: 2"}));
    EXPECT_EQ(sink.rows[1].state, SearchRow::State::Unreadable);
    EXPECT_FALSE(sink.rows[1].reason.empty());
}

// The exact event list: no rows, no progress to check, yet the run still clears, reports a total
// of 0, finishes and shows its message.
TEST_F(FileSearchJobTest, MissingFolderEndsWithNoRowsAndTheMessage)
{
    FileSearchJob(handle, handleLock, sink).run(SearchRequest{tree.file("nowhere"), "*.*", "x"}, {}, {});
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"clear", "total 0", "finished", "message 搜索结束！ | "}));
}

// With no converters the only event is the message: nothing is cleared, no total is set and
// "finished" is never reported.
TEST_F(FileSearchJobTest, WithoutALegacyWordReaderTheRunSaysSoAndLeavesTheButtonDisabled)
{
    DocumentReaderHandle noReader(DocumentReader::Converters{});
    tree.write("a.txt", "x");
    FileSearchJob(noReader, handleLock, sink).run(SearchRequest{tree.path().string(), "*.*", "x"}, {}, {});
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{std::string("message ") + kNoOfficeMessage + " | 提示"}));
}

// The names run f1000 to f1199, all four digits, so listing order equals number order; a name like
// f999 would sort after f1000. The hook stops the run after the first batch, so at least one row
// and fewer than 200 arrive.
TEST_F(FileSearchJobTest, StopSkipsTheRemainingFilesAndEndsAsUsual)
{
    for (int i = 0; i < 200; ++i) {
        tree.write("f" + std::to_string(1000 + i) + ".txt", "关键词");
    }
    std::stop_source skip;
    sink.onRows = [&skip] { skip.request_stop(); };

    run("*.*", "关键词", skip.get_token());

    EXPECT_GE(sink.rows.size(), 1u);
    EXPECT_LT(sink.rows.size(), 200u);
    // The rows that came are the first files, in order.
    for (std::size_t i = 0; i < sink.rows.size(); ++i) {
        EXPECT_EQ(sink.rows[i].name, "f" + std::to_string(1000 + i) + ".txt");
    }
    EXPECT_EQ(sink.events.at(sink.events.size() - 2), "finished");
    EXPECT_EQ(sink.events.back(), "message 搜索结束！ | ");
}

TEST_F(FileSearchJobTest, StopDuringAReadGivesThatFileNoRow)
{
    tree.write("a.txt", "关键词");
    tree.write("b.doc", test::kLegacyWordHead);
    tree.write("c.txt", "关键词");
    // Holding the converter makes reading b.doc block; waitForConversions(1) returns once that
    // read has begun, by which time a.txt is already listed.
    converter->hold();
    std::stop_source skip;
    std::thread job([&] { run("*.*", "关键词", skip.get_token()); });
    ASSERT_TRUE(converter->waitForConversions(1));
    // What "停 止" does: the flag, then the handle quits while b.doc is read.
    skip.request_stop();
    handle.QuitApplication();
    converter->release();
    job.join();

    EXPECT_EQ(sink.listed(tree.path()), (std::vector<std::string>{"a.txt: 1"}));
    EXPECT_EQ(sink.events.back(), "message 搜索结束！ | ");
}

// Unlike a stop, abandoning ends the run without "finished" or the closing message: the last event
// is the "rows" batch that listed a.txt.
TEST_F(FileSearchJobTest, AnAbandonedRunReportsNothingMore)
{
    tree.write("a.txt", "关键词");
    tree.write("b.doc", test::kLegacyWordHead);
    tree.write("c.txt", "关键词");
    converter->hold();
    std::stop_source abandon;
    std::thread job([&] { run("*.*", "关键词", {}, abandon.get_token()); });
    ASSERT_TRUE(converter->waitForConversions(1));
    abandon.request_stop();
    converter->release();
    job.join();

    EXPECT_EQ(sink.listed(tree.path()), (std::vector<std::string>{"a.txt: 1"}));
    EXPECT_EQ(std::count(sink.events.begin(), sink.events.end(), "finished"), 0);
    EXPECT_EQ(sink.events.back(), "rows");
}

// A FIFO or a socket among the documents: listed as unreadable with the reason,
// and the run goes on to its end (opening the FIFO would wait forever).
TEST_F(FileSearchJobTest, AFifoAndASocketInTheTreeAreReportedAndTheRunEnds)
{
    tree.write("a.txt", "关键词");
    const std::string fifo = test::MakeFifo(tree.file("b.txt"));
    fs::create_directory(tree.file("sub"));
    test::MakeSocketFile(tree.file("sub/c.doc"));
    // The run goes on another thread so the test can give up after 20 seconds. If it is still
    // waiting, opening the FIFO for writing lets a reader blocked in opening it go on, so the run
    // can end before the failure is recorded.
    auto finished = std::async(std::launch::async, [&] { run("*.*", "关键词"); });
    if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        finished.wait();
        ::close(writer);
        FAIL() << "the search waited on the FIFO";
    }
    EXPECT_EQ(sink.listed(tree.path()),
              (std::vector<std::string>{"a.txt: 1", "b.txt: 无法读取", "sub/c.doc: 无法读取"}));
    // The reason names the kind of file and its full path; the socket is named c.doc so that its
    // name is accepted while the file itself cannot be read.
    EXPECT_EQ(sink.rows[1].reason, "不是普通文件（管道）：" + fifo);
    EXPECT_EQ(sink.rows[2].reason, "不是普通文件（套接字）：" + tree.file("sub/c.doc"));
    EXPECT_EQ(sink.events.back(), "message 搜索结束！ | ");
}

// "停 止" while a converter hangs on a legacy Word file (a stand-in that sleeps):
// the converter ends and the run with it, within a second.
TEST_F(FileSearchJobTest, StopReachesARunningConverterWithinASecond)
{
    test::TempDir tools;
    // A program named wvWare that sleeps; WaitForPidFile returns the process id written beside it,
    // or 0 if none appears.
    const std::string wvWare = test::WriteSleepingProgram(tools.path().string(), "wvWare");
    DocumentReaderHandle slow({std::make_shared<WvWareConverter>(wvWare)});
    tree.write("a.txt", "关键词");
    tree.write("b.doc", test::kLegacyWordHead);
    tree.write("c.txt", "关键词");
    std::stop_source skip;
    std::thread job([&] {
        FileSearchJob(slow, handleLock, sink)
            .run(SearchRequest{tree.path().string(), "*.*", "关键词"}, skip.get_token(), {});
    });
    const pid_t converter = test::WaitForPidFile(wvWare + ".pid");
    ASSERT_NE(converter, 0);
    // The clock starts when the stop is requested; the time until the job thread is joined must be
    // under a second, and the converter process must be gone.
    const auto stopped = std::chrono::steady_clock::now();
    skip.request_stop();
    slow.QuitApplication();
    job.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(1));
    EXPECT_FALSE(test::IsRunning(converter)) << "the converter outlived the stop";
    EXPECT_EQ(sink.listed(tree.path()), (std::vector<std::string>{"a.txt: 1"}));
    EXPECT_EQ(sink.events.back(), "message 搜索结束！ | ");
}

// ListDocuments reports batches through the callback; the empty token never stops it.
TEST(ListDocuments, ListsAcceptedNamesAsNotSearchedInOrder)
{
    test::TempDir tree;
    tree.write("b.doc", "");
    tree.write("a.pdf", "");
    tree.write("A.html", "");
    tree.write(".hidden/x.txt", "");
    tree.write("z/report.document.pdf", "");
    std::vector<SearchRow> rows;
    ListDocuments(
        tree.path().string(), "*.*",
        [&rows](std::vector<SearchRow> batch) { rows.insert(rows.end(), batch.begin(), batch.end()); }, {});

    std::vector<std::string> listed;
    for (const SearchRow& row : rows) {
        EXPECT_EQ(row.countText(), "未搜索");
        EXPECT_TRUE(row.directory.ends_with('/'));
        listed.push_back(fs::path(row.path()).lexically_relative(tree.path()).string());
    }
    // a.pdf and the hidden folder are absent while z/report.document.pdf is listed; uppercase
    // A.html sorts before b.doc.
    EXPECT_EQ(listed, (std::vector<std::string>{"A.html", "b.doc", "z/report.document.pdf"}));
}

} // namespace
