// The preview, summary and full-export jobs against a translation server on
// 127.0.0.1 that echoes what it was sent, over real files in a temporary folder.
#include "batch/BatchJob.h"

#include "batch/BatchTestSupport.h"
#include "batch/ImportList.h"
#include "documents/DocumentReaderHandle.h"
#include "documents/LibreOfficeConverter.h"
#include "documents/WvWareConverter.h"
#include "support/Encoding.h"
#include "support/Text.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/SpecialFiles.h"
#include "testsupport/TempDir.h"
#include "translate/Segmentation.h"
#include "translate/TranslationServerClient.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using test::RecordingBatchSink;

// Sample documents kept under the source tree, copied into the import folder by the tests that
// need them.
const std::string kFixtures = std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/";

// Builds the banner padding and the rulers that the expected output strings are made of.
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
    // The LibreOfficeConverter runs the program that WriteFakeOffice puts in tools, and the reader
    // handle shares the same converters as each BatchJob.
    BatchJobTest()
        : converters{std::make_shared<LibreOfficeConverter>(test::WriteFakeOffice(tools))}, handle(converters)
    {
        // As the expected texts show, each translation comes back as the sent text in angle
        // brackets, for example "<Hello world.>".
        test::AnswerWithEcho(server);
        settings.setServerAddress("127.0.0.1");
        // Both export folders point at out, so results() sees every file that either kind writes.
        settings.setSummaryExportDirectory(out.path().string());
        settings.setFullExportDirectory(out.path().string());
    }

    // A new BatchJob for each call, sharing the fixture's settings, sink and handle, so outputs
    // and messages pile up across calls in one test. Default tokens are never stopped, and a
    // nonzero port replaces the recording server's.
    void run(BatchKind kind, const std::string& list, std::stop_token stop = {}, std::stop_token cancel = {},
             ImportNames names = {})
    {
        BatchJob job(settings, sink, handle, converters, port ? port : server.port());
        job.run(BatchJob::Run{kind, in.path().string(), list, "*.*", std::move(names)}, stop, cancel);
    }

    std::string path(const std::string& line) const { return in.path().string() + "/" + line; }
    // Decodes each recorded request body back to the text that was sent, in the order the requests
    // came in.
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
        // Sorted because directory_iterator gives no particular order.
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir tools, in, out;
    DocumentReader::Converters converters;
    DocumentReaderHandle handle;
    test::RecordingHttpServer server;
    TranslationSettings settings;
    RecordingBatchSink sink;
    // Another port for the translation server (0: the recording server's).
    int port = 0;
};

// Every line of the output box.
std::vector<std::string> OutputLines(const RecordingBatchSink& sink)
{
    return SplitListLines(sink.box(BatchBox::Output));
}

// A port on 127.0.0.1 that nothing listens on: the translation server is down.
int ClosedPort()
{
    // Binding to port 0 on loopback makes the kernel choose a free port; closing the socket
    // afterwards leaves that port with no listener.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // getsockname stored the chosen port in network byte order.
    return ntohs(address.sin_port);
}

TEST_F(BatchJobTest, PreviewWritesBannersPathsRulersAndTranslationsIntoTheOutput)
{
    // The blank lines between the two paragraphs of a.txt must vanish from the output and must not
    // be sent.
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
    // One progress step per finished document out of two: 50 and then 100.
    EXPECT_EQ(sink.progress(), (std::vector<int>{50, 100}));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "预览翻译结束");
    EXPECT_EQ(sink.messages()[0].title, "");
    EXPECT_EQ(sink.finishedCount(), 1);
    EXPECT_TRUE(results().empty());
    EXPECT_FALSE(handle.isRunning());
    // Three requests: two paragraphs of a.txt and one of b.txt.
    ASSERT_EQ(server.requestCount(), 3u);
    // The paragraph is sent URI-encoded with the client's full stop added, followed by the lan
    // field.
    EXPECT_EQ(server.requests()[0].body, "text=Hello%20world.&lan=lienzh");
}

