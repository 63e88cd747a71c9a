// The text page inside the real main window on the offscreen platform, against a
// translation server on 127.0.0.1 and real files in a temporary folder.
#include "translate/TextPage.h"

#include "app/MainWindow.h"
#include "documents/ResultExport.h"
#include "support/Encoding.h"
#include "support/Text.h"
#include "testsupport/QStringPrinting.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTextCursor>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace lindora {
namespace {

using namespace std::chrono_literals;

// Drives the text page of a real main window through its named buttons and checks what reaches the
// output box, the recording HTTP server, the scripted dialogs and the export folder. The fixture
// builds its members in declaration order, so the server exists and has a port before the window
// asks for one in options(). Each test fills the source box, presses a button by object name and
// then waits with qWaitFor until the job or import has finished before it reads any result.
// kCompletion is the closing line that every finished run appends after its block.
const QString kCompletion = qs("\n***翻译完成（如显示错误请检查语种或网络设置）***\n\n");

// The value of one form field of a request body, decoded.
std::string formField(const std::string& body, const std::string& name)
{
    // The body is an URL-encoded form such as "text=Good%20day.&lan=fr". A field counts only at
    // the very start or right after an '&', so the name "text" cannot match inside a longer name
    // like "subtext". Only the first such field is read, and a field that is missing gives the
    // same empty string as an empty value.
    const std::string key = name + "=";
    std::size_t at = body.rfind(key, 0) == 0 ? 0 : body.find("&" + key);
    if (at == std::string::npos) {
        return {};
    }
    // Example: for "lan" in "text=Good%20day.&lan=fr", find returns 16, the '&' and the
    // four-character key are skipped to reach 21, and the decoded value is "fr".
    at += at == 0 ? key.size() : key.size() + 1;
    const std::size_t end = body.find('&', at);
    // With no '&' after the field, npos takes the value up to the end of the body.
    return PercentDecode(body.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

// server is declared before window, so it is already listening when window's initializer calls
// options(). In reverse order, window would read the port of an unbuilt server.
class TextPageTest : public ::testing::Test {
protected:
    // Called while the window is made: the server exists already.
    MainWindow::Options options() const
    {
        MainWindow::Options options;
        // The short period lets the language warning's blinking end well inside the five-second
        // wait in LanguageWarningAnswers.
        options.blinkPeriod = 5ms;
        // Nothing listens on port 0: the dictionary connection fails at once.
        options.dictionary.port = 0;
        options.translationPort = server.port();
        return options;
    }

    // Every test sends requests only when it presses a button, so registering the handler after
    // show() is early enough.
    TextPageTest() : window(settings, dialogs, handles, options())
    {
        window.startUp();
        settings.setServerAddress("127.0.0.1");
        window.show();
        window.SelectPage(2);
        // The server answers "<译:" + the text it was sent + ">".
        server.on("/langtext", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<译:" + formField(req.body, "text") + ">", "text/plain; charset=utf-8");
        });
    }

    // EXPECT_NE rather than ASSERT: a renamed widget is reported by its name, and the test then
    // goes on with a null pointer.
    template <typename T = QPushButton> T* child(const char* name)
    {
        T* found = window.findChild<T*>(qs(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    QPlainTextEdit* source() { return child<QPlainTextEdit>("edittext1"); }
    // Answers the file dialog of "导 入" with path, presses it and waits until the
    // document has been read and its outcome shown (the button is usable again).
    void importFile(const std::string& path)
    {
        dialogs.answerOpenFile(path);
        click("按钮22");
        window.textPage()->waitForImport();
        ASSERT_TRUE(QTest::qWaitFor([&] { return child("按钮22")->isEnabled(); }, 5000));
        QApplication::processEvents();
    }
    QPlainTextEdit* output() { return child<QPlainTextEdit>("edittext2"); }

    // Presses "翻 译" and waits until the run has delivered its last call.
    bool translate()
    {
        click("按钮14");
        return waitUntilIdle();
    }
    // Both conditions are needed: the button comes back at Stop before the job has really ended.
    // It returns false after 20 s, so callers wrap it in ASSERT_TRUE.
    bool waitUntilIdle()
    {
        return QTest::qWaitFor(
            [this] { return !window.textPage()->isJobRunning() && child("按钮14")->isEnabled(); }, 20000);
    }

    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    test::RecordingHttpServer server;
    MainWindow window;
};

TEST_F(TextPageTest, TranslatesParagraphByParagraphAndEachRunAppendsOneBlock)
{
    // The two blank lines send nothing. "See you" is sent with a full stop added, as the expected
    // block below shows.
    source()->setPlainText(QStringLiteral("Good day.\n\n\nSee you"));
    ASSERT_TRUE(translate());

    // Each reply is indented by four spaces on its own line. The indent for the next paragraph is
    // already written when the completion line follows.
    const QString block = qs("    <译:Good day.>\n    <译:See you.>\n    ") + kCompletion;
    EXPECT_EQ(output()->toPlainText(), block);
    EXPECT_EQ(child<QProgressBar>("进度条3")->value(), 100);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/langtext");
    // The body carries the default language code "lienzh" for English into Chinese.
    EXPECT_EQ(requests[0].body, "text=Good%20day.&lan=lienzh");
    EXPECT_TRUE(dialogs.messages().empty());

    // A second run appends a second block below the first.
    ASSERT_TRUE(translate());
    EXPECT_EQ(output()->toPlainText(), block + block);
}

TEST_F(TextPageTest, RepliesOutsideGbkAreShownAsTheyAre)
{
    server.on("/langtext", [](const httplib::Request&, httplib::Response& res) {
        // Hangul and an emoji cannot be written in GBK. The output shows them unchanged, surrogate
        // pair included.
        res.set_content("한국어 😀", "text/plain; charset=utf-8");
    });
    source()->setPlainText(QStringLiteral("Hello"));
    ASSERT_TRUE(translate());
    EXPECT_TRUE(output()->toPlainText().startsWith(qs("    한국어 😀\n")));
}

TEST_F(TextPageTest, EmptySourceStartsNothing)
{
    // translate() still returns true because no job starts and the button stays enabled.
    ASSERT_TRUE(translate());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "没有输入内容");
    EXPECT_EQ(dialogs.messages()[0].title, "错误！");
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(output()->toPlainText().isEmpty());
}

TEST_F(TextPageTest, LanguageWarningAnswers)
{
    auto* box = child<QComboBox>("组合框1");
    // This samples one pixel 35 px left of the right edge at half height and calls it red only for
    // a strong red with little green and blue.
    auto boxIsRed = [box] {
        const QColor colour = box->grab().toImage().pixelColor(box->width() - 35, box->height() / 2);
        return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
    };
    source()->setPlainText(qs("这是中文。"));

    // Chinese text with English selected brings up the warning. Abort sends nothing and starts the
    // box blinking.
    dialogs.answerMessages({MessageAnswer::Abort});
    ASSERT_TRUE(translate());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "请选择正确的语种，如正确可选择忽略");
    EXPECT_EQ(dialogs.messages()[0].buttons, MessageButtons::AbortRetryIgnore);
    EXPECT_EQ(dialogs.messages()[0].title, "错误！");
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(output()->toPlainText().isEmpty());
    EXPECT_TRUE(window.blinkHelper().isBlinking());
    EXPECT_EQ(window.blinkHelper().target(), box);
    EXPECT_TRUE(boxIsRed());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.blinkHelper().isBlinking(); }, 5000));
    EXPECT_FALSE(box->isHidden());

