// The preview, summary and full-export jobs against a translation server on
// 127.0.0.1 that echoes what it was sent, over real files in a temporary folder.
#include "batch/BatchJob.h"

#include "batch/BatchTestSupport.h"
#include "batch/ImportList.h"
#include "documents/LibreOfficeConverter.h"
#include "documents/OfficeAutomation.h"
#include "support/Text.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/TempDir.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using test::RecordingBatchSink;

const std::string kFixtures = std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/";

std::string stars(int n)
{
    return std::string(static_cast<std::size_t>(n), '*');
}
std::string rule(int n)
{
    return std::string(static_cast<std::size_t>(n), '-');
}

class BatchJobTest : public ::testing::Test {
protected:
    BatchJobTest()
        : converters{std::make_shared<LibreOfficeConverter>(test::WriteFakeOffice(tools))}, handle(converters)
    {
        test::AnswerWithEcho(server);
        settings.setServerAddress("127.0.0.1");
        settings.setSummaryExportDirectory(out.path().string());
        settings.setFullExportDirectory(out.path().string());
    }

    void run(BatchKind kind, const std::string& list, const std::atomic<bool>& stop,
             std::stop_token cancel = {})
    {
        BatchJob job(settings, sink, handle, converters, server.port());
        job.run(BatchJob::Run{kind, in.path().string(), list, "*.*"}, stop, cancel);
    }
    void run(BatchKind kind, const std::string& list) { run(kind, list, noStop); }

    std::string path(const std::string& line) const { return in.path().string() + "/" + line; }
    std::vector<std::string> sentTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& request : server.requests())
            texts.push_back(test::SentText(request.body));
        return texts;
    }
    // The names of the result files, sorted.
    std::vector<std::string> results() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir tools, in, out;
    DocumentReader::Converters converters;
    OfficeAutomation handle;
    test::RecordingHttpServer server;
    TranslationSettings settings;
    RecordingBatchSink sink;
    std::atomic<bool> noStop{false};
};

TEST_F(BatchJobTest, PreviewWritesBannersPathsRulersAndTranslationsIntoTheOutput)
{
    in.write("a.txt", "Hello world\r\n\r\n\r\nSecond line");
    in.write("b.txt", "Third");
    run(BatchKind::Preview, "a.txt\r\nb.txt");

    const std::string expected =
        stars(14) + "预览翻译开始（请注意正确选择语种）" + stars(14) + "\r\n\r\n" + path("a.txt") + "\r\n" +
        rule(38) + "\r\n" + "    <Hello world.>\r\n    <Second line.>\r\n    " + "\r\n" + rule(69) + "\r\n" +
        path("b.txt") + "\r\n" + rule(38) + "\r\n" + "    <Third.>\r\n    " + "\r\n" + rule(69) + "\r\n" +
        "\r\n\r\n" + stars(20) + "预览翻译结束" + stars(20);
    EXPECT_EQ(sink.box(BatchBox::Output), expected);
    EXPECT_EQ(sink.box(BatchBox::DoneList), "a.txt\r\nb.txt\r\n");
    EXPECT_EQ(sink.given(BatchBox::Buffer), "");
    EXPECT_EQ(sink.progress(), (std::vector<int>{50, 100}));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "预览翻译结束");
    EXPECT_EQ(sink.messages()[0].title, "");
    EXPECT_EQ(sink.finishedCount(), 1);
    EXPECT_TRUE(results().empty());
    EXPECT_FALSE(handle.isRunning());
    ASSERT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.requests()[0].body, "text=Hello%20world.&lan=lienzh");
}

TEST_F(BatchJobTest, PreviewCutNeverSplitsAnEscapeOrACharacter)
{
    in.write("a.txt", "Hello 中文"); // Hello%20%E4%B8%AD%E6%96%87: 26 encoded characters
    const struct {
        int length;
        const char* sent;
    } cases[] = {
        {26, "Hello 中文."}, {800, "Hello 中文."}, {25, "Hello 中."}, {17, "Hello 中."},
        {16, "Hello ."},     {8, "Hello ."},       {7, "Hello."},     {0, ""},
    };
    for (const auto& c : cases) {
        settings.setPreviewLength(c.length);
        const std::size_t before = server.requestCount();
        run(BatchKind::Preview, "a.txt");
        if (*c.sent == '\0') {
            EXPECT_EQ(server.requestCount(), before) << c.length; // an empty line is not sent
            continue;
        }
        ASSERT_EQ(server.requestCount(), before + 1) << c.length;
        EXPECT_EQ(sentTexts().back(), c.sent) << c.length;
    }
}