TEST_F(BatchJobTest, PreviewCutNeverSplitsAnEscapeOrACharacter)
{
    in.write("a.txt", "Hello 中文"); // Hello%20%E4%B8%AD%E6%96%87: 26 encoded characters
    // The preview length limits the encoded text and then backs off to a whole escape. At 25 the
    // cut stops after %E4%B8%AD (17 characters), because 文 needs 9 more. At 16 it falls back to 8
    // ("Hello%20"). At 7 "%2" would be split, so it falls back to 5. The full stop is added after
    // the cut.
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
        // At length 0 nothing remains of the line, so no request is made.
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
    // The encoded sizes are 1, 1, 3, 9, 12 and 1, so the cut points are 1, 2, 5, 14, 26 and 27. A
    // limit inside an escape falls back to the last whole one, so 3 or 4 give 2 and 25 gives 14.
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
    // Only the trailing .txt comes off "a.doc.txt", giving "a.doc" plus the .doc of the result.
    // "x.DOCX" stays whole because the extension has to match exactly, case included.
    in.write("a.doc.txt", "First 中文");
    std::filesystem::copy_file(kFixtures + "sample.docx", in.path() / "x.DOCX");
    settings.setSummaryLength(3000);
    run(BatchKind::Summary, "a.doc.txt\r\nx.DOCX");

    EXPECT_EQ(results(), (std::vector<std::string>{"（概要翻译）a.doc.doc", "（概要翻译）x.DOCX.doc"}));
    // The summary file holds the translated text converted to GBK, with four spaces after the line
    // break.
    EXPECT_EQ(out.read("（概要翻译）a.doc.doc"), Utf8ToGbk("<First 中文.>\r\n    "));
    const std::string output = sink.box(BatchBox::Output);
    const std::string first = stars(14) + "概要翻译保存开始（请注意正确选择语种）" + stars(14) + "\r\n\r\n" +
                              path("a.doc.txt") + "--->文档翻译中。。。\r\n" + "    " +
                              "概要翻译完成，已保存\r\n" + rule(65) + "\r\n" + path("x.DOCX") +
                              "--->文档翻译中。。。\r\n" + "    ";
    EXPECT_EQ(output.substr(0, first.size()), first);
    EXPECT_TRUE(output.ends_with("    概要翻译完成，已保存\r\n" + rule(65) + "\r\n")) << output;
    // The translations went to the buffer, which is empty after each save.
    EXPECT_EQ(sink.box(BatchBox::Buffer), "");
    // given() still shows what the buffer received before it was emptied for the save.
    EXPECT_TRUE(sink.given(BatchBox::Buffer).starts_with("<First 中文.>\r\n    <"));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "已保存到" + out.path().string() + "\r\n已保存 2 个文档");
}

TEST_F(BatchJobTest, SummaryKeepsTheSummaryLengthOfEncodedText)
{
    // 5000 plain letters encode to 5000 characters, so the summary length of 3000 cuts exactly
    // 3000 of them, and the client then adds a full stop.
    in.write("long.txt", std::string(5000, 'x'));
    settings.setSummaryLength(3000);
    run(BatchKind::Summary, "long.txt");
    EXPECT_EQ(sentTexts(), std::vector<std::string>{std::string(3000, 'x') + "."});
}

TEST_F(BatchJobTest, FullExportNamesThatCollideGetANumberAndUnicodeNamesWork)
{
    // Three names share the base "a", and out already holds a result named like the first of them.
    in.write("a.doc", "plain text under a Word name");
    std::filesystem::copy_file(kFixtures + "sample.docx", in.path() / "a.docx");
    in.write("a.txt", "third");
    in.write("한국어 😀.txt", "Unicode");
    out.write("（完整翻译）a.doc", "from an earlier run");
    run(BatchKind::FullExport, "a.doc\r\na.docx\r\na.txt\r\n한국어 😀.txt");

    EXPECT_EQ(results(), (std::vector<std::string>{"（完整翻译）a (2).doc", "（完整翻译）a (3).doc",
                                                   "（完整翻译）a.doc", "（完整翻译）한국어 😀.doc"}));
    // The first document's complete translation replaces the earlier file. The next two of the
    // same base get " (2)" and " (3)", which shows that numbering applies within a run.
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
    // Four documents: a quarter per document.
    EXPECT_EQ(sink.progress(), (std::vector<int>{25, 50, 75, 100}));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "已保存到" + out.path().string() + "\r\n已保存 4 个文档");
}

