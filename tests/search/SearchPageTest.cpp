// The search page on the offscreen platform: real files in a temporary tree, the
// real reader (a stand-in converter for legacy Word files), scripted dialogs, a
// recording desktop and a temporary configuration directory for pz.ini.
#include "search/SearchPage.h"

#include "SearchTestSupport.h"
#include "app/MainWindow.h"
#include "documents/DocumentReaderHandle.h"
#include "search/ContentViewer.h"
#include "search/SearchResultModel.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace lindora {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order: page comes last because its constructor takes the
// settings, dialogs and both handles, and both handles share the one converter.
class SearchPageTest : public ::testing::Test {
protected:
    // LINDORA_CONFIG points into the config folder, so pz.ini is read and written beside
    // lindora.ini there. The clipboard is given a known text so tests can tell whether the page
    // changed it.
    SearchPageTest()
        : converter(std::make_shared<test::GatedConverter>("旧文档里的关键词")), searchHandle({converter}),
          viewerHandle({converter}), page(settings, dialogs, searchHandle, viewerHandle)
    {
        setenv("LINDORA_CONFIG", config.file("lindora.ini").c_str(), 1);
        page.setDesktop(desktop);
        page.resize(1100, 600);
        page.show();
        QApplication::clipboard()->setText(QStringLiteral("the user's clipboard"));
    }
    ~SearchPageTest() override { unsetenv("LINDORA_CONFIG"); }

    // Looks a child up by object name; a missing one adds a failure naming it but still returns
    // null to the caller.
    template <typename T = QPushButton> T* child(const char* name)
    {
        T* found = page.findChild<T*>(qs(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    QLineEdit* box(const char* name) { return child<QLineEdit>(name); }
    SearchResultModel* results() { return page.results(); }

    // The rows as "number|directory relative to the tree|name|count".
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (int r = 0; r < results()->rowCount(); ++r) {
            std::string line;
            for (int c = 0; c < SearchResultModel::ColumnCount; ++c) {
                QString text = results()->index(r, c).data().toString();
                if (c == SearchResultModel::DirectoryColumn) {
                    EXPECT_TRUE(text.endsWith('/')) << text.toStdString();
                    text.chop(1);
                    text = qs(fs::path(text.toStdString()).lexically_relative(tree.path()).string());
                }
                line += (c ? "|" : "") + text.toStdString();
            }
            out.push_back(line);
        }
        return out;
    }

    // The picker's answer is queued before the click. The wait ends only when listing has stopped
    // and exactly expectedRows rows are shown, so the test cannot read a list that is still being
    // filled.
    void browseTo(const std::string& folder, int expectedRows)
    {
        dialogs.answerPickFolder(folder);
        click("按钮_浏览");
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !page.isListing() && results()->rowCount() == expectedRows; }));
    }

    // Starts the search with Enter in the keyword box and waits for "搜索结束！".
    bool search(const QString& keyword)
    {
        // Messages already shown are counted first, so a "搜索结束！" left from an earlier search
        // cannot end this wait; the wait gives up after 20 seconds.
        const std::size_t before = dialogs.messages().size();
        box("edittext_keyword")->setText(keyword);
        QTest::keyClick(box("edittext_keyword"), Qt::Key_Return);
        return QTest::qWaitFor(
            [&] {
                const auto messages = dialogs.messages();
                return messages.size() > before && messages.back().text == "搜索结束！";
            },
            20000);
    }

    // a.txt, b.doc and c.txt searched with "搜 索", held while b.doc is read
    // (a.txt listed already) until converter->release().
    bool startHeldSearch()
    {
        tree.write("a.txt", "关键词");
        tree.write("b.doc", test::kLegacyWordHead);
        tree.write("c.txt", "关键词");
        box("edittext_load")->setText(qs(tree.path().string()));
        box("edittext_keyword")->setText(qs("关键词"));
        // Holding the converter before the click makes the search block on b.doc. The function
        // returns true only once that read has begun and a.txt's row is on the page.
        converter->hold();
        click("按钮_搜索");
        return converter->waitForConversions(1) &&
               QTest::qWaitFor([&] { return results()->rowCount() == 1; });
    }

    void selectRow(int row)
    {
        page.resultView()->selectionModel()->select(
            results()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void doubleClickRow(int row)
    {
        // The signal is emitted directly for the name column's cell, with no mouse event.
        emit page.resultView()->doubleClicked(results()->index(row, SearchResultModel::NameColumn));
    }
    QAction* menuItem(const char* caption)
    {
        // Matches the caption exactly; if no item has it, a failure naming the caption is added
        // and null is returned.
        for (QAction* action : page.contextMenu()->actions()) {
            if (action->text() == qs(caption)) {
                return action;
            }
        }
        ADD_FAILURE() << caption;
        return nullptr;
    }
    QTextEdit* viewer() { return child<QTextEdit>("超级编辑框1xun"); }

    test::TempDir tree;
    test::TempDir config;
    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    test::RecordingDesktop desktop;
    std::shared_ptr<test::GatedConverter> converter;
    DocumentReaderHandle searchHandle;
    DocumentReaderHandle viewerHandle;
    SearchPage page;
};

// The search button is disabled first so the test shows that a listing enables it again. a.Doc and
// the .svn folder are left out of the three rows.
TEST_F(SearchPageTest, BrowseListsTheAcceptedDocumentsAsNotSearched)
{
    tree.write("b.txt", "x");
    tree.write("a.Doc", "x");
    tree.write("A.HTML", "x");
    tree.write(".svn/c.txt", "x");
    tree.write("sub/report.document.pdf", "x");
    child("按钮_搜索")->setEnabled(false);

    browseTo(tree.path().string(), 3);

    EXPECT_EQ(dialogs.pickFolderTitles(), std::vector<std::string>{"选择文件夹"});
    EXPECT_EQ(box("edittext_load")->text(), qs(tree.path().string()));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|.|A.HTML|未搜索", "2|.|b.txt|未搜索",
                                                "3|sub|report.document.pdf|未搜索"}));
    EXPECT_TRUE(child("按钮_搜索")->isEnabled());
    const QHeaderView* header = page.resultView()->horizontalHeader();
    // Column 3 is the count column; its header reads "出现次数".
    EXPECT_EQ(results()->headerData(3, Qt::Horizontal).toString(), qs("出现次数"));
    // at least the widths they were laid out with, wider for longer paths and names
    EXPECT_EQ(header->sectionSize(0), 50);
    EXPECT_GE(header->sectionSize(1), 150);
    EXPECT_EQ(header->sectionSize(2), 200);
    EXPECT_GE(header->sectionSize(3), 100); // and whatever room is left
}

