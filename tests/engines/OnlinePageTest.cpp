// The online page on the offscreen platform: inside the real main window for the
// start-up and close, and on its own against the engines' paths of a server on
// 127.0.0.1 with scripted random draws and a frozen clock.
#include "engines/OnlinePage.h"

#include "EngineTestSupport.h"
#include "app/MainWindow.h"
#include "documents/ResultExport.h"
#include "support/Text.h"
#include "testsupport/QStringPrinting.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;

// Copies the text of every item in the box, in index order.
QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) {
        items << box->itemText(i);
    }
    return items;
}

const QString kCompletion = qs("\n    ***翻译完成（如显示错误，请检查语种设置）***\n");

// Members used here but not declared, such as server, random, clock, settings and requestsTo, come
// from test::EngineFixture.
class OnlinePageTest : public ::testing::Test, public test::EngineFixture {
protected:
    // fillLanguages does what the main window's start-up does; OnlineWindowTest shows the boxes
    // stay empty until then. The page is shown so that the isVisible checks are meaningful.
    OnlinePageTest()
        : page(settingsRecord, dialogs, OnlinePage::Options{settings, baiduFile(), &random, &clock})
    {
        page.fillLanguages();
        page.resize(1100, 640);
        page.show();
    }

    // The file sets only AppID. StartUpFillsTheLanguageBoxesEnglishToChinese checks that it is
    // read but supplies no credential.
    std::string baiduFile() { return dir.write("BaiDuTranslateConfig.Json", R"({"AppID":"from the file"})"); }