    // Retry and Ignore both go on and send exactly one request, and neither leaves the box red.
    for (MessageAnswer answer : {MessageAnswer::Retry, MessageAnswer::Ignore}) {
        const std::size_t before = server.requestCount();
        dialogs.answerMessages({answer});
        ASSERT_TRUE(translate());
        EXPECT_EQ(server.requestCount(), before + 1);
        EXPECT_FALSE(boxIsRed());
    }

    // With a language other than English there is no warning.
    dialogs.clear();
    // setCurrentIndex alone does not emit activated, which Qt raises only for user choices, so the
    // signal is emitted by hand for the page to react.
    box->setCurrentIndex(2);
    emit box->activated(2);
    ASSERT_TRUE(translate());
    EXPECT_TRUE(dialogs.messages().empty());
    // Index 2 gives the code "dezh", and with it no warning.
    EXPECT_EQ(server.requests().back().body.substr(server.requests().back().body.find("&lan=")), "&lan=dezh");
}

TEST_F(TextPageTest, StopEndsTheRunAtOnceAndNothingMoreAppears)
{
    // The second paragraph hangs at the server until it stops.
    server.on("/langtext", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string text = formField(req.body, "text");
        if (text == "two.") {
            // Only "two." is held back. "one." is answered at once, so the stop comes between a
            // finished paragraph and one in flight.
            server.delayed(30s)(req, res);
            return;
        }
        res.set_content("<" + text + ">", "text/plain");
    });
    source()->setPlainText(QStringLiteral("one\ntwo\nthree"));
    click("按钮14");
    EXPECT_FALSE(child("按钮14")->isEnabled());
    ASSERT_TRUE(server.waitForRequests(2));
    // Without a timeout, qWaitFor waits up to its default of five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return output()->toPlainText().contains(QStringLiteral("<one.>")); }));

    click("按钮23");
    // Stop gives the button back at once, before the held request has ended.
    EXPECT_TRUE(child("按钮14")->isEnabled());
    const QString atStop = output()->toPlainText();
    const int progressAtStop = child<QProgressBar>("进度条3")->value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.textPage()->isJobRunning(); }, 5000))
        << "the request in flight is abandoned";
    // The pause gives any late reply time to appear. The text and the progress bar must stay as
    // they were, and "three" is never sent.
    QTest::qWait(100);
    EXPECT_EQ(output()->toPlainText(), atStop);
    // The indent after "<one.>" is already written when Stop comes, and no completion line
    // follows.
    EXPECT_EQ(atStop, QStringLiteral("    <one.>\n    "));
    EXPECT_FALSE(atStop.contains(kCompletion));
    EXPECT_EQ(child<QProgressBar>("进度条3")->value(), progressAtStop);
    EXPECT_EQ(server.requestCount(), 2u);
}

