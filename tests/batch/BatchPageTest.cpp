// The batch page inside the real main window on the offscreen platform, against
// a translation server on 127.0.0.1 and real files in temporary folders.
#include "batch/BatchPage.h"

#include "app/MainWindow.h"
#include "batch/BatchTestSupport.h"
#include "documents/ResultExport.h"
#include "support/Text.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lindora {
namespace {

using namespace std::chrono_literals;

// The boxes show "\n" where the job wrote "\r\n".
QString shown(std::string text)
{
    // Converts the job's expected text and turns each "\r\n" into "\n", so "a\r\nb" compares equal
    // to a box holding "a\nb"; a lone "\r" or "\n" is left as it is.
    QString q = qs(text);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return q;
}

// Builds a separator of n hyphens, so rule(38) is 38 dashes; the expected outputs use lengths 38,
// 47, 65 and 69 in different places.
std::string rule(int n)
{
    return std::string(static_cast<std::size_t>(n), '-');
}

// Each test gets a fresh main window on the batch page, plus a recording server, scripted dialogs
// and two temporary folders: in holds the source files and out receives the exports. Tests drive
// the page only through child widgets found by object name, and they read results back from the
// boxes, the dialogs, the server and the files on disk.
class BatchPageTest : public ::testing::Test {
protected:
    MainWindow::Options options() const
    {
        MainWindow::Options options;
        options.blinkPeriod = 5ms;
        options.dictionary.port = 0; // nothing listens there: the connection fails at once
        // Points the window's translation requests at the recording server, whose port is only
        // known once it is running.
        options.translationPort = server.port();
        return options;
    }

    // The window is built in the initializer list from options(), which reads server.port(); this
    // only works because server is declared before window, so it is constructed first.
    BatchPageTest() : window(settings, dialogs, handles, options())
    {
        window.startUp();
        // The server address is set after startUp(), and the tests rely on this value being used.
        settings.setServerAddress("127.0.0.1");
        settings.setSummaryExportDirectory(out.path().string());
        settings.setFullExportDirectory(out.path().string());
        window.show();
        window.SelectPage(5);
        test::AnswerWithEcho(server);
        // The opener is replaced so the open buttons record the directory in opened and nothing is
        // actually opened.
        window.batchPage()->setDirectoryOpener([this](const std::string& dir) { opened.push_back(dir); });
    }
    // Wakes every request handler still held, so the server's threads are not left waiting while
    // the fixture is torn down.
    ~BatchPageTest() override { release(); }