    // A name that is not found records a test failure and the function returns null.
    template <typename T = QPushButton> T* child(const char* name)
    {
        T* found = page.findChild<T*>(qs(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    QPlainTextEdit* source() { return child<QPlainTextEdit>("编辑框1wai"); }
    QPlainTextEdit* results() { return child<QPlainTextEdit>("编辑框2wai"); }
    // Idle means no job is running and the translate button (按钮14wai) is enabled again; the wait
    // lasts up to 20 s.
    bool waitUntilIdle()
    {
        return QTest::qWaitFor([this] { return !page.isJobRunning() && child("按钮14wai")->isEnabled(); },
                               20000);
    }

    // Members are built in declaration order. dir, settingsRecord and dialogs must come before
    // page, because page's initializer uses them and baiduFile() writes into dir.
    test::TempDir dir;
    TranslationSettings settingsRecord;
    test::ScriptedDialogs dialogs;
    OnlinePage page;
};

TEST_F(OnlinePageTest, StartUpFillsTheLanguageBoxesEnglishToChinese)
{
    auto* sourceBox = child<QComboBox>("组合框_原文wai");
    auto* targetBox = child<QComboBox>("组合框_译文wai");
    EXPECT_EQ(itemsOf(sourceBox),
              (QStringList{qs("自动检测"), qs("中文"), qs("英语"), qs("法语"), qs("德语"), qs("俄语"),
                           qs("意大利语"), qs("西班牙语"), qs("葡萄牙语"), qs("日语"), qs("韩语")}));
    EXPECT_EQ(sourceBox->currentText(), qs("英语"));
    EXPECT_EQ(itemsOf(targetBox), (QStringList{qs("中文"), qs("英语")}));
    EXPECT_EQ(targetBox->currentText(), qs("中文"));
    EXPECT_EQ(child<QComboBox>("组合框2wai")->currentText(), qs("分段翻译"));
    EXPECT_EQ(itemsOf(child<QComboBox>("组合框5wai")), (QStringList{qs("显示翻译接口"), qs("不显示接口")}));
    EXPECT_EQ(child<QLabel>("标签4wai")->text(), qs("通过多个网络接口加混淆技术随机翻译，确保信息安全"));
    EXPECT_EQ(child<QLabel>("标签5wai")->text(), qs("务必先设定语种，源语种："));
    EXPECT_EQ(child<QLabel>("标签6wai")->text(), qs("目的语种："));
    EXPECT_FALSE(child<QPlainTextEdit>("超级编辑框1wai")->isVisible());
    // The settings file was read at start; it gives no credential.
    EXPECT_EQ(page.translator().settingsDocument().getText("AppID"), "from the file");
    EXPECT_EQ(page.translator().appId(), settings.baiduAppId);
    EXPECT_TRUE(dialogs.messages().empty()) << "selecting at start-up shows no advice";
}

TEST_F(OnlinePageTest, PickingAutomaticDetectionShowsTheAdvice)
{
    auto* sourceBox = child<QComboBox>("组合框_原文wai");
    // Each index is set and activated is emitted by hand, since setCurrentIndex does not emit
    // activated. Picking index 0 (自动检测) shows the advice and picking 3 (法语) does not, so exactly
    // one message appears.
    sourceBox->setCurrentIndex(0);
    emit sourceBox->activated(0);
    sourceBox->setCurrentIndex(3);
    emit sourceBox->activated(3);
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, OnlinePage::kAutoDetectAdvice);
    EXPECT_EQ(messages[0].title, "");
    EXPECT_EQ(messages[0].icon, MessageIcon::None);
}

TEST_F(OnlinePageTest, EmptySourceStartsNothing)
{
    click("按钮14wai");
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "请输入需要翻译的内容:");
    EXPECT_EQ(messages[0].title, "错误！");
    EXPECT_EQ(messages[0].icon, MessageIcon::Error);
    EXPECT_FALSE(page.isJobRunning());
    // No request reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(OnlinePageTest, ARunWritesLabelledLinesAndTheCompletionLine)
{
    // Baidu with label 2, then iFlytek with label 7, whose text also lands in
    // the hidden box.
    random.script({1, 2, 4, 7});
    source()->setPlainText(qs("Good day。\n\n\nSee you"));
    click("按钮14wai");
    ASSERT_TRUE(waitUntilIdle());
    // Each result line is the server's reply for one paragraph under its interface label, and the
    // run ends with the completion line.
    EXPECT_EQ(results()->toPlainText(),
              qs("    随机接口2：<译:Good day.>\n    随机接口7：<译:See you>\n") + kCompletion);
    EXPECT_EQ(child<QProgressBar>("进度条4wai")->value(), 100);
    EXPECT_EQ(child<QPlainTextEdit>("超级编辑框1wai")->toPlainText(), qs("<译:See you>"));
    // The first Baidu request carries the first paragraph with a CR LF appended in its q field.
    EXPECT_EQ(test::FormField(requestsTo(test::kBaiduPath).at(0).body, "q"), "Good day.\r\n");

    // A second run appends below the first.
    random.script({1, 3, 1, 3});
    click("按钮14wai");
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_TRUE(results()->toPlainText().endsWith(kCompletion + qs("    随机接口3：<译:Good day.>\n") +
                                                  qs("    随机接口3：<译:See you>\n") + kCompletion));
}

TEST_F(OnlinePageTest, TranslateStaysDisabledWhileAJobRunsAndStopEndsItAtOnce)
{
    random.script({1});
    // The Baidu reply is held for 60 s, so the job stays running and the second line is never
    // sent.
    server.on(test::kBaiduPath, server.delayed(60s));
    source()->setPlainText(qs("Held\nNever sent"));
    click("按钮14wai");
    ASSERT_TRUE(server.waitForRequests(1));
    // The short waits let queued UI events run before the checks.
    QTest::qWait(50);
    EXPECT_FALSE(child("按钮14wai")->isEnabled());
    click("按钮14wai"); // a disabled button starts nothing
    QTest::qWait(100);
    EXPECT_EQ(server.requestCount(), 1u);

    // The stop button re-enables translation at once. The job then ends within the 20 s wait, long
    // before the 60 s reply would arrive, so the held request was abandoned.
    click("按钮23wai");
    EXPECT_TRUE(child("按钮14wai")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !page.isJobRunning(); }, 20000))
        << "the request was not abandoned";
    QTest::qWait(50);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(results()->toPlainText().isEmpty()) << "no completion line after a stop";
}

TEST_F(OnlinePageTest, PasteCopyAndClear)
{
    // The emoji lies outside the Basic Multilingual Plane, so this checks that paste and copy keep
    // surrogate pairs intact.
    QApplication::clipboard()->setText(qs("剪贴板 text 😀"));
    click("按钮2wai");
    EXPECT_EQ(source()->toPlainText(), qs("剪贴板 text 😀"));
    results()->setPlainText(qs("译文\n第二行"));
    click("按钮4wai");
    EXPECT_EQ(QApplication::clipboard()->text(), qs("译文\n第二行"));
    click("按钮6wai");
    EXPECT_TRUE(results()->toPlainText().isEmpty());
    click("按钮3wai");
    EXPECT_TRUE(source()->toPlainText().isEmpty());
}

