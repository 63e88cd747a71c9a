// Reading a batch run's documents: legacy Word files converted ahead in groups
// per LibreOffice call (a stand-in for soffice, and the real one once), others
// read when asked for, the list order kept.
#include "batch/DocumentPrefetcher.h"

#include "batch/BatchTestSupport.h"
#include "documents/LibreOfficeConverter.h"
#include "documents/WvWareConverter.h"
#include "testsupport/SpecialFiles.h"
#include "testsupport/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace lindora {
namespace {

using namespace std::chrono_literals;

class DocumentPrefetcherTest : public ::testing::Test {
protected:
    // office is declared after tools, so tools is built first and the script is written before the
    // converter is created; changing the member order would break that.
    DocumentPrefetcherTest() : office(std::make_shared<LibreOfficeConverter>(test::WriteFakeOffice(tools))) {}

    // n files: every third plain text, the others legacy Word.
    std::vector<std::string> mixed(int n)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i) {
            const std::string name = std::to_string(i);
            // i % 3 == 1 makes files 1, 4 and 7 plain text. With n = 10, that leaves 0, 2, 3, 5,
            // 6, 8 and 9 as Word files, seven in all.
            paths.push_back(i % 3 == 1
                                ? docs.write(name + ".txt", "text " + name)
                                : docs.write(name + ".doc", test::FakeOfficeOutput(tools, "word " + name)));
        }
        return paths;
    }
    static std::string expected(int i)
    {
        // Word results are expected to end in \r\n, while plain text is expected exactly as it was
        // written.
        return i % 3 == 1 ? "text " + std::to_string(i) : "converted word " + std::to_string(i) + "\r\n";
    }

    test::TempDir tools, docs;
    std::shared_ptr<LibreOfficeConverter> office;
};

TEST_F(DocumentPrefetcherTest, GroupsPerCallInListOrder)
{
    const struct {
        std::size_t groupSize;
        std::vector<int> calls;
    } cases[] = {{100, {7}}, {3, {3, 3, 1}}};
    for (const auto& c : cases) {
        // Each case counts only its own calls; mixed() rewrites the same file names, so the
        // prepared outputs simply get replaced.
        std::filesystem::remove(tools.file("office-calls.log"));
        const std::vector<std::string> paths = mixed(10); // 7 legacy Word files
        DocumentPrefetcher prefetcher(paths, {office}, {c.groupSize});
        EXPECT_EQ(prefetcher.legacyWordCount(), 7u);
        for (int i = 0; i < 10; ++i) {
            // Files are taken in index order, and the empty stop token never requests a stop.
            const DocumentText text = prefetcher.take(static_cast<std::size_t>(i), {});
            EXPECT_TRUE(text.ok()) << text.reason;
            EXPECT_EQ(text.text, expected(i)) << i;
        }
        EXPECT_EQ(test::FakeOfficeCalls(tools), c.calls) << c.groupSize;
        // Each group makes exactly one script call, so the number of group calls equals the number
        // of log lines.
        EXPECT_EQ(prefetcher.groupCalls(), c.calls.size());
    }
}

TEST_F(DocumentPrefetcherTest, OneByOneThroughTheReaderWhenGroupsAreOff)
{
    const std::vector<std::string> paths = mixed(4);
    // Group size 1 turns grouping off. Files 0, 2 and 3 each get their own one-input call through
    // the reader, which is why the log reads 1, 1, 1 and groupCalls stays at 0.
    DocumentPrefetcher prefetcher(paths, {office}, {1});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(prefetcher.take(static_cast<std::size_t>(i), {}).text, expected(i));
    EXPECT_EQ(test::FakeOfficeCalls(tools), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(prefetcher.groupCalls(), 0u);
}

TEST_F(DocumentPrefetcherTest, AFileTheGroupCouldNotConvertIsTriedOnItsOwnThenReported)
{
    const std::string good = docs.write("good.doc", test::FakeOfficeOutput(tools, "fine"));
    const std::string bad = docs.write("bad.doc", std::string(test::kOleMagic) + "BAD");
    // The empty options use the default group size. bad.doc comes first, and its key has no
    // prepared output.
    DocumentPrefetcher prefetcher({bad, good}, {office}, {});
    const DocumentText first = prefetcher.take(0, {});
    EXPECT_EQ(first.text, "");
    EXPECT_EQ(first.reason, "LibreOffice 无法读取此文档：" + bad);
    EXPECT_EQ(prefetcher.take(1, {}).text, "converted fine\r\n");
    // The group, then the bad file alone through the reader's converters.
    EXPECT_EQ(test::FakeOfficeCalls(tools), (std::vector<int>{2, 1}));
}

// "终止操作" ends a conversion in progress within a second, in a group call and
// one by one through the reader, and starts none after it.
TEST_F(DocumentPrefetcherTest, AStopEndsTheConversionInProgressAndStartsNoOther)
{
    const std::string sleeper = test::WriteSleepingProgram(tools.path().string(), "wvWare");
    // The group case expects a single script call holding both files. The one-by-one case uses
    // only wvWare, so the office log must stay empty.
    const struct {
        const char* name;
        DocumentReader::Converters converters;
        std::size_t groupSize;
        std::string pidFile;
        std::vector<int> officeCalls;
    } cases[] = {
        {"LibreOffice group", {office}, 100, tools.file("office.pid"), {2}},
        {"one by one", {std::make_shared<WvWareConverter>(sleeper)}, 1, sleeper + ".pid", {}},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(tools.file("office-calls.log"));
        const std::string slow = docs.write("slow.doc", std::string(test::kOleMagic) + "SLOW");
        const std::string next = docs.write("next.doc", test::FakeOfficeOutput(tools, "next"));
        std::stop_source stopRequest;
        // The pid file appears without any take() call, which shows that conversion starts when
        // the prefetcher is constructed.
        DocumentPrefetcher prefetcher({slow, next}, c.converters, {c.groupSize}, stopRequest.get_token());
        const pid_t converter = test::WaitForPidFile(c.pidFile);
        ASSERT_NE(converter, 0) << c.name;
        const auto stopped = std::chrono::steady_clock::now();
        // The stop is requested only once the converter process is known to be running.
        stopRequest.request_stop();
        const DocumentText text = prefetcher.take(0, stopRequest.get_token());
        EXPECT_FALSE(text.ok()) << c.name;
        EXPECT_TRUE(test::WaitUntilEnded(converter, 1s)) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s) << c.name;
        // next.doc was never converted, and taking it after the stop still fails.
        EXPECT_FALSE(prefetcher.take(1, stopRequest.get_token()).ok()) << c.name;
        EXPECT_EQ(test::FakeOfficeCalls(tools), c.officeCalls) << c.name << ": a call after the stop";
        // Removing the pid file makes the next case wait for a fresh one instead of reading this
        // pid.
        std::filesystem::remove(c.pidFile);
    }
}