// The close button while a reply is held at the server, then the window goes (as
// at the program's end): the run is abandoned, nothing waits for the server's
// 30 s, and the page that is gone receives nothing.
TEST_F(TextPageTest, ClosingTheWindowDuringARunAbandonsIt)
{
    server.on("/langtext", server.delayed(30s));
    // A second window shares the fixture's settings, dialogs, handles and server, so only its own
    // run is abandoned when it goes.
    auto closing = std::make_unique<MainWindow>(settings, dialogs, handles, options());
    closing->show();
    closing->SelectPage(2);
    auto* box = closing->findChild<QPlainTextEdit*>(qs("edittext1"));
    ASSERT_NE(box, nullptr);
    box->setPlainText(QStringLiteral("one\ntwo"));
    QTest::mouseClick(closing->findChild<QPushButton*>(qs("按钮14")), Qt::LeftButton);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(closing->textPage()->isJobRunning());

    QElapsedTimer timer;
    timer.start();
    // The "clear" button hides the window at once. The reset then destroys it while the reply is
    // still held.
    QTest::mouseClick(closing->findChild<QAbstractButton*>(QStringLiteral("clear")), Qt::LeftButton);
    EXPECT_FALSE(closing->isVisible());
    QTest::qWait(50);
    closing.reset();
    // Well under the server's 30 s delay: destruction must not wait for the held reply.
    EXPECT_LT(timer.elapsed(), 20000) << "the window waited for the server";
    QTest::qWait(50);
    // The second paragraph is never sent after the window is gone.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(TextPageTest, ExportWritesTheOutputAsGbkUnderItsFirstTwentyBytes)
{
    test::TempDir dir;
    // The first press finds the output empty. The second names a folder that does not exist, and
    // export does not create it.
    click("按钮24");
    settings.setTextExportDirectory((dir.path() / "missing").string());
    output()->setPlainText(qs("译文：第一段\n第二段 end"));
    click("按钮24");
    settings.setTextExportDirectory(dir.path().string());
    click("按钮24");

    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, kExportEmptyMessage);
    EXPECT_EQ(messages[1].text, kExportNoDirectoryMessage);
    // Only the third press writes a file, and its message ends with the folder's path.
    EXPECT_EQ(messages[2].text, std::string(kExportSavedPrefix) + dir.path().string());
    for (const Message& message : messages) {
        EXPECT_EQ(message.title, "") << "export messages have no title";
    }

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    const std::u8string name8 = files[0].filename().u8string();
    // The name is taken as UTF-8 bytes so that dir.read finds a name with Chinese characters.
    const std::string name(name8.begin(), name8.end());
    // The whole name: PageExportNames (tests/app).
    EXPECT_EQ(dir.read(name), Utf8ToGbk("译文：第一段\r\n第二段 end"));
}