TEST_F(BatchJobTest, UnreadableDocumentGetsOneLineAndNoResultFile)
{
    std::filesystem::copy_file(kFixtures + "corrupt.docx", in.path() / "corrupt.docx");
    in.write("good.txt", "fine");
    // missing.txt is listed but never written, so it fails with "file does not exist" before
    // anything is read.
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
    // Something must follow the colon: the reader's own reason for failing on the corrupt archive.
    EXPECT_GT(lines[1].size(), (path("corrupt.docx") + "--->无法读取，未翻译：").size());
    EXPECT_EQ(lines[2], path("good.txt") + "--->文档翻译中。。。");
    // Documents that could not be read still enter the done list.
    EXPECT_EQ(sink.box(BatchBox::DoneList), "missing.txt\r\ncorrupt.docx\r\ngood.txt\r\n");
    // Integer percentages for three documents: 33, 66, and then exactly 100 for the last.
    EXPECT_EQ(sink.progress(), (std::vector<int>{33, 66, 100}));
}

TEST_F(BatchJobTest, ResultThatCannotBeWrittenIsReported)
{
    in.write("a.txt", "one");
    in.write("b.txt", "two");
    // A directory under the result's name makes creating that file fail, and the run still goes on
    // to b.txt.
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
    // A list made only of marker lines: nothing is sent and there is no progress, yet both banners
    // are written with blank lines between them and the run still finishes once.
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
    std::stop_source stop;
    // "终止操作" is pressed while the first document is being translated.
    server.on("/langtext", [&](const httplib::Request& req, httplib::Response& res) {
        stop.request_stop();
        res.set_content("<" + test::SentText(req.body) + ">", "text/plain; charset=utf-8");
    });
    in.write("a.txt", "one\r\ntwo");
    in.write("b.txt", "three");
    run(BatchKind::FullExport, "a.txt\r\nb.txt", stop.get_token());

    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"one.", "two."}));
    EXPECT_EQ(results(), std::vector<std::string>{"（完整翻译）a.doc"});
    EXPECT_EQ(out.read("（完整翻译）a.doc"), "<one.>\r\n    <two.>\r\n    ");
    EXPECT_EQ(sink.box(BatchBox::DoneList), "a.txt\r\n");
    EXPECT_TRUE(sink.box(BatchBox::Output).ends_with("文档翻译完成，已保存\r\n" + rule(47) + "\r\n"));
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "已保存到" + out.path().string() + "\r\n已保存 1 个文档");
    EXPECT_EQ(sink.progress(), std::vector<int>{50});
}

TEST_F(BatchJobTest, CancelAbandonsTheRunWithoutSavingOrReporting)
{
    // Every translation request is held for 30 s. The canceller fires as soon as the first request
    // has arrived, so the run has to give up on the reply instead of waiting for it.
    server.on("/langtext", server.delayed(30s));
    in.write("a.txt", "held");
    std::stop_source cancel;
    std::jthread canceller([&] {
        server.waitForRequests(1);
        cancel.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    // The cancel token is the fourth argument; the stop token stays unset.
    run(BatchKind::FullExport, "a.txt", {}, cancel.get_token());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_TRUE(results().empty());
    EXPECT_TRUE(sink.messages().empty());
    // Unlike a stop, a cancel writes no result, shows no message and sends no finished notice.
    EXPECT_EQ(sink.finishedCount(), 0);
}

TEST_F(BatchJobTest, WithoutAReaderForLegacyWordNothingIsReadAndTheButtonsComeBack)
{
    // With no converters at all, the job shows the prompt titled 提示, reads nothing, sends nothing,
    // and still reports that it finished once.
    DocumentReaderHandle none(DocumentReader::Converters{});
    in.write("a.txt", "x");
    BatchJob job(settings, sink, none, {}, server.port());
    job.run(BatchJob::Run{BatchKind::Preview, in.path().string(), "a.txt", "*.*", {}}, {}, {});
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text, "您的电脑未安装wps或Office软件，请先安装后使用。");
    EXPECT_EQ(sink.messages()[0].title, "提示");
    EXPECT_EQ(sink.box(BatchBox::Output), "");
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(sink.finishedCount(), 1);
}

TEST_F(BatchJobTest, LegacyWordFilesAreConvertedInOneGroupAndKeepTheListOrder)
{
    // The fake office program turns each .doc into the text prefixed with "converted".
    for (const char* name : {"1.doc", "3.doc", "4.doc"})
        in.write(name, test::FakeOfficeOutput(tools, std::string("legacy ") + name));
    in.write("2.txt", "plain");
    run(BatchKind::FullExport, "1.doc\r\n2.txt\r\n3.doc\r\n4.doc");
    // Each text closes with the full stop the client adds to a paragraph without one.
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"converted legacy 1.doc.", "plain.",
                                                     "converted legacy 3.doc.", "converted legacy 4.doc."}));
    // The fake office program is called once for all three .doc files, yet their texts are sent in
    // list order around 2.txt.
    EXPECT_EQ(test::FakeOfficeCalls(tools), std::vector<int>{3});
}