// A long file name widens its column, to a share of the list; the tooltip has the path.
TEST_F(SearchPageTest, ALongFileNameWidensItsColumn)
{
    const std::string name = "a very long report name that a narrow column would cut short.txt";
    tree.write(name, "x");
    browseTo(tree.path().string(), 1);
    const QHeaderView* header = page.resultView()->horizontalHeader();
    // The width the name needs in the view's font. The column takes that width, but no more than
    // two fifths of the viewport, and never less than 200. With a 1000-pixel viewport the cap is
    // 400, so a name needing 450 gets 400.
    const int wanted = page.resultView()->fontMetrics().horizontalAdvance(qs(name));
    EXPECT_GT(header->sectionSize(2), 200);
    EXPECT_GE(header->sectionSize(2),
              std::min(wanted, page.resultView()->maximumViewportSize().width() * 2 / 5));
    EXPECT_LE(header->sectionSize(2),
              std::max(200, page.resultView()->maximumViewportSize().width() * 2 / 5));
    EXPECT_EQ(results()->data(results()->index(0, 2), Qt::ToolTipRole).toString(), qs(tree.file(name)));
}

TEST_F(SearchPageTest, BrowseRefusesTheRootAndACancelledPickerAndEmptiesTheList)
{
    tree.write("a.txt", "x");
    browseTo(tree.path().string(), 1);

    // The root is refused: the list is emptied and the page is not left listing.
    dialogs.answerPickFolder("/");
    click("按钮_浏览");
    EXPECT_EQ(results()->rowCount(), 0);
    EXPECT_FALSE(page.isListing());

    click("按钮_浏览"); // cancelled
    EXPECT_TRUE(box("edittext_load")->text().isEmpty());

    // Both the refused root and the cancelled picker give the same message, each with an empty
    // title.
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const Message& message : messages) {
        EXPECT_EQ(message.text, "请勿选择根目录或空目录，避免过度查询");
        EXPECT_EQ(message.title, "");
    }
}