// Replaces the first occurrence of what in the box as typing would.
void editBox(QPlainTextEdit* box, const QString& what, const QString& replacement)
{
    // A null cursor means the text is absent. insertText replaces the found selection through the
    // document, as an edit by the user would.
    QTextCursor found = box->document()->find(what);
    ASSERT_FALSE(found.isNull()) << what.toStdString();
    found.insertText(replacement);
}

// The requests the server got on a path, in order.
std::vector<test::RecordedRequest> requestsTo(const test::RecordingHttpServer& server, const std::string& path)
{
    std::vector<test::RecordedRequest> matching;
    for (const auto& request : server.requests()) {
        if (request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

TEST_F(TextPageTest, ExportHandsTheParagraphsTheUserCorrectedToTheServersMemory)
{
    server.on("/memory", [](const httplib::Request& request, httplib::Response& response) {
        // GET is the question whether the server keeps a translation memory. POST carries one
        // corrected pair.
        response.set_content(request.method == "GET" ? "translation memory kept\n" : "stored\n", "text/plain");
    });
    test::TempDir dir;
    settings.setTextExportDirectory(dir.path().string());
    source()->setPlainText(qs("Good day.\nSee you & bye\n\"\nLast one"));
    ASSERT_TRUE(translate());
    // the translator corrects the second paragraph; a text typed after the run is no paragraph of it
    editBox(output(), qs("<译:See you & bye.>"), qs("再见！"));
    // A line added and then emptied after the run leaves the run's paragraphs where they were, so
    // only paragraph two counts as changed.
    output()->appendPlainText(qs("笔记"));
    editBox(output(), qs("笔记"), {});
    click("按钮24");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !child<QStatusBar>("textStatusBar")->currentMessage().isEmpty(); },
                                5000));
    EXPECT_EQ(child<QStatusBar>("textStatusBar")->currentMessage(), qs("已将 1 段修改过的译文发送到翻译服务器的翻译记忆"));
    // Screenshots are taken only when the environment variable names a folder.
    if (const char* shots = std::getenv("LINDORA_SCREENSHOT_DIR")) {
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QString::fromUtf8(shots) + QStringLiteral("/page2-text-reviews.png")));
    }
    auto memory = requestsTo(server, "/memory");
    // One question and one pair: the unchanged paragraphs are not sent.
    ASSERT_EQ(memory.size(), 2u);
    EXPECT_EQ(memory[0].method, "GET");
    EXPECT_EQ(memory[1].method, "POST");
    EXPECT_EQ(formField(memory[1].body, "lan"), "lienzh");
    EXPECT_EQ(formField(memory[1].body, "source"), "See you & bye.");
    EXPECT_EQ(formField(memory[1].body, "target"), "再见！");
    // the export itself is as it always was
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, std::string(kExportSavedPrefix) + dir.path().string());
    const auto file = std::filesystem::directory_iterator(dir.path())->path();
    const std::string saved = GbkToUtf8(dir.read(file.filename().string()));
    EXPECT_NE(saved.find("    再见！\r\n"), std::string::npos) << saved;

    // a second export sends nothing that went already, only what changed since
    click("按钮24");
    editBox(output(), qs("<译:Last one.>"), qs("最后一个"));
    click("按钮24");
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(server, "/memory").size() == 4u; }, 5000));
    // Waiting for the reviews ensures no send is still in flight when the list is read.
    window.textPage()->waitForReviews();
    memory = requestsTo(server, "/memory");
    ASSERT_EQ(memory.size(), 4u);
    EXPECT_EQ(formField(memory[3].body, "source"), "Last one.");
    EXPECT_EQ(formField(memory[3].body, "target"), "最后一个");
}