TEST_F(BatchJobTest, EncodedCutLengthTable)
{
    const std::string text = "ab%20%E4%B8%AD%F0%9F%98%80c"; // a b " " 中 😀 c
    const struct {
        std::size_t limit;
        std::size_t cut;
    } cases[] = {{0, 0},  {1, 1},   {2, 2},   {3, 2},   {4, 2},   {5, 5},
                 {13, 5}, {14, 14}, {25, 14}, {26, 26}, {27, 27}, {99, 27}};
    for (const auto& c : cases)
        EXPECT_EQ(EncodedCutLength(text, c.limit), c.cut) << c.limit;
    // A "%" that opens no escape is one character.
    EXPECT_EQ(EncodedCutLength("a%zz", 2), 2u);
}

TEST_F(BatchJobTest, SummarySavesEachDocumentAsGbkUnderItsBaseName)
{
    in.write("a.doc.txt", "First 中文");
    std::filesystem::copy_file(kFixtures + "sample.docx", in.path() / "x.DOCX");
    settings.setSummaryLength(3000);
    run(BatchKind::Summary, "a.doc.txt\r\nx.DOCX");

    EXPECT_EQ(results(), (std::vector<std::string>{"（概要翻译）a.doc", "（概要翻译）x.DOCX.doc"}));
    EXPECT_EQ(out.read("（概要翻译）a.doc"), Utf8ToGbk("<First 中文.>\r\n    "));
    const std::string output = sink.box(BatchBox::Output);
    const std::string first = stars(14) + "概要翻译保存开始（请注意正确选择语种）" + stars(14) + "\r\n\r\n" +
                              path("a.doc.txt") + "--->文档翻译中。。。\r\n" + "    " +
                              "概要翻译完成，已保存\r\n" + rule(65) + "\r\n" + path("x.DOCX") +
                              "--->文档翻译中。。。\r\n" + "    ";
    EXPECT_EQ(output.substr(0, first.size()), first);
    EXPECT_TRUE(output.ends_with("    概要翻译完成，已保存\r\n" + rule(65) + "\r\n")) << output;
    // The translations went to the buffer, which is empty after each save.
    EXPECT_EQ(sink.box(BatchBox::Buffer), "");
    EXPECT_TRUE(sink.given(BatchBox::Buffer).starts_with("<First 中文.>\r\n    <"));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "已保存到" + out.path().string());
}

TEST_F(BatchJobTest, SummaryKeepsTheSummaryLengthOfEncodedText)
{
    in.write("long.txt", std::string(5000, 'x'));
    settings.setSummaryLength(3000);
    run(BatchKind::Summary, "long.txt");
    EXPECT_EQ(sentTexts(), std::vector<std::string>{std::string(3000, 'x') + "."});
}

TEST_F(BatchJobTest, FullExportNamesThatCollideGetANumberAndUnicodeNamesWork)
{
    in.write("a.doc", "plain text under a Word name");
    std::filesystem::copy_file(kFixtures + "sample.docx", in.path() / "a.docx");
    in.write("a.txt", "third");
    in.write("한국어 😀.txt", "Unicode");
    out.write("（完整翻译）a.doc", "from an earlier run");
    run(BatchKind::FullExport, "a.doc\r\na.docx\r\na.txt\r\n한국어 😀.txt");

    EXPECT_EQ(results(), (std::vector<std::string>{"（完整翻译）a (2).doc", "（完整翻译）a (3).doc",
                                                   "（完整翻译）a.doc", "（完整翻译）한국어 😀.doc"}));
    EXPECT_EQ(out.read("（完整翻译）a.doc"), "<plain text under a Word name.>\r\n    ");
    EXPECT_EQ(out.read("（完整翻译）a (3).doc"), "<third.>\r\n    ");
    EXPECT_EQ(out.read("（完整翻译）한국어 😀.doc"), "<Unicode.>\r\n    ");
    // No banners in a full export; each document closes with its line and ruler.
    const std::string output = sink.box(BatchBox::Output);
    EXPECT_TRUE(output.starts_with(path("a.doc") + "--->文档翻译中。。。\r\n    文档翻译完成，已保存\r\n" +
                                   rule(47) + "\r\n"))
        << output;
    EXPECT_TRUE(output.ends_with(path("한국어 😀.txt") +
                                 "--->文档翻译中。。。\r\n    文档翻译完成，已保存\r\n" + rule(47) + "\r\n"))
        << output;
    EXPECT_EQ(sink.progress(), (std::vector<int>{25, 50, 75, 100}));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "已保存到" + out.path().string());
}