// b.pdf is not among the four listed rows, yet the total after the search is 5, so it counts
// toward the total only. empty.txt is listed with 0, and old.doc counts 1 from the converter's
// text.
TEST_F(SearchPageTest, EnterSearchesAndListsEveryDocumentWithItsCount)
{
    tree.write("a.txt", "关键词，关键词");
    tree.write("b.pdf", "关键词");
    tree.write("sub/c.html", "<html><body>关键词</body></html>");
    tree.write("sub/old.doc", test::kLegacyWordHead);
    tree.write("sub/empty.txt", "");
    browseTo(tree.path().string(), 4);

    ASSERT_TRUE(search(qs("关键词")));

    EXPECT_EQ(rows(), (std::vector<std::string>{"1|.|a.txt|2", "2|sub|c.html|1", "3|sub|empty.txt|0",
                                                "4|sub|old.doc|1"}));
    EXPECT_EQ(page.fileCountLabel()->text(), qs("总文件数：5"));
    EXPECT_EQ(child<QProgressBar>("进度条1")->value(), 100);
    EXPECT_TRUE(child("按钮_搜索")->isEnabled());
    EXPECT_EQ(dialogs.messages().back().title, "");

    // The pattern filters the files, and a second search replaces the rows.
    box("edittext_filetype")->setText(QStringLiteral("*.html"));
    ASSERT_TRUE(search(qs("关键词")));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1|sub|c.html|1"}));
    EXPECT_EQ(page.fileCountLabel()->text(), qs("总文件数：1"));
}

// Three clicks, three refusals: the root (title "提示"), then an empty keyword and an empty file
// pattern, both with the same error text. No search starts, and the button stays enabled.
TEST_F(SearchPageTest, SearchRefusesTheRootAndMissingInputs)
{
    box("edittext_load")->setText(QStringLiteral("/"));
    box("edittext_keyword")->setText(QStringLiteral("x"));
    click("按钮_搜索");
    box("edittext_load")->setText(qs(tree.path().string()));
    box("edittext_keyword")->clear();
    click("按钮_搜索");
    box("edittext_keyword")->setText(QStringLiteral("x"));
    box("edittext_filetype")->clear();
    click("按钮_搜索");

    EXPECT_FALSE(page.isSearchRunning());
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "请勿选择根目录，避免过度查询");
    EXPECT_EQ(messages[0].title, "提示");
    EXPECT_EQ(messages[1].text, "请选择目录，设定文件类型和关键词");
    EXPECT_EQ(messages[1].title, "错误！");
    EXPECT_EQ(messages[2].text, messages[1].text);
    EXPECT_TRUE(child("按钮_搜索")->isEnabled());
}

TEST_F(SearchPageTest, StopSkipsTheRestOfTheSearchWhichStillEndsWithItsMessage)
{
    ASSERT_TRUE(startHeldSearch());
    EXPECT_FALSE(child("按钮_搜索")->isEnabled());

    // This button stops the search: the search button comes back at once and the search handle
    // quits while b.doc is still held.
    click("按钮_浏览1");
    EXPECT_TRUE(child("按钮_搜索")->isEnabled());
    EXPECT_FALSE(searchHandle.isRunning());
    converter->release();

    // Even stopped, the search ends with "搜索结束！", and only the row listed before the stop remains.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages().empty(); }));
    EXPECT_EQ(dialogs.messages().back().text, "搜索结束！");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isSearchRunning(); }));
    EXPECT_EQ(rows(), std::vector<std::string>{"1|.|a.txt|1"});
}