TEST_F(OnlinePageTest, ImportInsertsTheDocumentText)
{
    // The file's CR LF line ends become "\n" in the editor, and the text is inserted at the
    // cursor, after "before ".
    const std::string path = dir.write("doc.txt", "第一行\r\nline two 😀\r\n");
    source()->setPlainText(qs("before "));
    source()->moveCursor(QTextCursor::End);
    dialogs.answerOpenFile(path);
    click("按钮22wai");
    // read off the UI thread; a text file needs no converter
    page.waitForImport();
    // The imported text may reach the box only through the event loop, so the test waits for the
    // box to change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return source()->toPlainText() != qs("before "); }, 5000));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(source()->toPlainText(), qs("before 第一行\nline two 😀\n"));
    EXPECT_EQ(dialogs.openFileFilters().at(0),
              "Word文件|*.doc;*.docx|文本文件（*.txt）|*.txt|网页文件|*.htm;*.html");

    // A cancelled dialog adds nothing.
    click("按钮22wai");
    EXPECT_EQ(source()->toPlainText(), qs("before 第一行\nline two 😀\n"));
}

TEST_F(OnlinePageTest, ExportWritesTheResultsAsGbkUnderTheOnlineName)
{
    // The first click finds no results, the second finds no such directory and the third writes
    // the file. That produces the three messages checked below, in that order.
    click("按钮24wai");
    settingsRecord.setTextExportDirectory((dir.path() / "missing").string());
    results()->setPlainText(qs("    随机接口1：译文\n第二行"));
    click("按钮24wai");
    const std::string exports = dir.file("exports");
    std::filesystem::create_directories(exports);
    settingsRecord.setTextExportDirectory(exports);
    click("按钮24wai");

    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, kExportEmptyMessage);
    EXPECT_EQ(messages[1].text, kExportNoDirectoryMessage);
    EXPECT_EQ(messages[2].text, std::string(kExportSavedPrefix) + exports);

    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(exports)) {
        files.push_back(entry.path());
    }
    ASSERT_EQ(files.size(), 1u);
    // The UTF-8 file name is copied byte for byte into a std::string so dir.read can open a
    // non-ASCII name.
    const std::u8string name8 = files[0].filename().u8string();
    const std::string name(name8.begin(), name8.end());
    // The whole name: PageExportNames (tests/app).
    EXPECT_EQ(dir.read("exports/" + name), Utf8ToGbk("    随机接口1：译文\r\n第二行"));
}

// The page as the main window holds it.
class OnlineWindowTest : public ::testing::Test {
protected:
    // The Baidu settings path points into the temporary directory.
    MainWindow::Options options()
    {
        MainWindow::Options options;
        options.dictionary.port = 0; // nothing listens: the connection fails at once
        options.baiduSettingsPath = dir.file("BaiDuTranslateConfig.Json");
        return options;
    }
    // options() uses dir, which is declared before window and so is built first, as are settings,
    // dialogs and handles.
    OnlineWindowTest() : window(settings, dialogs, handles, options()) {}

    test::TempDir dir;
    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    MainWindow window;
};

TEST_F(OnlineWindowTest, TheStartUpFillsThePageAndTheCloseActionEmptiesItsBoxes)
{
    OnlinePage* page = window.onlinePage();
    ASSERT_NE(page, nullptr);
    auto* sourceBox = page->findChild<QComboBox*>(qs("组合框_原文wai"));
    EXPECT_EQ(sourceBox->count(), 0) << "filled by the start-up, not before";
    window.startUp();
    EXPECT_EQ(sourceBox->currentText(), qs("英语"));
    EXPECT_EQ(page->findChild<QComboBox*>(qs("组合框_译文wai"))->currentText(), qs("中文"));
    EXPECT_EQ(page->translator().settingsPath(), dir.file("BaiDuTranslateConfig.Json"));

    window.SelectPage(MainWindow::kPageCount);
    page->sourceBox()->setPlainText(qs("source"));
    page->resultBox()->setPlainText(qs("results"));
    page->findChild<QPlainTextEdit*>(qs("超级编辑框1wai"))->setPlainText(qs("last"));
    // Closing empties the source box, the result box and the hidden box.
    window.closeWindow();
    EXPECT_TRUE(page->sourceBox()->toPlainText().isEmpty());
    EXPECT_TRUE(page->resultBox()->toPlainText().isEmpty());
    EXPECT_TRUE(page->findChild<QPlainTextEdit*>(qs("超级编辑框1wai"))->toPlainText().isEmpty());
}

} // namespace
} // namespace lindora