    // The type defaults to QPushButton, so button lookups need no template argument; a missing
    // widget is reported under its name.
    template <typename T = QPushButton> T* child(const char* name)
    {
        T* found = window.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    QString text(const char* box) { return child<QPlainTextEdit>(box)->toPlainText(); }
    // Joins with "/" to match the path lines the page writes into its output box.
    std::string path(const std::string& line) const { return in.path().string() + "/" + line; }
    // Fills the folder box and the list box directly, with no picker and no import click.
    void useImport(const QString& list)
    {
        child<QLineEdit>("edittext10")->setText(qs(in.path().string()));
        child<QPlainTextEdit>("edittext11")->setPlainText(list);
    }
    // Checks the same four buttons as startButtonsDisabled(), but it is not that helper's
    // negation: if the buttons are in a mixed state, both helpers return false.
    bool startButtonsEnabled()
    {
        return child("按钮29")->isEnabled() && child("按钮30")->isEnabled() && child("按钮31")->isEnabled() &&
               child("按钮14")->isEnabled();
    }
    bool startButtonsDisabled()
    {
        return !child("按钮29")->isEnabled() && !child("按钮30")->isEnabled() &&
               !child("按钮31")->isEnabled() && !child("按钮14")->isEnabled();
    }
    // Waits until the run has ended and everything it reported has arrived.
    bool waitUntilIdle()
    {
        // Fails after 30 s, so a run that never ends fails the test instead of hanging it.
        if (!QTest::qWaitFor([this] { return !window.batchPage()->isJobRunning(); }, 30000))
            return false;
        // The run's last reports were queued before its thread ended.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        return true;
    }

    // Requests for these texts wait at the server until they are released.
    void holdRequests(std::set<std::string> texts)
    {
        {
            std::lock_guard lock(m_gate);
            m_held = std::move(texts);
        }
        // Replaces the /langtext handler for the rest of the test. A request whose text is in
        // m_held blocks on its server thread, and other texts are answered at once in the same
        // "<text>" form.
        server.on("/langtext", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string sent = test::SentText(req.body);
            std::unique_lock lock(m_gate);
            // The predicate is checked under m_gate each time the handler wakes. After 30 s the
            // handler replies anyway, so a missing release() cannot hang the server.
            m_released.wait_for(lock, 30s, [&] { return !m_held.contains(sent); });
            res.set_content("<" + sent + ">", "text/plain; charset=utf-8");
        });
    }
    // An empty argument releases every held text; otherwise only that one text is released.
    // notify_all wakes every waiting handler, and each one checks again for its own text.
    void release(const std::string& text = {})
    {
        std::lock_guard lock(m_gate);
        if (text.empty())
            m_held.clear();
        else
            m_held.erase(text);
        m_released.notify_all();
    }

    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    test::RecordingHttpServer server;
    test::TempDir in, out;
    // Directories passed to the replaced opener, in the order the open buttons were clicked.
    std::vector<std::string> opened;
    // m_gate guards m_held, which the test thread and the server's handler threads both touch, and
    // m_released is signalled on every release().
    std::mutex m_gate;
    std::condition_variable m_released;
    std::set<std::string> m_held;
    MainWindow window;
};

// From six files, only the three at the top level are listed, in sorted order. The "~$" file, the
// file in the subfolder and the .pdf are left out, and the import replaces the old contents of the
// box.
TEST_F(BatchPageTest, BrowseAndImportFillTheListFromOneFolder)
{
    for (const char* name : {"b.txt", "~$a.docx", "a.docx", "a.doc", "sub/c.doc", "notes.pdf"})
        in.write(name, "x");

    dialogs.answerPickFolder(in.path().string());
    click("按钮25");
    EXPECT_EQ(child<QLineEdit>("edittext10")->text(), qs(in.path().string()));
    EXPECT_EQ(dialogs.pickFolderTitles().back(), "请选择一个文件夹");
    child<QPlainTextEdit>("edittext11")->setPlainText(QStringLiteral("old line"));
    click("按钮33");
    EXPECT_EQ(text("edittext11"), QStringLiteral("a.doc\na.docx\nb.txt"));

    // Cancelling the picker empties the box; importing then asks for a folder.
    dialogs.answerPickFolder(std::nullopt);
    click("按钮25");
    EXPECT_TRUE(child<QLineEdit>("edittext10")->text().isEmpty());
    click("按钮33");
    EXPECT_TRUE(text("edittext11").isEmpty());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "请选择目录");

    click("按钮41");
    child<QPlainTextEdit>("edittext14")->setPlainText(QStringLiteral("done"));
    // The box filled just before is empty after this click.
    click("按钮42");
    EXPECT_TRUE(text("edittext14").isEmpty());
}