TEST_F(SearchPageTest, BrowseDuringASearchGivesItUpAndNothingOfItFollows)
{
    ASSERT_TRUE(startHeldSearch());

    // A browse during a search gives the search up: the list is emptied and the search button is
    // enabled at once, before the held read ends.
    click("按钮_浏览"); // the picker is cancelled
    EXPECT_EQ(results()->rowCount(), 0);
    EXPECT_TRUE(child("按钮_搜索")->isEnabled());
    converter->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.isSearchRunning(); }));
    // A short pause after the search thread ends lets any late deliveries from it arrive, so the
    // checks below would see them.
    QTest::qWait(50);

    EXPECT_EQ(results()->rowCount(), 0);
    // The only message is the refusal from the cancelled browse; the given-up search shows neither
    // rows nor "搜索结束！".
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0].text, "请勿选择根目录或空目录，避免过度查询");
}

TEST_F(SearchPageTest, DoubleClickShowsTheTextAndLeavesTheClipboardAlone)
{
    // The folder and file names contain blanks and the text uses CRLF; the viewer must show a
    // single line break.
    tree.write("a b/文档 1.txt", "第一行\r\n第二行");
    browseTo(tree.file("a b"), 1);

    doubleClickRow(0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer()->toPlainText().isEmpty(); }));
    EXPECT_EQ(viewer()->toPlainText(), qs("第一行\n第二行"));
    // Showing the text neither goes through the clipboard nor leaves the viewer's reader running,
    // and it makes no desktop call.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the user's clipboard"));
    EXPECT_FALSE(viewerHandle.isRunning());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(SearchPageTest, AnUnreadableFileShowsWhyAndLeavesTheViewerAsItWas)
{
    // Begins like a zip archive but is not one, so the read fails.
    tree.write("bad.docx", "PK\x03\x04 not really an archive");
    browseTo(tree.path().string(), 1);
    viewer()->setPlainText(QStringLiteral("earlier text"));

    // The row is shown by calling showRow directly; the failure message must name the file, and
    // the earlier viewer text is kept.
    page.showRow(0);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.messages().empty(); }));
    EXPECT_NE(dialogs.messages().front().text.find("bad.docx"), std::string::npos);
    EXPECT_EQ(viewer()->toPlainText(), QStringLiteral("earlier text"));
}

// A file named in Latin-1 is listed with a replacement character, and viewed,
// copied and opened by its own bytes.
TEST_F(SearchPageTest, ANameThatIsNotUtf8IsShownReadableAndActedOnExactly)
{
    const std::string name = "caf\xE9.txt";
    const std::string file = tree.write("docs/" + name, "Latin-1 名字的文件");
    browseTo(tree.file("docs"), 1);
    // The byte E9 is not valid UTF-8, so the shown name has the replacement character (EF BF BD in
    // UTF-8), while path() keeps the original bytes.
    EXPECT_EQ(results()->fileName(0), qs("caf\xEF\xBF\xBD.txt"));
    EXPECT_EQ(results()->path(0), file);

    doubleClickRow(0);
    // The wait also ends on a message, so a failed read fails the check below instead of the wait
    // timing out.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !viewer()->toPlainText().isEmpty() || !dialogs.messages().empty(); }));
    EXPECT_EQ(viewer()->toPlainText(), qs("Latin-1 名字的文件"));

    selectRow(0);
    fs::create_directories(config.file("out"));
    dialogs.answerPickFolder(config.file("out"));
    menuItem("复制到...")->trigger();
    // The copy in the target folder keeps the name's original bytes.
    EXPECT_EQ(config.read("out/" + name), "Latin-1 名字的文件");
    menuItem("直接打开")->trigger();
    EXPECT_EQ(desktop.calls, (std::vector<test::RecordingDesktop::Call>{{"openFile", {file}}}));
    EXPECT_TRUE(dialogs.messages().empty());

    // The search lists and counts it too.
    ASSERT_TRUE(search(qs("名字")));
    EXPECT_EQ(results()->countText(0), qs("1"));
    EXPECT_EQ(results()->path(0), file);
}