// The translation server is down during a summary into the folder of an earlier
// good run: nothing is saved, the earlier summaries stay, and the final box says so.
TEST_F(BatchJobTest, ServerDownSavesNothingAndEarlierResultsSurvive)
{
    // No listener on this port, so every translation request fails.
    port = ClosedPort();
    in.write("tika_testWORD.txt", "First paragraph.\r\nSecond paragraph.");
    in.write("b.txt", "Other text");
    // Only blank lines, so no request is made and this summary is still saved; it is the one
    // document reported as saved.
    in.write("c.txt", "\r\n\r\n"); // nothing to translate at all
    out.write("（概要翻译）tika_testWORD.doc", "the earlier good summary");
    run(BatchKind::Summary, "tika_testWORD.txt\r\nb.txt\r\nc.txt");

    // The failed document leaves the earlier summary under its name untouched.
    EXPECT_EQ(out.read("（概要翻译）tika_testWORD.doc"), "the earlier good summary");
    EXPECT_EQ(results(), (std::vector<std::string>{"（概要翻译）c.doc", "（概要翻译）tika_testWORD.doc"}));
    const std::vector<std::string> lines = OutputLines(sink);
    const std::string failed = "    概要翻译失败，未保存：网络或语种错误或该段内容过长，未进行翻译";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), failed), 2) << sink.box(BatchBox::Output);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "    概要翻译完成，已保存"), 1);
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0].text,
              "已保存到" + out.path().string() + "\r\n已保存 1 个文档，2 个文档未保存（原因见输出）");

    // All of them failing: not a word of "已保存到".
    std::filesystem::remove(in.path() / "c.txt");
    // The same sink collects the messages of both runs, so this run's message is the second. With
    // every document failing, the message leaves out the saved-to part.
    run(BatchKind::FullExport, "tika_testWORD.txt\r\nb.txt");
    ASSERT_EQ(sink.messages().size(), 2u);
    EXPECT_EQ(sink.messages()[1].text, "没有保存任何文档，2 个文档未保存（原因见输出）");
}

// A result that holds a reminder line is saved, but never over an earlier file.
TEST_F(BatchJobTest, APartlyTranslatedResultNeverReplacesAnEarlierOne)
{
    // An empty answer for any text containing "fail"; in the saved result such a paragraph becomes
    // the client's reminder line.
    server.on("/langtext", [](const httplib::Request& req, httplib::Response& res) {
        const std::string text = test::SentText(req.body);
        res.set_content(text.find("fail") != std::string::npos ? "" : "<" + text + ">", "text/plain");
    });
    in.write("a.txt", "good\r\nfail here");
    in.write("b.txt", "fail too\r\nfine");
    in.write("c.txt", "all good");
    out.write("（完整翻译）a.doc", "the earlier complete translation");
    out.write("（完整翻译）a (2).doc", "another earlier one");
    out.write("（完整翻译）c.doc", "replaced by a complete translation");
    run(BatchKind::FullExport, "a.txt\r\nb.txt\r\nc.txt");

    const std::string reminder = TranslationServerClient::kReminderText;
    EXPECT_EQ(out.read("（完整翻译）a.doc"), "the earlier complete translation");
    EXPECT_EQ(out.read("（完整翻译）a (2).doc"), "another earlier one");
    // a.txt is partly translated, so it is saved as a (3).doc and neither a.doc nor a (2).doc is
    // overwritten. b.txt had no earlier file and keeps its own name. c.txt is complete and
    // replaces the earlier c.doc.
    EXPECT_EQ(out.read("（完整翻译）a (3).doc"), Utf8ToGbk("<good.>\r\n    " + reminder + "\r\n    "));
    EXPECT_EQ(out.read("（完整翻译）b.doc"), Utf8ToGbk(reminder + "\r\n    <fine.>\r\n    "));
    EXPECT_EQ(out.read("（完整翻译）c.doc"), "<all good.>\r\n    ");
    const std::vector<std::string> lines = OutputLines(sink);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "    文档翻译完成，已另存为（完整翻译）a (3).doc（部分段落未翻译，原有同名文件未替换）"),
        lines.end())
        << sink.box(BatchBox::Output);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    文档翻译完成，已保存（部分段落未翻译）"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    文档翻译完成，已保存"), lines.end());
    EXPECT_EQ(sink.messages().back().text, "已保存到" + out.path().string() + "\r\n已保存 3 个文档");
}