TEST_F(BatchPageTest, StartButtonsCheckBeforeStartingAndWriteTheListBack)
{
    // Each row gives a start button, the folder and list to use, the full export folder, the one
    // error expected and the list expected afterwards.
    const struct {
        const char* button;
        std::string directory;
        QString list;
        std::string fullExportDirectory;
        std::string message;
        QString listAfter;
    } cases[] = {
        {"按钮29", "", QStringLiteral("a.txt"), out.path().string(), "请导入需要预览的文件",
         QStringLiteral("a.txt")},
        {"按钮30", in.path().string(), QStringLiteral("\n\n"), out.path().string(), "请导入需要翻译的文件",
         ""},
        {"按钮31", in.path().string(), QStringLiteral("\na.txt\n\n"), "", "请在设置中选择保存目录",
         QStringLiteral("a.txt")},
        {"按钮31", (in.path() / "gone").string(), QStringLiteral("\na.txt"), out.path().string(),
         "请导入需要翻译的文件", QStringLiteral("\na.txt")},
    };
    for (const auto& c : cases) {
        dialogs.clear();
        child<QLineEdit>("edittext10")->setText(qs(c.directory));
        child<QPlainTextEdit>("edittext11")->setPlainText(c.list);
        settings.setFullExportDirectory(c.fullExportDirectory);
        click(c.button);
        ASSERT_EQ(dialogs.messages().size(), 1u) << c.message;
        EXPECT_EQ(dialogs.messages()[0].text, c.message);
        EXPECT_EQ(dialogs.messages()[0].title, "错误！");
        EXPECT_EQ(text("edittext11"), c.listAfter) << c.message;
        EXPECT_FALSE(window.batchPage()->isJobRunning());
        EXPECT_TRUE(startButtonsEnabled());
    }
    // With no summary folder, the summary button gives its own message, and no request ever
    // reaches the server.
    settings.setSummaryExportDirectory("");
    useImport(QStringLiteral("a.txt"));
    dialogs.clear();
    click("按钮30");
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "请在系统设置中正确选择保存目录");
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(BatchPageTest, PreviewRunFillsTheBoxesAndGivesTheButtonsBack)
{
    in.write("a.txt", "Hello world\r\n\r\nSecond line");
    in.write("b.txt", "Third");
    // The blank lines in the list are skipped. In the output each file gets its path, a 38-dash
    // rule, one indented translated line per non-empty source line (the empty line between "Hello
    // world" and "Second line" yields none), a line of four spaces and a 69-dash rule.
    useImport(QStringLiteral("\na.txt\n\nb.txt\n"));
    click("按钮29");
    EXPECT_TRUE(startButtonsDisabled());
    ASSERT_TRUE(waitUntilIdle());

    const std::string expected = std::string(14, '*') + "预览翻译开始（请注意正确选择语种）" +
                                 std::string(14, '*') + "\r\n\r\n" + path("a.txt") + "\r\n" + rule(38) +
                                 "\r\n" + "    <Hello world.>\r\n    <Second line.>\r\n    " + "\r\n" +
                                 rule(69) + "\r\n" + path("b.txt") + "\r\n" + rule(38) + "\r\n" +
                                 "    <Third.>\r\n    " + "\r\n" + rule(69) + "\r\n" + "\r\n\r\n" +
                                 std::string(20, '*') + "预览翻译结束" + std::string(20, '*');
    EXPECT_EQ(text("edittext12"), shown(expected));
    // The finished-file box gets one line per file, each ending in a newline.
    EXPECT_EQ(text("edittext14"), QStringLiteral("a.txt\nb.txt\n"));
    EXPECT_EQ(text("edittext11"), QStringLiteral("a.txt\nb.txt"));
    EXPECT_EQ(child<QProgressBar>("进度条2")->value(), 100);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "预览翻译结束");
    EXPECT_TRUE(startButtonsEnabled());

    // A second run starts with empty boxes.
    click("按钮29");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(text("edittext12"), shown(expected));
}

TEST_F(BatchPageTest, SummaryRunSavesFilesAndEmptiesTheBuffer)
{
    // The source name "a.doc.txt" is saved as "（概要翻译）a.doc.doc": the final ".txt" is replaced by
    // ".doc". The content is written in GBK, with the indented line ending that the preview output
    // also uses.
    in.write("a.doc.txt", "中文 text");
    useImport(QStringLiteral("a.doc.txt"));
    click("按钮30");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(out.read("（概要翻译）a.doc.doc"), Utf8ToGbk("<中文 text.>\r\n    "));
    EXPECT_TRUE(text("edittext16").isEmpty());
    EXPECT_TRUE(text("edittext12").endsWith(shown("概要翻译完成，已保存\r\n" + rule(65) + "\r\n")));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "已保存到" + out.path().string() + "\r\n已保存 1 个文档");
    EXPECT_TRUE(startButtonsEnabled());
}