TEST_F(DocumentPrefetcherTest, EntriesThatAreNoFilesAreReportedNotOpened)
{
    const std::string fifo = test::MakeFifo(docs.file("pipe.doc"));
    const std::string socket = test::MakeSocketFile(docs.file("socket.txt"));
    const std::string good = docs.write("good.doc", test::FakeOfficeOutput(tools, "fine"));
    // Made on this thread, which would wait forever opening the FIFO.
    DocumentPrefetcher prefetcher({fifo, socket, good}, {office}, {});
    // Only good.doc counts as a legacy Word file; the FIFO's .doc name alone doesn't make it one.
    EXPECT_EQ(prefetcher.legacyWordCount(), 1u);
    EXPECT_EQ(prefetcher.take(0, {}).reason, "不是普通文件（管道）：" + fifo);
    EXPECT_EQ(prefetcher.take(1, {}).reason, "不是普通文件（套接字）：" + socket);
    EXPECT_EQ(prefetcher.take(2, {}).text, "converted fine\r\n");
}

TEST_F(DocumentPrefetcherTest, CancelEndsTheWaitAndTheConversionAtOnce)
{
    const std::string slow = docs.write("slow.doc", std::string(test::kOleMagic) + "SLOW");
    const auto started = std::chrono::steady_clock::now();
    {
        DocumentPrefetcher prefetcher({slow}, {office}, {});
        std::stop_source cancel;
        // The jthread joins when the block ends, after take() has returned.
        std::jthread canceller([&] {
            std::this_thread::sleep_for(200ms);
            cancel.request_stop();
        });
        const DocumentText text = prefetcher.take(0, cancel.get_token());
        EXPECT_FALSE(text.ok());
    } // the destructor ends the conversion in progress
    // The limit is far below the script's 30 s sleep, so the destructor must have ended the
    // conversion rather than waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(DocumentPrefetcherTest, RealLibreOfficeConvertsAGroup)
{
    auto real = std::make_shared<LibreOfficeConverter>();
    if (!real->isAvailable())
        GTEST_SKIP() << "soffice is not installed";
    const std::string fixture = std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/sample.doc";
    std::vector<std::string> paths;
    for (const char* name : {"one.doc", "two.doc"}) {
        std::filesystem::copy_file(fixture, docs.path() / name);
        paths.push_back((docs.path() / name).string());
    }
    // One file converted on its own gives the reference text; LegacyWordText turns it into the
    // form take() is expected to return.
    const DocumentText single = real->convert(fixture, ConvertedFormat::LegacyWord);
    ASSERT_TRUE(single.ok()) << single.reason;
    // The group's texts read as the reader gives a legacy Word file's text.
    DocumentPrefetcher prefetcher(paths, {real}, {});
    EXPECT_EQ(prefetcher.take(0, {}).text, LegacyWordText(single.text));
    EXPECT_EQ(prefetcher.take(1, {}).text, LegacyWordText(single.text));
    // Two files in one group mean a single call.
    EXPECT_EQ(prefetcher.groupCalls(), 1u);
}

} // namespace
} // namespace lindora