TEST_F(SearchPageTest, OpenWithProgramIsSetUsedAndCleared)
{
    const std::string file = tree.write("a b/报告 1.txt", "正文");
    const std::string program = config.write("bin/my editor", "#!/bin/sh\n");
    browseTo(tree.file("a b"), 1);
    selectRow(0);

    // The open-file picker's answer is queued before the item is triggered; its filter is checked
    // right after.
    dialogs.answerOpenFile(program);
    menuItem("设置打开方式")->trigger();
    EXPECT_EQ(dialogs.openFileFilters(), std::vector<std::string>{"应用程序|*"});
    EXPECT_EQ(config.read("pz.ini"), "[打开方式]\n路径=" + program + "\n");

    doubleClickRow(0);
    menuItem("打开文件路径")->trigger();
    // The program gets the path as one argument, blanks and all.
    const test::RecordingDesktop::Call start{"startProgram", {program, file}};
    // Both the double-click and "打开文件路径" start the program, each with the path as one argument,
    // and neither reads the file into the viewer.
    EXPECT_EQ(desktop.calls, (std::vector<test::RecordingDesktop::Call>{start, start}));
    EXPECT_FALSE(page.isViewerReading());
    EXPECT_TRUE(viewer()->toPlainText().isEmpty());

    dialogs.answerOpenFile(std::nullopt); // a cancelled picker keeps the program
    menuItem("设置打开方式")->trigger();
    EXPECT_EQ(config.read("pz.ini"), "[打开方式]\n路径=" + program + "\n");

    desktop.calls.clear();
    menuItem("清除打开方式")->trigger();
    // Clearing leaves only the section header in pz.ini. After that, "打开文件路径" shows the file in
    // its folder and a double-click reads the file into the viewer again.
    EXPECT_EQ(config.read("pz.ini"), "[打开方式]\n");
    menuItem("打开文件路径")->trigger();
    EXPECT_EQ(desktop.calls, (std::vector<test::RecordingDesktop::Call>{{"showInFolder", {file}}}));
    doubleClickRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer()->toPlainText() == qs("正文"); }));
}

TEST_F(SearchPageTest, AnOpenWithEntryNamingAMissingFileCountsAsNone)
{
    tree.write("a.txt", "正文");
    // The entry names a file that was never created, so it counts as no program at all.
    config.write("pz.ini", "[打开方式]\n路径=" + config.file("gone") + "\n");
    browseTo(tree.path().string(), 1);
    doubleClickRow(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer()->toPlainText() == qs("正文"); }));
    EXPECT_TRUE(desktop.calls.empty());
}

TEST_F(SearchPageTest, MenuCopiesTheFileWhereTheUserSays)
{
    tree.write("docs/报告.txt", "新的内容");
    const std::string target = config.write("out/报告.txt", "旧的内容");
    browseTo(tree.file("docs"), 1);
    selectRow(0);

    dialogs.answerPickFolder(config.file("out"));
    menuItem("复制到...")->trigger();
    // The existing, longer target is replaced; the folder picker's title is checked as well.
    EXPECT_EQ(config.read("out/报告.txt"), "新的内容"); // replaced
    EXPECT_EQ(dialogs.pickFolderTitles().back(), "请选择一个文件夹");

    // A cancelled picker copies nothing, neither to the last folder nor to any other.
    config.write("out/报告.txt", "旧的内容");
    fs::create_directories(config.file("other"));
    settings.setTextExportDirectory(config.file("other"));
    menuItem("复制到...")->trigger();
    EXPECT_EQ(config.read("out/报告.txt"), "旧的内容");
    EXPECT_TRUE(fs::is_empty(config.file("other")));
    EXPECT_FALSE(fs::exists(fs::current_path() / "报告.txt"));
    settings.setTextExportDirectory("");

    // A missing target folder gives the first of the three messages, the copy failure.
    dialogs.answerPickFolder(config.file("no such folder"));
    menuItem("复制到...")->trigger();

    // An unset export directory and a missing one both give the same message, the second and third
    // of three. The third try succeeds and reports the folder in the status bar.
    menuItem("复制到文本导出目录")->trigger(); // none set
    settings.setTextExportDirectory(config.file("export"));
    menuItem("复制到文本导出目录")->trigger(); // set, but missing
    fs::create_directories(config.file("export"));
    page.statusBar()->clearMessage();
    menuItem("复制到文本导出目录")->trigger();
    EXPECT_EQ(config.read("export/报告.txt"), "新的内容");
    // A copy that worked says so in the status bar.
    EXPECT_EQ(page.statusBar()->currentMessage(), qs("已复制到 ") + qs(config.file("export")));

    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "复制失败，请打开文件目录后复制");
    EXPECT_EQ(messages[0].title, "错误！");
    EXPECT_EQ(messages[1].text, "尚未设置文本导出目录或设置目录不存在，请到系统设置窗口设置");
    EXPECT_EQ(messages[2].text, messages[1].text);
}