TEST_F(BatchJobTest, UnreadableDocumentGetsOneLineAndNoResultFile)
{
    std::filesystem::copy_file(kFixtures + "corrupt.docx", in.path() / "corrupt.docx");
    in.write("good.txt", "fine");
    run(BatchKind::FullExport, "missing.txt\r\ncorrupt.docx\r\ngood.txt");

    EXPECT_EQ(results(), std::vector<std::string>{"（完整翻译）good.doc"});
    EXPECT_EQ(out.read("（完整翻译）good.doc"), "<fine.>\r\n    ");
    EXPECT_EQ(sentTexts(), std::vector<std::string>{"fine."});
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> all;
        for (const std::string& line : SplitListLines(sink.box(BatchBox::Output)))
            all.push_back(line);
        return all;
    }();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with(path("missing.txt") + "--->无法读取，未翻译：文件不存在")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with(path("corrupt.docx") + "--->无法读取，未翻译：")) << lines[1];
    EXPECT_GT(lines[1].size(), (path("corrupt.docx") + "--->无法读取，未翻译：").size());
    EXPECT_EQ(lines[2], path("good.txt") + "--->文档翻译中。。。");
    EXPECT_EQ(sink.box(BatchBox::DoneList), "missing.txt\r\ncorrupt.docx\r\ngood.txt\r\n");
    EXPECT_EQ(sink.progress(), (std::vector<int>{33, 66, 100}));
}

TEST_F(BatchJobTest, ResultThatCannotBeWrittenIsReported)
{
    in.write("a.txt", "one");
    in.write("b.txt", "two");
    std::filesystem::create_directory(out.path() / "（完整翻译）a.doc");
    run(BatchKind::FullExport, "a.txt\r\nb.txt");

    const std::string output = sink.box(BatchBox::Output);
    EXPECT_NE(
        output.find("文档翻译完成，保存失败：无法创建文件 " + (out.path() / "（完整翻译）a.doc").string()),
        std::string::npos)
        << output;
    EXPECT_EQ(out.read("（完整翻译）b.doc"), "<two.>\r\n    ");
}

TEST_F(BatchJobTest, MarkerLinesAreSkippedAndTheEndStepsStillRun)
{
    const std::string marker = kUnreadableNameMarker;
    run(BatchKind::Preview, marker + "\r\n" + marker);
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(sink.box(BatchBox::DoneList), "");
    EXPECT_TRUE(sink.progress().empty());
    EXPECT_EQ(sink.box(BatchBox::Output), stars(14) + "预览翻译开始（请注意正确选择语种）" + stars(14) +
                                              "\r\n\r\n\r\n\r\n" + stars(20) + "预览翻译结束" + stars(20));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.finishedCount(), 1);
}

TEST_F(BatchJobTest, StopLetsTheDocumentInFlightFinishThenRunsTheEndSteps)
{
    std::atomic<bool> stop{false};
    // "终止操作" is pressed while the first document is being translated.
    server.on("/langtext", [&](const httplib::Request& req, httplib::Response& res) {
        stop = true;
        res.set_content("<" + test::SentText(req.body) + ">", "text/plain; charset=utf-8");
    });
    in.write("a.txt", "one\r\ntwo");
    in.write("b.txt", "three");
    run(BatchKind::FullExport, "a.txt\r\nb.txt", stop);

    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"one.", "two."}));
    EXPECT_EQ(results(), std::vector<std::string>{"（完整翻译）a.doc"});
    EXPECT_EQ(out.read("（完整翻译）a.doc"), "<one.>\r\n    <two.>\r\n    ");
    EXPECT_EQ(sink.box(BatchBox::DoneList), "a.txt\r\n");
    EXPECT_TRUE(sink.box(BatchBox::Output).ends_with("文档翻译完成，已保存\r\n" + rule(47) + "\r\n"));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "已保存到" + out.path().string());
    EXPECT_EQ(sink.progress(), std::vector<int>{50});
}