// A FIFO or a socket under a document's name: reported, and the run goes on to
// its end (opening the FIFO would wait for a writer forever).
TEST_F(BatchJobTest, AFifoAndASocketInTheImportFolderAreReportedAndTheRunEnds)
{
    in.write("a.txt", "fine");
    const std::string fifo = test::MakeFifo(in.file("b.txt"));
    test::MakeSocketFile(in.file("c.doc"));
    // The order here is the one BuildImportList gives, and the expected line numbers below depend
    // on it.
    const std::string list = BuildImportList(in.path().string());
    ASSERT_EQ(list, "c.doc\r\na.txt\r\nb.txt");

    // Run on another thread so that a run hanging on the FIFO shows up as a timeout instead of a
    // test that never ends.
    auto finished = std::async(std::launch::async, [&] { run(BatchKind::FullExport, list); });
    if (finished.wait_for(20s) != std::future_status::ready) {
        // Unblock the run that waits on the FIFO, so the test can report it.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        finished.wait();
        ::close(writer);
        FAIL() << "the run waited on the FIFO";
    }
    const std::vector<std::string> lines = OutputLines(sink);
    ASSERT_EQ(lines.size(), 6u) << sink.box(BatchBox::Output);
    // The socket and the FIFO are each reported as not a regular file together with their kind,
    // and no result file is made for either.
    EXPECT_EQ(lines[0], path("c.doc") + "--->无法读取，未翻译：不是普通文件（套接字）：" + path("c.doc"));
    EXPECT_EQ(lines[4], path("b.txt") + "--->无法读取，未翻译：不是普通文件（管道）：" + path("b.txt"));
    EXPECT_EQ(results(), std::vector<std::string>{"（完整翻译）a.doc"});
    EXPECT_EQ(sink.messages().back().text,
              "已保存到" + out.path().string() + "\r\n已保存 1 个文档，2 个文档未保存（原因见输出）");
    EXPECT_EQ(sink.finishedCount(), 1);
}