TEST_F(SearchPageTest, MenuCopiesNamesOpensAndLocatesTheSelectedFileOnly)
{
    const std::string file = tree.write("报告.docx", "x");
    browseTo(tree.path().string(), 1);

    // Without a selected row nothing happens, and the items say so.
    page.resultView()->customContextMenuRequested(QPoint(5, 5));
    EXPECT_FALSE(menuItem("复制文件名")->isEnabled());
    EXPECT_TRUE(menuItem("设置打开方式")->isEnabled());
    page.contextMenu()->hide();
    // Called directly, the three actions do nothing without a selection: the clipboard keeps its
    // seeded text and no desktop call is made.
    page.copyFileName();
    page.openDirectly();
    page.openFileLocation();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("the user's clipboard"));
    EXPECT_TRUE(desktop.calls.empty());

    selectRow(0);
    menuItem("复制文件名")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), qs("报告.docx"));
    menuItem("复制文件路径")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), qs(file));
    menuItem("直接打开")->trigger();
    EXPECT_EQ(desktop.calls, (std::vector<test::RecordingDesktop::Call>{{"openFile", {file}}}));

    // Separators show as "-", so the joined captions give the full menu order, including the one
    // separator.
    const QStringList captions = [&] {
        QStringList list;
        for (QAction* action : page.contextMenu()->actions()) {
            list << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return list;
    }();
    EXPECT_EQ(captions.join('|'),
              qs("直接打开|复制到...|复制到文本导出目录|复制文件名|复制文件路径|-|打开文件路径|"
                 "设置打开方式|清除打开方式"));
    EXPECT_EQ(page.contextMenu()->objectName(), qs("菜单"));
}

// Without a program to open files or folders, each way of opening says so, with why.
TEST_F(SearchPageTest, OpeningWithoutALauncherSaysWhy)
{
    const std::string file = tree.write("报告.txt", "x");
    browseTo(tree.path().string(), 1);
    selectRow(0);
    // Makes every desktop call fail, so each of the three ways of opening must show a message
    // naming what it could not open.
    desktop.succeed = false;
    menuItem("直接打开")->trigger();
    menuItem("打开文件路径")->trigger();
    box("edittext_load")->setText(qs(tree.path().string()));
    click("按钮_浏览2");
    const auto messages = dialogs.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "无法打开：" + file + "（没有可以打开它的程序）");
    EXPECT_EQ(messages[1].text, messages[0].text);
    EXPECT_EQ(messages[2].text, "无法打开：" + tree.path().string() + "（没有可以打开它的程序）");
}

TEST_F(SearchPageTest, OpenButtonShowsTheSearchedFolder)
{
    // An empty path and then a missing one each give a message; only the first message's text is
    // checked. Only the third click, on the existing tree, opens the folder.
    click("按钮_浏览2");
    box("edittext_load")->setText(qs(tree.file("missing")));
    click("按钮_浏览2");
    box("edittext_load")->setText(qs(tree.path().string()));
    click("按钮_浏览2");

    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].text, "分析目录为空或格式错误，请重新浏览选择目录");
    EXPECT_EQ(desktop.calls,
              (std::vector<test::RecordingDesktop::Call>{{"openFolder", {tree.path().string()}}}));
}