TEST_F(TextPageTest, NothingGoesToAServerWithoutMemoryNorWhenTurnedOffNorWhenParagraphsMoved)
{
    // A 404 to the question means the server keeps no memory. No pair is posted and the status bar
    // stays empty.
    server.on("/memory", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    test::TempDir dir;
    settings.setTextExportDirectory(dir.path().string());
    source()->setPlainText(qs("One\nTwo"));
    ASSERT_TRUE(translate());
    editBox(output(), qs("<译:One.>"), qs("一"));
    click("按钮24");
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo(server, "/memory").size() == 1u; }, 5000));
    window.textPage()->waitForReviews();
    QApplication::processEvents();
    EXPECT_EQ(requestsTo(server, "/memory").size(), 1u) << "the question only";
    EXPECT_TRUE(child<QStatusBar>("textStatusBar")->currentMessage().isEmpty());

    // memory.send_reviews = false: not even the question
    server.on("/memory", [](const httplib::Request&, httplib::Response& response) { response.set_content("ok", "text/plain"); });
    window.textPage()->setSendReviews(false);
    click("按钮24");
    window.textPage()->waitForReviews();
    EXPECT_EQ(requestsTo(server, "/memory").size(), 1u);

    // a line break typed into a paragraph moves every pair after it: nothing is sent
    window.textPage()->setSendReviews(true);
    // The extra line break shifts every later line against its source paragraph, so no pair is
    // sent.
    editBox(output(), qs("一"), qs("一\n一半"));
    click("按钮24");
    window.textPage()->waitForReviews();
    EXPECT_EQ(requestsTo(server, "/memory").size(), 1u);
    // nor after the box was emptied
    click("按钮6");
    // Once the box has been emptied, even text that matches the old layout is not sent.
    output()->setPlainText(qs("    一\n    <译:Two.>\n"));
    click("按钮24");
    window.textPage()->waitForReviews();
    EXPECT_EQ(requestsTo(server, "/memory").size(), 1u);
}