// "终止操作" while a converter reads a legacy Word file that it hangs on: the
// read ends within a second, with no converter left, and the run ends.
TEST_F(BatchJobTest, AStopReachesARunningConverterWithinASecond)
{
    const std::string wvWare = test::WriteSleepingProgram(tools.path().string(), "wvWare");
    converters = {std::make_shared<WvWareConverter>(wvWare)};
    // The OLE magic at the start makes the file go through the converter.
    in.write("a.doc", std::string(test::kOleMagic) + "held");
    std::stop_source stop;
    pid_t converter = 0;
    std::chrono::steady_clock::time_point stopped;
    std::jthread stopper([&] {
        converter = test::WaitForPidFile(wvWare + ".pid");
        stopped = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    BatchJob job(settings, sink, handle, converters, server.port(), DocumentPrefetcher::Options{1});
    job.run(BatchJob::Run{BatchKind::FullExport, in.path().string(), "a.doc", "*.*", {}}, stop.get_token(),
            {});
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    ASSERT_NE(converter, 0);
    // The run must return within a second of the stop, and the converter process must be gone by
    // then.
    EXPECT_LT(ended - stopped, 1s);
    EXPECT_FALSE(test::IsRunning(converter)) << "the converter outlived the stop";
    // The document is reported as stopped while reading, not as unreadable, and nothing is sent.
    EXPECT_EQ(OutputLines(sink).front(), path("a.doc") + "--->已停止读取，未翻译");
    EXPECT_TRUE(results().empty());
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_EQ(sink.finishedCount(), 1);
}

// Names that are no UTF-8, or that hold a line break, keep one line of the list
// each and are read by their own bytes.
TEST_F(BatchJobTest, NamesThatAreNotUtf8OrHoldLineBreaksAreReadByTheirBytes)
{
    // \xE9 alone is not valid UTF-8, and the second name holds a real line break.
    in.write("caf\xE9.txt", "Latin-1 name");
    in.write("two\nlines.txt", "broken name");
    const std::vector<ImportedName> names = ListImportDirectory(in.path().string());
    ASSERT_EQ(names.size(), 2u);
    // In the list the bad byte shows as U+FFFD (EF BF BD) and the break as ↵, so each name stays
    // on one line.
    EXPECT_EQ(BuildImportList(in.path().string()), "caf\xEF\xBF\xBD.txt\r\ntwo↵lines.txt");
    // ImportNames maps each list line back to the real name bytes, which is how both files can
    // still be opened and read.
    run(BatchKind::FullExport, BuildImportList(in.path().string()), {}, {}, ImportNames(names));
    EXPECT_EQ(sentTexts(), (std::vector<std::string>{"Latin-1 name.", "broken name."}));
    EXPECT_EQ(sink.box(BatchBox::DoneList), "caf\xEF\xBF\xBD.txt\r\ntwo↵lines.txt\r\n");
    EXPECT_EQ(results(),
              (std::vector<std::string>{"（完整翻译）caf\xEF\xBF\xBD.doc", "（完整翻译）two↵lines.doc"}));
}

// The work text a paragraph at a time is the whole document's work text.
TEST(BatchWorkTextTest, PiecesJoinedAreTheWholeWorkText)
{
    // Covers empty text, texts with and without a trailing break, a leading break, mixed scripts
    // and emoji.
    const std::string texts[] = {
        "",           "one line", "one line\r\n", "\r\nfirst\r\nsecond I. i. Gram 4 & more\r\n中文 😀\r\nlast",
        "a\r\nb\r\n",
    };
    // nullopt means no cut. The other limits are applied to the encoded text through
    // EncodedCutLength, the same way a preview or summary cut works.
    const std::optional<std::size_t> limits[] = {std::nullopt, 0, 1, 5, 17, 18, 23, 24, 40, 3000};
    for (const std::string& text : texts) {
        const std::string encoded = UriComponentEncode(std::string_view(text));
        for (const auto& limit : limits) {
            const std::string cut = limit ? encoded.substr(0, EncodedCutLength(encoded, *limit)) : encoded;
            std::string joined;
            int pieces = 0;
            // The callback returns true for every piece. Joined together, the pieces must equal
            // the prepared work text of the whole cut text, and even empty text yields at least
            // one piece.
            ForEachBatchWorkPiece(text, limit, [&](const std::string& work) {
                joined += work;
                ++pieces;
                return true;
            });
            EXPECT_EQ(joined, PrepareBatchWorkText(cut))
                << text << " / " << (limit ? std::to_string(*limit) : "none");
            EXPECT_GE(pieces, 1);
        }
    }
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
        // The expected normal list is nullopt when the check fails before the list is normalised.
        // Summary normalises first, so its errors still carry a list, and it rejects a blank list
        // that preview accepts. Preview ignores the export folder.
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

// Only .txt, .doc, .docx, .html and .htm are removed, only as the final extension and only in this
// exact case. ".txt" leaves an empty base, while "docx" without a dot stays.
TEST(BatchResultNameTest, OnlyAKnownExtensionAtTheEndIsRemovedInExactCase)
{
    const struct {
        const char* line;
        const char* base;
    } cases[] = {
        {"my.document.txt", "my.document"},
        {"a.doc.txt", "a.doc"},
        {"x.DOCX", "x.DOCX"},
        {"report.docx", "report"},
        {"page.html", "page"},
        {"page.htm", "page"},
        {"notes.txt.bak", "notes.txt.bak"},
        {"a.htmlx.txt", "a.htmlx"},
        {"plain", "plain"},
        {"a.doc", "a"},
        {".txt", ""},
        {"docx", "docx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultBaseName(c.line), c.base) << c.line;
}

} // namespace
} // namespace lindora