// The colour of each character of the viewer: k black, r red, a the control's
// own colour, ? anything else.
std::string colours(QTextEdit* edit)
{
    std::string out;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            char code = 'a';
            if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                const QColor colour = format.foreground().color();
                code = colour == QColor(0, 0, 0) ? 'k' : colour == QColor(255, 0, 0) ? 'r' : '?';
            }
            out.append(static_cast<std::size_t>(it.fragment().text().size()), code);
        }
        if (block.next().isValid()) {
            out += '\n';
        }
    }
    return out;
}

TEST_F(SearchPageTest, FindAndNextSelectCharactersWithALineBreakCountingOnce)
{
    ContentViewer* viewer = page.contentViewer();
    // In "中文\n中文" the line break counts as one position, so the two 文 are at positions 1 and 4.
    viewer->setDocumentText(qs("中文\n中文"));
    child<QLineEdit>("edittext_search")->setText(qs("文"));

    click("按钮1xun");
    EXPECT_EQ(this->viewer()->textCursor().selectionStart(), 1);
    EXPECT_EQ(this->viewer()->textCursor().selectedText(), qs("文"));
    EXPECT_EQ(page.focusWidget(), this->viewer());
    click("按钮2xun");
    EXPECT_EQ(this->viewer()->textCursor().selectionStart(), 4);
    // After the second match at 4 the find position is 5. A third press finds nothing, keeps the
    // selection and still moves the position on to 6.
    EXPECT_EQ(viewer->findPosition(), 5);

    // No further match: selection and text stay, the position still moves on.
    click("按钮2xun");
    EXPECT_EQ(this->viewer()->textCursor().selectionStart(), 4);
    EXPECT_EQ(this->viewer()->textCursor().selectedText(), qs("文"));
    EXPECT_EQ(viewer->findPosition(), 6);
    EXPECT_EQ(this->viewer()->toPlainText(), qs("中文\n中文"));
    // Finding only selects: no character gets a colour.
    EXPECT_EQ(colours(this->viewer()), "aa\naa");
}

TEST_F(SearchPageTest, MarkingFindsAndColoursTheOccurrenceRed)
{
    page.contentViewer()->setDocumentText(qs("中文\n中文"));
    child<QLineEdit>("edittext_search")->setText(qs("文"));

    // This button colours the first occurrence red and the next button the following one. The rest
    // of the text keeps its own format.
    click("按钮4xun");
    EXPECT_EQ(viewer()->toPlainText(), qs("中文\n中文"));
    EXPECT_EQ(colours(viewer()), "ar\naa");
    click("按钮5xun");
    EXPECT_EQ(colours(viewer()), "ar\nar");
    const QTextCharFormat marked = viewer()->document()->begin().begin().fragment().charFormat();
    // A font point size of 0 means the first character has no size of its own.
    EXPECT_EQ(marked.fontPointSize(), 0.0); // the first character kept its own format
    QTextCursor at(viewer()->document());
    // A cursor's character format at position 2 is that of the character before it, the marked 文
    // at 1, which has size 12 and the 宋体 family.
    at.setPosition(2);
    EXPECT_EQ(at.charFormat().fontPointSize(), 12.0);
    EXPECT_EQ(at.charFormat().fontFamilies().toStringList().value(0), qs("宋体"));
}

TEST_F(SearchPageTest, MarkAllColoursEveryOccurrenceRedAndTheRestBlack)
{
    struct Case {
        const char* text;
        const char* search;
        const char* colours;
    };
    // Each case gives text, search and the expected colours, one code per character. For "ab文cd文"
    // every other character is black and both 文 red, giving kkrkkr. For "aaaa" with "aa", all four
    // characters end up red.
    const Case cases[] = {
        {"ab文cd文", "文", "kkrkkr"}, // an occurrence at the very end stays, in red
        {"文ab\n文", "文", "rkk\nr"}, {"abcabc", "x", "kkkkkk"}, // none: all black
        {"abcabc", "", "kkkkkk"},                                // empty: unchanged, black
        {"aaaa", "aa", "rrrr"},
    };
    for (const Case& c : cases) {
        page.contentViewer()->setDocumentText(qs(c.text));
        child<QLineEdit>("edittext_search")->setText(qs(c.search));
        click("按钮3xun");
        EXPECT_EQ(viewer()->toPlainText(), qs(c.text)) << c.text << " / " << c.search;
        EXPECT_EQ(colours(viewer()), c.colours) << c.text << " / " << c.search;
    }
}