TEST_F(TextPageTest, FolderListingNamesFilesOfEachFolderBeforeItsSubfolders)
{
    test::TempDir dir;
    for (const char* file :
         {"b.txt", "report.final.docx", "sub2/z.doc", "sub1/y.txt", "sub1/deep/x.htm", "😀표.txt", "noext"}) {
        dir.write(file, "x");
    }
    std::filesystem::create_directory(dir.path() / "empty");
    source()->setPlainText(QStringLiteral("kept\n"));

    // A cancelled folder dialog leaves the source box as it was.
    dialogs.answerPickFolder(std::nullopt);
    click("按钮1");
    EXPECT_EQ(source()->toPlainText(), QStringLiteral("kept\n"));

    dialogs.answerPickFolder(dir.path().string());
    click("按钮1");
    // Names are appended after the existing text, each without its last extension and ending in a
    // full stop, even with no extension. The root's files come first, then sub1, its "deep" folder
    // and sub2, and the empty folder adds nothing.
    EXPECT_EQ(source()->toPlainText(), qs("kept\nb.\nnoext.\nreport.final.\n😀표.\ny.\nx.\nz.\n"));
    EXPECT_EQ(dialogs.pickFolderTitles().back(), "请选择一个文件夹");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(TextPageTest, PasteCopyAndClearButtons)
{
    QApplication::clipboard()->setText(qs("剪贴板 text 😀"));
    source()->setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = source()->textCursor();
    cursor.setPosition(1);
    source()->setTextCursor(cursor);
    // The clipboard text goes in at the caret, between "a" and "b", emoji included.
    click("按钮2");
    EXPECT_EQ(source()->toPlainText(), qs("a剪贴板 text 😀b"));

    output()->setPlainText(qs("译文\n第二行"));
    click("按钮5");
    EXPECT_EQ(QApplication::clipboard()->text(), qs("译文\n第二行"));
    // 按钮4 leaves the output as it is.
    click("按钮4");
    EXPECT_EQ(output()->toPlainText(), qs("译文\n第二行"));

    // 按钮3 empties only the source box, and 按钮6 only the output box.
    click("按钮3");
    EXPECT_TRUE(source()->toPlainText().isEmpty());
    EXPECT_EQ(output()->toPlainText(), qs("译文\n第二行"));
    click("按钮6");
    EXPECT_TRUE(output()->toPlainText().isEmpty());
}

struct ImportCase {
    const char* file;
    const char* expected; // a piece of the document's text
};

TEST_F(TextPageTest, ImportsEachDocumentKindWithoutTouchingTheClipboard)
{
    const std::filesystem::path fixtures =
        std::filesystem::path(LINDORA_SOURCE_DIR) / "tests/documents/fixtures";
    const ImportCase cases[] = {
        {"sample.docx", "The quick brown fox jumps over the lazy dog."},
        {"sample.doc", "The quick brown fox jumps over the lazy dog."},
        {"sample.rtf", "翻译工作站测试文档"},
        {"rtf-named.doc", "翻译工作站测试文档"},
        {"sample-utf8.html", "翻译工作站测试文档"},
        {"sample-gbk.html", "网页标题"},
        {"sample-utf8.txt", "第一行：中文与English。"},
        {"sample-gbk.txt", "第一行：中文与English。"},
        {"plain-gbk.doc", "第二行\t制表符"},
    };
    // The clipboard is set first so the end of the loop can show that no import went through it.
    QApplication::clipboard()->setText(QStringLiteral("the user's clipboard"));
    for (const ImportCase& c : cases) {
        SCOPED_TRACE(c.file);
        source()->clear();
        importFile((fixtures / c.file).string());
        EXPECT_TRUE(source()->toPlainText().contains(qs(c.expected)))
            << source()->toPlainText().toStdString();
        // Whatever line breaks a document uses, the box gets no carriage returns.
        EXPECT_FALSE(source()->toPlainText().contains(QLatin1Char('\r')));
    }
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the user's clipboard"));
    EXPECT_FALSE(handles.textImport.isRunning());
    EXPECT_TRUE(dialogs.messages().empty());
    // The filter is taken from the first open dialog of the loop.
    EXPECT_EQ(dialogs.openFileFilters().front(),
              "Word文件|*.doc;*.docx|文本文件（*.txt）|*.txt|网页文件|*.htm;*.html");
}

TEST_F(TextPageTest, ImportInsertsAtTheCaretAndAnUnreadableDocumentAddsNothing)
{
    test::TempDir dir;
    source()->setPlainText(QStringLiteral("before after"));
    QTextCursor cursor = source()->textCursor();
    // Position 7 is just after "before ", where the imported text goes.
    cursor.setPosition(7);
    source()->setTextCursor(cursor);
    importFile(dir.write("piece.txt", "NEW "));
    EXPECT_EQ(source()->toPlainText(), QStringLiteral("before NEW after"));

    const std::filesystem::path fixtures =
        std::filesystem::path(LINDORA_SOURCE_DIR) / "tests/documents/fixtures";
    importFile((fixtures / "corrupt.docx").string());
    // An unreadable document brings one message with text and adds nothing to the box.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages().size() == 1; }, 5000));
    EXPECT_EQ(source()->toPlainText(), QStringLiteral("before NEW after"));
    EXPECT_FALSE(dialogs.messages()[0].text.empty());

    // Cancelling the file dialog changes nothing.
    click("按钮22");
    EXPECT_EQ(source()->toPlainText(), QStringLiteral("before NEW after"));
}

} // namespace
} // namespace lindora