TEST_F(BatchPageTest, StopReturnsAtOnceAndTheDocumentInFlightFinishes)
{
    // Only "one." is held, so the first document stays in flight while the stop button is clicked.
    holdRequests({"one."});
    in.write("a.txt", "one");
    in.write("b.txt", "two");
    useImport(QStringLiteral("a.txt\nb.txt"));
    click("按钮31");
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(startButtonsDisabled());

    // The request is still held: the click does not wait for it.
    click("按钮32");
    // Stop returns while the job is still running: the buttons come back at once, but the held
    // document still finishes and is saved. b.txt is never requested, so no file is created for
    // it.
    EXPECT_TRUE(window.batchPage()->isJobRunning());
    EXPECT_TRUE(startButtonsEnabled());
    EXPECT_FALSE(handles.batch.isRunning());

    release();
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(text("edittext14"), QStringLiteral("a.txt\n"));
    EXPECT_EQ(
        text("edittext12"),
        shown(path("a.txt") + "--->文档翻译中。。。\r\n    文档翻译完成，已保存\r\n" + rule(47) + "\r\n"));
    EXPECT_EQ(out.read("（完整翻译）a.doc"), "<one.>\r\n    ");
    EXPECT_FALSE(std::filesystem::exists(out.path() / "（完整翻译）b.doc"));
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "已保存到" + out.path().string() + "\r\n已保存 1 个文档");
    EXPECT_TRUE(startButtonsEnabled());
}

TEST_F(BatchPageTest, TheTextJobAndTheBatchJobsExcludeEachOther)
{
    // Both texts are held, which keeps the batch job and the text job in flight together.
    holdRequests({"one.", "text page."});
    in.write("a.txt", "one");
    useImport(QStringLiteral("a.txt"));
    click("按钮31");
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(startButtonsDisabled());
    click("按钮32");

    // After the stop the text page may start; the stopped batch run ending
    // later must not give the buttons back while the text job runs.
    child<QPlainTextEdit>("edittext1")->setPlainText(QStringLiteral("text page"));
    click("按钮14");
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_TRUE(startButtonsDisabled());
    // The stopped batch run now ends and shows its one message, but the buttons stay disabled
    // because the text job is still running.
    release("one.");
    ASSERT_TRUE(waitUntilIdle());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(startButtonsDisabled());

    release("text page.");
    ASSERT_TRUE(QTest::qWaitFor([this] { return startButtonsEnabled(); }, 20000));
    EXPECT_TRUE(text("edittext2").contains(QStringLiteral("<text page.>")));
}

TEST_F(BatchPageTest, OutputCopyClearAndExport)
{
    test::TempDir exports;
    // Exporting while the box is empty gives kExportEmptyMessage; this is the first of the two
    // messages checked below.
    click("按钮37");
    child<QPlainTextEdit>("edittext12")->setPlainText(QStringLiteral("译文\n第二行"));
    click("按钮35");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("译文\n第二行"));
    settings.setTextExportDirectory(exports.path().string());
    click("按钮37");

    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, kExportEmptyMessage);
    EXPECT_EQ(messages[1].text, std::string(kExportSavedPrefix) + exports.path().string());
    // Exactly one file appears in the export folder. Its content is the box text with "\n" turned
    // into "\r\n", encoded as GBK.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(exports.path()))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    // The whole name: PageExportNames (tests/app).
    EXPECT_EQ(exports.read(names[0]), Utf8ToGbk("译文\r\n第二行"));

    click("按钮36");
    EXPECT_TRUE(text("edittext12").isEmpty());
}

TEST_F(BatchPageTest, OpenButtonsShowUsableDirectoriesOnly)
{
    // First round, with an empty folder box and no summary folder: 46 and 47 each show an error,
    // and only 51 opens out. Second round: 46 opens in and 47 opens out, while 51 fails because
    // its folder does not exist. That gives the three recorded directories and the third message.
    settings.setSummaryExportDirectory("");
    click("按钮46");
    click("按钮47");
    click("按钮51");
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "导入目录为空或格式错误，请重新浏览选择目录");
    EXPECT_EQ(messages[1].text, "尚未设置概要导出目录或设置目录不存在，请到软件系统设置窗口设置");
    EXPECT_EQ(opened, std::vector<std::string>{out.path().string()});

    child<QLineEdit>("edittext10")->setText(qs(in.path().string()));
    settings.setSummaryExportDirectory(out.path().string());
    settings.setFullExportDirectory((out.path() / "gone").string());
    click("按钮46");
    click("按钮47");
    click("按钮51");
    EXPECT_EQ(opened,
              (std::vector<std::string>{out.path().string(), in.path().string(), out.path().string()}));
    ASSERT_EQ(dialogs.messages().size(), 3u);
    EXPECT_EQ(dialogs.messages()[2].text, "尚未设置完全导出目录或设置目录不存在，请到软件系统设置窗口设置");
}

} // namespace
} // namespace lindora