// After "全部标红" the reader is at the first mark, not at the end of a long text.
TEST_F(SearchPageTest, MarkAllLeavesTheViewAtTheFirstMark)
{
    // 300 lines without the word come before the first occurrence, so a view left at the end of
    // the text would not show it.
    QString text;
    for (int i = 0; i < 300; ++i) {
        text += qs("第%1行，没有要找的词。\n").arg(i);
    }
    text += qs("这里有关键词。\n");
    for (int i = 0; i < 300; ++i) {
        text += qs("后面第%1行，关键词。\n").arg(i);
    }
    page.contentViewer()->setDocumentText(text);
    child<QLineEdit>("edittext_search")->setText(qs("关键词"));
    click("按钮3xun");
    // The cursor must stand at the first occurrence's index, with that place inside the viewport
    // and the scroll bar short of its maximum.
    const int first = static_cast<int>(text.indexOf(qs("关键词")));
    EXPECT_EQ(viewer()->textCursor().position(), first);
    QTextCursor mark(viewer()->document());
    mark.setPosition(first);
    const QRect place = viewer()->cursorRect(mark);
    EXPECT_TRUE(viewer()->viewport()->rect().contains(place.center())) << place.y();
    EXPECT_LT(viewer()->verticalScrollBar()->value(), viewer()->verticalScrollBar()->maximum());

    // Without an occurrence: the top.
    child<QLineEdit>("edittext_search")->setText(qs("不存在"));
    // A search with no occurrence leaves the view scrolled to the top.
    click("按钮3xun");
    EXPECT_EQ(viewer()->verticalScrollBar()->value(), 0);
}

TEST_F(SearchPageTest, ClearEmptiesTheViewerAndTheHiddenButtonPastes)
{
    page.contentViewer()->setDocumentText(qs("文本"));
    click("按钮1xun1");
    EXPECT_TRUE(viewer()->toPlainText().isEmpty());

    // The paste button is hidden and has no text, yet clicking it pastes the seeded clipboard text
    // into the viewer.
    QPushButton* paste = child("按钮8");
    EXPECT_FALSE(paste->isVisible());
    EXPECT_TRUE(paste->text().isEmpty());
    paste->click();
    EXPECT_EQ(viewer()->toPlainText(), QStringLiteral("the user's clipboard"));
}

// The page inside the main window: start-up and the close button.
TEST(SearchPageInWindow, StartUpEmptiesThePathAndCloseEmptiesPathAndViewer)
{
    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    MainWindow::Options options;
    // With port 0, the main window's connection to the dictionary fails at once, so building it
    // does not wait.
    options.dictionary.port = 0; // nothing listens: the connection fails at once
    MainWindow window(settings, dialogs, handles, options);
    auto* path = window.findChild<QLineEdit*>(QStringLiteral("edittext_load"));
    auto* viewer = window.findChild<QTextEdit*>(qs("超级编辑框1xun"));
    ASSERT_NE(path, nullptr);
    ASSERT_NE(viewer, nullptr);
    EXPECT_NE(window.findChild<QWidget*>(qs("外形框5")), nullptr);
    path->setText(QStringLiteral("/tmp"));

    // startUp empties a path that was already typed in.
    window.startUp();
    EXPECT_TRUE(path->text().isEmpty());

    path->setText(QStringLiteral("/tmp"));
    viewer->setPlainText(QStringLiteral("text"));
    // Both readers are started first so the test can show that closeWindow stops them, along with
    // emptying the path and the viewer.
    handles.fileSearch.CreateApplication();
    handles.contentViewer.CreateApplication();
    window.closeWindow();
    EXPECT_TRUE(path->text().isEmpty());
    EXPECT_TRUE(viewer->toPlainText().isEmpty());
    EXPECT_FALSE(handles.fileSearch.isRunning());
    EXPECT_FALSE(handles.contentViewer.isRunning());
}

} // namespace
} // namespace lindora