TEST_F(BatchJobTest, CancelAbandonsTheRunWithoutSavingOrReporting)
{
    server.on("/langtext", server.delayed(30s));
    in.write("a.txt", "held");
    std::stop_source cancel;
    std::jthread canceller([&] {
        server.waitForRequests(1);
        cancel.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    run(BatchKind::FullExport, "a.txt", noStop, cancel.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(results().empty());
    EXPECT_TRUE(sink.messages().empty());
    EXPECT_EQ(sink.finishedCount(), 0);
}

TEST_F(BatchJobTest, WithoutAReaderForLegacyWordNothingIsReadAndTheButtonsComeBack)
{
    OfficeAutomation none(DocumentReader::Converters{});
    in.write("a.txt", "x");
    BatchJob job(settings, sink, none, {}, server.port());
    job.run(BatchJob::Run{BatchKind::Preview, in.path().string(), "a.txt", "*.*"}, noStop, {});
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "您的电脑未安装wps或Office软件，请先安装后使用。");
    EXPECT_EQ(sink.messages()[0].title, "提示");
    EXPECT_EQ(sink.box(BatchBox::Output), "");
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(sink.finishedCount(), 1);
}

TEST_F(BatchJobTest, LegacyWordFilesAreConvertedInOneGroupAndKeepTheListOrder)
{
    for (const char* name : {"1.doc", "3.doc", "4.doc"})
        in.write(name, test::FakeOfficeOutput(tools, std::string("legacy ") + name));
    in.write("2.txt", "plain");
    run(BatchKind::FullExport, "1.doc\r\n2.txt\r\n3.doc\r\n4.doc");
    // Each text closes with the full stop the client adds to a paragraph without one.
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"converted legacy 1.doc.", "plain.",
                                                     "converted legacy 3.doc.", "converted legacy 4.doc."}));
    EXPECT_EQ(test::FakeOfficeCalls(tools), std::vector<int>{3});
}

TEST(BatchStartTest, EachButtonChecksInItsOrder)
{
    test::TempDir dir;
    const std::string ok = dir.path().string();
    const std::string missing = (dir.path() / "missing").string();
    const struct {
        const char* name;
        BatchKind kind;
        std::string directory;
        std::string list;
        std::string exportDirectory;
        std::string error;
        std::optional<std::string> normalList;
    } cases[] = {
        {"preview, no directory", BatchKind::Preview, missing, "a.doc", ok, "请导入需要预览的文件", {}},
        {"preview, empty list", BatchKind::Preview, ok, "", ok, "请导入需要预览的文件", {}},
        {"preview, blank lines pass", BatchKind::Preview, ok, "\r\n\r\n", ok, "", ""},
        {"preview", BatchKind::Preview, ok, "\r\na.doc\r\n\r\nb.txt\r\n", missing, "", "a.doc\r\nb.txt"},
        {"summary, list normalised first", BatchKind::Summary, ok, "\r\n\r\n", ok, "请导入需要翻译的文件",
         ""},
        {"summary, no directory", BatchKind::Summary, missing, "a.doc", ok, "请导入需要翻译的文件", "a.doc"},
        {"summary, no export directory", BatchKind::Summary, ok, "a.doc\r\n", missing,
         "请在系统设置中正确选择保存目录", "a.doc"},
        {"summary", BatchKind::Summary, ok, "a.doc", ok, "", "a.doc"},
        {"full, no directory", BatchKind::FullExport, missing, "a.doc", ok, "请导入需要翻译的文件", {}},
        {"full, empty list", BatchKind::FullExport, ok, "", ok, "请导入需要翻译的文件", {}},
        {"full, no export directory", BatchKind::FullExport, ok, "a.doc\r\n\r\n", "",
         "请在设置中选择保存目录", "a.doc"},
        {"full", BatchKind::FullExport, ok, "a.doc", ok, "", "a.doc"},
    };
    for (const auto& c : cases) {
        const BatchStartCheck check = CheckBatchStart(c.kind, c.directory, c.list, c.exportDirectory);
        EXPECT_EQ(check.error, c.error) << c.name;
        EXPECT_EQ(check.normalList, c.normalList) << c.name;
    }
}

TEST(BatchResultNameTest, ExtensionsRemovedWhereverTheyStandInExactCase)
{
    const struct {
        const char* line;
        const char* base;
    } cases[] = {
        {"a.doc.txt", "a"},    {"x.DOCX", "x.DOCX"}, {"report.docx", "report"},
        {"page.html", "page"}, {"page.htm", "page"}, {"notes.txt.bak", "notes.bak"},
        {"a.htmlx.txt", "ax"}, {"plain", "plain"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultBaseName(c.line), c.base) << c.line;
}

} // namespace
} // namespace lindora
