// The dictionary page against the real lindora-dictd, started on a free port over a
// small 词汇表 written by the test.
#include "dictionary/DictionaryPage.h"

#include "DictdProcessSupport.h"
#include "FullBacklogSupport.h"
#include "testsupport/RawTcpPeer.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>

namespace lindora {
namespace {

using test::DictdProcess;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The 编号 range of the start-up slice, both ends included: 435567 - 435469 + 1 = 99 rows, which
// expectDefaultSlice checks along with both ends.
constexpr int kSliceFirst = 435469;
constexpr int kSliceLast = 435567;

// 编号 435468 to 435568 around the start-up slice (both ends just outside it), a
// few words for the searches, one with a quote.
void writeDatabase(const std::string& path)
{
    std::string rows = "INSERT INTO 词汇表 VALUES(1,'ping','回声','英语','通用','中国大陆');";
    // Writes 435468 through 435568, one row beyond each end of the slice, so a slice off by one at
    // either end shows up as a wrong first or last number; these 101 rows are also the words that
    // hold "term".
    for (int n = kSliceFirst - 1; n <= kSliceLast + 1; ++n) {
        rows += "INSERT INTO 词汇表 VALUES(" + std::to_string(n) + ",'term" + std::to_string(n) + "','义" +
                std::to_string(n) + "','英语','通用','中国大陆');";
    }
    // Two rows share bank so the exact query finds two; banking and embankment add substring hits
    // for ank; the doubled quotes are SQL escapes, stored as single quotes; the long word is used
    // by the column-width test.
    rows +=
        "INSERT INTO 词汇表 VALUES(500001,'bank','银行','英语','金融','中国大陆');"
        "INSERT INTO 词汇表 VALUES(500002,'bank','河岸','英语','地理','台湾');"
        "INSERT INTO 词汇表 VALUES(500003,'banking','银行业','英语','金融','香港');"
        "INSERT INTO 词汇表 VALUES(500004,'embankment','堤岸','英语','地理','中国大陆');"
        "INSERT INTO 词汇表 VALUES(500005,'O''Brien','姓氏 ''O''','英语','人名','中国大陆');"
        "INSERT INTO 词汇表 VALUES(500006,'credit default swap settlement','信贷违约掉期结算','英语','金融',"
        "'中国大陆');";
    // WriteTermsDatabase returns an error text that is empty on success; an ASSERT in this void
    // helper ends only the helper, so SetUp carries on after recording the failure.
    ASSERT_EQ(test::WriteTermsDatabase(path, rows), "");
}

// One list line: the number kept in column 0's UserRole data and the texts of the five columns.
struct Row {
    int number;
    QStringList texts;
};

class DictionaryPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_database = m_dir.file("terms.sqlite");
        writeDatabase(m_database);
        m_service = std::make_unique<DictdProcess>(m_database, m_dir.file("dictd.log"));
        // A port of 0 or less means the service did not come up; its log is attached to the
        // failure.
        ASSERT_GT(m_service->port(), 0) << m_service->log();
        // The port is kept apart from m_service so a restarted service can be asked for the same
        // port and makePage can point the page at another peer.
        m_port = m_service->port();
        m_settings.setServerAddress("127.0.0.1");
        makePage();
    }

    void TearDown() override
    {
        // The page is released before the service process it may still be talking to.
        m_page.reset();
        m_service.reset();
    }

    void makePage(std::chrono::milliseconds connectTimeout = 2s)
    {
        DictionaryOptions options;
        options.port = m_port;
        options.connectTimeout = connectTimeout;
        m_page = std::make_unique<DictionaryPage>(m_settings, m_dialogs, options);
        // The connection uses the page as its context, so it ends with the page, and m_serverState
        // keeps the last state the page reported.
        QObject::connect(m_page.get(), &DictionaryPage::serverStateChanged, m_page.get(),
                         [this](const QString& state) { m_serverState = state; });
        // the page area of the main window
        m_page->resize(1158, 658);
        // Shown so that isVisible checks on the note and the row geometry used by clickRow reflect
        // a laid-out window.
        m_page->show();
    }

    // The start-up steps of the page, then waits for their outcome.
    void startUp()
    {
        // The calls return before the service answers, so waitIdle is what makes their results
        // visible to the checks.
        m_page->ConnectDictionary();
        m_page->LoadDefaultTerms();
        m_page->startKeepAlive();
        waitIdle();
    }

    void waitIdle()
    {
        QElapsedTimer timer;
        timer.start();
        // Pumps the event loop in 10ms slices until the page reports idle or 20s pass, so results
        // the page receives are applied to the widgets.
        while (!m_page->isIdle() && timer.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_TRUE(m_page->isIdle()) << "the page still waits for the service";
        // One more pass after idle delivers events posted just as the page became idle.
        QApplication::processEvents();
    }

    template <typename T> T* child(const char* name) const
    {
        T* widget = m_page->findChild<T*>(qs(name));
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value; a missing widget is reported by name and nullptr is returned.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTreeWidget* list() const { return child<QTreeWidget>("超级列表框1"); }
    QString stateLabel() const { return child<QLabel>("标签11")->text(); }

    std::vector<Row> rows() const
    {
        std::vector<Row> result;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list()->topLevelItem(i);
            QStringList texts;
            // Only the five visible columns are read; the number comes from UserRole data on
            // column 0, not from a column's text.
            for (int c = 0; c < 5; ++c) {
                texts << item->text(c);
            }
            result.push_back({item->data(0, Qt::UserRole).toInt(), texts});
        }
        return result;
    }

    std::vector<QString> words() const
    {
        std::vector<QString> result;
        for (const Row& row : rows()) {
            result.push_back(row.texts.at(0));
        }
        return result;
    }

    void query(const char* word, bool substring)
    {
        // Sets the word and the substring box before the click so the button's handler reads both.
        child<QLineEdit>("edittext_query")->setText(qs(word));
        child<QCheckBox>("选择框_模糊查询")->setChecked(substring);
        child<QPushButton>("按钮_查询")->click();
        waitIdle();
    }

    void clickRow(int index)
    {
        QTreeWidgetItem* item = list()->topLevelItem(index);
        ASSERT_NE(item, nullptr);
        const QRect place = list()->visualItemRect(item);
        // Clicks the centre of the row's rectangle in viewport coordinates, going through the real
        // mouse path rather than setting the current item.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, place.center());
    }

    void fillFields(const char* word, const char* meaning, const char* language, const char* category,
                    const char* region)
    {
        child<QLineEdit>("edittext_word")->setText(qs(word));
        child<QPlainTextEdit>("edittext_mean")->setPlainText(qs(meaning));
        child<QLineEdit>("edittext_langu")->setText(qs(language));
        child<QLineEdit>("edittext_kind")->setText(qs(category));
        child<QLineEdit>("edittext_area")->setText(qs(region));
    }

    void click(const char* button)
    {
        child<QPushButton>(button)->click();
        waitIdle();
    }

    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        // Keeps only the texts of the messages the scripted dialogs recorded, for comparison with
        // plain string lists.
        for (const Message& m : m_dialogs.messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    void LoadDefaultTermsAndWait()
    {
        m_page->LoadDefaultTerms();
        waitIdle();
    }

    void expectDefaultSlice()
    {
        const auto found = rows();
        // 99 rows: the rows written just outside the slice and the words numbered 500001 and up
        // are excluded.
        ASSERT_EQ(found.size(), 99u);
        EXPECT_EQ(found.front().number, kSliceFirst);
        EXPECT_EQ(found.back().number, kSliceLast);
    }

    test::TempDir m_dir;
    std::string m_database;
    std::unique_ptr<DictdProcess> m_service;
    int m_port = 0;
    TranslationSettings m_settings;
    test::ScriptedDialogs m_dialogs;
    std::unique_ptr<DictionaryPage> m_page;
    QString m_serverState = qs("连接中");
};

TEST_F(DictionaryPageTest, ControlsCarryTheirNamesAndTexts)
{
    EXPECT_EQ(stateLabel(), qs("状态："));
    EXPECT_EQ(child<QPushButton>("按钮_查询")->text(), qs("查 询"));
    EXPECT_EQ(child<QCheckBox>("选择框_模糊查询")->text(), qs("模糊查询"));
    EXPECT_EQ(child<QPushButton>("按钮_增加")->text(), qs("增 加"));
    EXPECT_EQ(child<QPushButton>("按钮_修改")->text(), qs("修 改"));
    EXPECT_EQ(child<QPushButton>("按钮_删除")->text(), qs("删 除"));
    for (const char* name :
         {"外形框3", "分组框1", "分组框2", "标签7", "标签1", "标签6", "标签3", "标签5", "标签4"}) {
        // These controls carry only a name and are checked to exist.
        EXPECT_NE(m_page->findChild<QWidget*>(qs(name)), nullptr) << name;
    }
    // Laid out in the page: at the window's page size every control lies whole inside
    // it, at least as large as its content needs, and the controls never overlap.
    QCoreApplication::processEvents();
    // The page's minimum size must fit the 1158 by 658 area set in makePage, or the layout could
    // not honour that size.
    EXPECT_LE(m_page->minimumSizeHint().width(), 1158);
    EXPECT_LE(m_page->minimumSizeHint().height(), 658);
    EXPECT_EQ(m_page->size(), QSize(1158, 658));
    const QRect pageArea = m_page->rect();
    std::vector<std::pair<const char*, QRect>> places;
    for (const char* name :
         {"分组框1",       "标签7",     "edittext_query", "按钮_查询", "选择框_模糊查询", "标签11",
          "超级列表框1",   "按钮_增加", "按钮_修改",      "按钮_删除", "分组框2",         "标签1",
          "edittext_word", "标签6",     "edittext_mean",  "标签3",     "edittext_langu",  "标签5",
          "edittext_kind", "标签4",     "edittext_area"}) {
        auto* control = m_page->findChild<QWidget*>(qs(name));
        ASSERT_NE(control, nullptr) << name;
        // Each rectangle is mapped into page coordinates so that controls nested in group boxes
        // are compared in one space.
        const QRect place(control->mapTo(m_page.get(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(pageArea.contains(place)) << name;
        EXPECT_GE(place.width(), control->minimumSizeHint().width()) << name;
        EXPECT_GE(place.height(), control->minimumSizeHint().height()) << name;
        places.emplace_back(name, place);
    }
    // Only pairs across the two sets are checked, each control of the first against each control
    // of the second.
    for (const char* a :
         {"标签7", "edittext_query", "按钮_查询", "选择框_模糊查询", "标签11", "超级列表框1"}) {
        for (const char* b : {"按钮_增加", "按钮_修改", "按钮_删除", "标签1", "edittext_word",
                              "edittext_mean", "edittext_langu", "edittext_kind", "edittext_area"}) {
            // Every name in both sets is also in places, so find_if never returns end() here.
            const auto at = [&](const char* name) {
                return std::find_if(places.begin(), places.end(),
                                    [&](const auto& p) { return std::string_view(p.first) == name; })
                    ->second;
            };
            EXPECT_FALSE(at(a).intersects(at(b))) << a << " " << b;
        }
    }
    QTreeWidgetItem* header = list()->headerItem();
    ASSERT_EQ(list()->columnCount(), 5);
    const char* headers[] = {"单词", "词义", "语种", "类别", "地域"};
    // Checked before startUp, while the list is still empty.
    const int widths[] = {150, 300, 109, 109, 109};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(header->text(c), qs(headers[c]));
        EXPECT_EQ(list()->columnWidth(c), widths[c]);
    }
    // The timer found by its object name must be the same object that keepAliveTimer returns.
    EXPECT_EQ(m_page->findChild<QTimer*>(qs("时钟1")), m_page->keepAliveTimer());
}

TEST_F(DictionaryPageTest, StartUpShowsTheDefaultSliceAndConnectedState)
{
    startUp();
    // The label shows the long connected caption and serverStateChanged carries the short one, the
    // pair CaptionsForConnection(true) gives.
    EXPECT_EQ(stateLabel(), qs("连接成功，默认显示44万专业词汇中100条"));
    EXPECT_EQ(m_serverState, qs("连接成功"));
    expectDefaultSlice();
    const Row first = rows().front();
    EXPECT_EQ(first.texts,
              (QStringList{qs("term435469"), qs("义435469"), qs("英语"), qs("通用"), qs("中国大陆")}));
    // After startKeepAlive the timer runs at the page's keep-alive period.
    EXPECT_EQ(m_page->keepAliveTimer()->interval(), DictionaryPage::kKeepAlivePeriodMs);
    EXPECT_TRUE(m_page->keepAliveTimer()->isActive());
    // A successful start-up shows no message box.
    EXPECT_TRUE(m_dialogs.messages().empty());
}

TEST_F(DictionaryPageTest, ExactAndSubstringQueries)
{
    startUp();
    struct Case {
        const char* word;
        bool substring;
        std::vector<QString> expected; // empty with count: only the count is checked
        std::size_t count;
    };
    // 'ban' exact finds nothing though it is a prefix of bank; 'ank' as substring finds both bank
    // rows plus banking and embankment; a lone quote as substring matches only O'Brien, so quotes
    // reach the search intact.
    const std::vector<Case> cases = {
        {"bank", false, {qs("bank"), qs("bank")}, 2},
        {"ban", false, {}, 0},
        {"ank", true, {qs("bank"), qs("bank"), qs("banking"), qs("embankment")}, 4},
        {"O'Brien", false, {qs("O'Brien")}, 1},
        {"'", true, {qs("O'Brien")}, 1},
        // 101 words hold "term": the substring search stops at 100.
        {"term", true, {}, 100},
    };
    for (const Case& c : cases) {
        query(c.word, c.substring);
        const auto found = words();
        // The count is checked for every case, and the words only where a list is given.
        EXPECT_EQ(found.size(), c.count) << c.word;
        if (!c.expected.empty()) {
            EXPECT_EQ(found, c.expected) << c.word;
        }
    }
    // The rows carry their 编号 and all five texts.
    query("O'Brien", false);
    ASSERT_EQ(rows().size(), 1u);
    // 500005 is the 编号 written for O'Brien, read back from the row's UserRole data.
    EXPECT_EQ(rows()[0].number, 500005);
    EXPECT_EQ(rows()[0].texts,
              (QStringList{qs("O'Brien"), qs("姓氏 'O'"), qs("英语"), qs("人名"), qs("中国大陆")}));
    EXPECT_TRUE(m_dialogs.messages().empty());
}

TEST_F(DictionaryPageTest, EmptyQueryAsksForAWordAndKeepsTheList)
{
    startUp();
    query("", false);
    // An empty word is refused with an empty title, and the list still holds the start-up slice
    // afterwards.
    EXPECT_THAT(messageTexts(), ElementsAre("请输入单词"));
    EXPECT_EQ(m_dialogs.messages()[0].title, "");
    expectDefaultSlice();
}

TEST_F(DictionaryPageTest, SecondQueryWaitsForTheFirst)
{
    startUp();
    child<QLineEdit>("edittext_query")->setText(qs("bank"));
    child<QPushButton>("按钮_查询")->click();
    child<QLineEdit>("edittext_query")->setText(qs("term"));
    child<QCheckBox>("选择框_模糊查询")->setChecked(true);
    // The second click comes while the first query is still pending; once idle, the list must hold
    // the second result, 100 term words, and not the two bank rows.
    child<QPushButton>("按钮_查询")->click();
    waitIdle();
    const auto found = words();
    ASSERT_EQ(found.size(), 100u);
    EXPECT_THAT(found, Each(::testing::Truly([](const QString& w) { return w.startsWith(qs("term")); })));
}

TEST_F(DictionaryPageTest, ClickCopiesTheRowIntoTheFields)
{
    startUp();
    query("bank", false);
    // Row 1 is the second bank row (500002), so the fields must show its values and not those of
    // the first bank row.
    clickRow(1);
    EXPECT_EQ(child<QLineEdit>("edittext_word")->text(), qs("bank"));
    EXPECT_EQ(child<QPlainTextEdit>("edittext_mean")->toPlainText(), qs("河岸"));
    EXPECT_EQ(child<QLineEdit>("edittext_langu")->text(), qs("英语"));
    EXPECT_EQ(child<QLineEdit>("edittext_kind")->text(), qs("地理"));
    EXPECT_EQ(child<QLineEdit>("edittext_area")->text(), qs("台湾"));
    // A new query leaves the fields as they are.
    query("ank", true);
    EXPECT_EQ(child<QPlainTextEdit>("edittext_mean")->toPlainText(), qs("河岸"));
}

TEST_F(DictionaryPageTest, AddChecksEveryFieldThenAddsWithQuotesAndShowsTheSliceAgain)
{
    startUp();
    // Both the word and the meaning hold single quotes, so the add has to keep them intact on the
    // way to the service.
    const char* full[] = {"rock 'n' roll", "摇滚 it's", "英语", "音乐", "中国大陆"};
    // Five attempts, each with a different field left empty, must each give the completeness
    // message and send nothing.
    for (int empty = 0; empty < 5; ++empty) {
        const char* f[5];
        for (int i = 0; i < 5; ++i) {
            f[i] = i == empty ? "" : full[i];
        }
        fillFields(f[0], f[1], f[2], f[3], f[4]);
        click("按钮_增加");
    }
    EXPECT_EQ(messageTexts(), std::vector<std::string>(5, "请输入完整信息"));
    EXPECT_EQ(m_dialogs.messages()[0].icon, MessageIcon::Question);
    // Looking the word up afterwards shows that none of the five incomplete attempts reached the
    // database.
    query("rock 'n' roll", false);
    EXPECT_TRUE(rows().empty()) << "an incomplete entry was sent";

    m_dialogs.clear();
    fillFields(full[0], full[1], full[2], full[3], full[4]);
    click("按钮_增加");
    EXPECT_THAT(messageTexts(), ElementsAre("添加成功"));
    // Success is a plain box without the question icon; the list then shows the start-up slice
    // again, still at 99 rows.
    EXPECT_EQ(m_dialogs.messages()[0].icon, MessageIcon::None);
    expectDefaultSlice();

    // A meaning of several lines stays one value of one row.
    m_dialogs.clear();
    fillFields("multi", "第一行\n第二行", "英语", "通用", "中国大陆");
    click("按钮_增加");
    EXPECT_THAT(messageTexts(), ElementsAre("添加成功"));
    query("multi", false);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].texts,
              (QStringList{qs("multi"), qs("第一行\n第二行"), qs("英语"), qs("通用"), qs("中国大陆")}));

    query("rock 'n' roll", false);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].texts,
              (QStringList{qs("rock 'n' roll"), qs("摇滚 it's"), qs("英语"), qs("音乐"), qs("中国大陆")}));
}

TEST_F(DictionaryPageTest, ChangeAndDeleteTheSelectedRowThenShowTheSliceAgain)
{
    startUp();
    // Change the second entry of the slice, from a query's result.
    query("term435470", false);
    clickRow(0);
    child<QPlainTextEdit>("edittext_mean")->setPlainText(qs("改过的 'meaning'"));
    click("按钮_修改");
    EXPECT_THAT(messageTexts(), ElementsAre("修改成功"));
    // After a successful change the list goes back to the start-up slice, so the edited row is
    // read there at index 1.
    expectDefaultSlice();
    EXPECT_EQ(rows()[1].number, 435470);
    EXPECT_EQ(rows()[1].texts.at(1), qs("改过的 'meaning'"));

    // Delete the first entry of the slice.
    m_dialogs.clear();
    // The list shows the slice again, so row 0 is now 435469.
    clickRow(0);
    click("按钮_删除");
    EXPECT_THAT(messageTexts(), ElementsAre("删除成功"));
    const auto found = rows();
    // Deleting 435469 leaves 98 rows starting at 435470; the slice is not refilled from 435468.
    ASSERT_EQ(found.size(), 98u);
    EXPECT_EQ(found.front().number, 435470);
    query("term435469", false);
    EXPECT_TRUE(rows().empty());
}

// The fields follow the current row however it moves, so Change changes the row the
// fields show: click row A, arrow down to row B, change: B gets the edited texts and A
// keeps its own.
TEST_F(DictionaryPageTest, KeyboardMovesTheFieldsAndChangeActsOnTheRowTheyShow)
{
    startUp();
    query("bank", false);
    ASSERT_EQ(rows().size(), 2u);
    clickRow(0);
    EXPECT_EQ(child<QPlainTextEdit>("edittext_mean")->toPlainText(), qs("银行"));
    // The Down key goes to the list itself; the fields must follow the new current row without a
    // click.
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(list()->currentItem(), list()->topLevelItem(1));
    EXPECT_EQ(child<QPlainTextEdit>("edittext_mean")->toPlainText(), qs("河岸"));
    EXPECT_EQ(child<QLineEdit>("edittext_kind")->text(), qs("地理"));
    EXPECT_EQ(child<QLineEdit>("edittext_area")->text(), qs("台湾"));

    // Only the meaning is edited, so the change must land on 500002, the row the fields show,
    // while 500001 keeps its own meaning.
    child<QPlainTextEdit>("edittext_mean")->setPlainText(qs("河岸（改）"));
    click("按钮_修改");
    EXPECT_THAT(messageTexts(), ElementsAre("修改成功"));
    query("bank", false);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].number, 500001);
    EXPECT_EQ(rows()[0].texts.at(1), qs("银行"));
    EXPECT_EQ(rows()[1].number, 500002);
    EXPECT_EQ(rows()[1].texts.at(1), qs("河岸（改）"));

    // Page Down and Up move the current row by a page: the fields follow again
    LoadDefaultTermsAndWait();
    clickRow(0);
    // Page Down moves by as many rows as fit the viewport, so the test reads the row it landed on
    // instead of assuming an index.
    QTest::keyClick(list(), Qt::Key_PageDown);
    const QTreeWidgetItem* current = list()->currentItem();
    ASSERT_NE(current, nullptr);
    ASSERT_NE(current, list()->topLevelItem(0));
    // Copied now because the item is gone after the delete and the reload.
    const QByteArray word = current->text(0).toUtf8();
    EXPECT_EQ(child<QLineEdit>("edittext_word")->text(), current->text(0));
    m_dialogs.clear();
    click("按钮_删除");
    EXPECT_THAT(messageTexts(), ElementsAre("删除成功"));
    query(word.constData(), false);
    EXPECT_TRUE(rows().empty()) << "the row the fields showed is still there";
    query("term435469", false);
    EXPECT_EQ(rows().size(), 1u) << "the first row was deleted instead of the current one";
}

// Text outside GBK (鿏 U+9FCF, 𠀀 U+20000) goes through the page and the service as it
// was typed: added, found by the exact query, changed and listed.
TEST_F(DictionaryPageTest, TextOutsideGbkRoundTripsThroughThePage)
{
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_database.c_str(), &db), SQLITE_OK);
        // Row 435470 is edited directly in the file before start-up so the first slice already
        // carries the character.
        ASSERT_EQ(sqlite3_exec(db, "UPDATE 词汇表 SET 词义='鿏' WHERE 编号=435470", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    startUp();
    // Row 1 of the slice is 435470.
    EXPECT_EQ(rows()[1].texts.at(1), qs("鿏")) << "the start-up slice shows the seed's character";

    fillFields("𠀀 element", "鿏 (元素)", "英语", "化学", "中国大陆");
    click("按钮_增加");
    EXPECT_THAT(messageTexts(), ElementsAre("添加成功"));
    query("𠀀 element", false);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].texts,
              (QStringList{qs("𠀀 element"), qs("鿏 (元素)"), qs("英语"), qs("化学"), qs("中国大陆")}));

    clickRow(0);
    child<QPlainTextEdit>("edittext_mean")->setPlainText(qs("鿏𠀀 改"));
    m_dialogs.clear();
    click("按钮_修改");
    EXPECT_THAT(messageTexts(), ElementsAre("修改成功"));
    // The substring query by 𠀀 alone, a character outside the Basic Multilingual Plane, must find
    // only the added word.
    query("𠀀", true);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].texts.at(0), qs("𠀀 element"));
    EXPECT_EQ(rows()[0].texts.at(1), qs("鿏𠀀 改"));

    // the file holds the characters themselves, not "?"
    sqlite3* db = nullptr;
    // The file is opened read-only after the page's writes, so the count reflects what the service
    // actually stored.
    ASSERT_EQ(sqlite3_open_v2(m_database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(
                  db, "SELECT count(*) FROM 词汇表 WHERE 单词='𠀀 element' AND 词义='鿏𠀀 改'",
                  -1, &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt, 0), 1);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

TEST_F(DictionaryPageTest, ChangeAndDeleteWithoutACurrentRowSendNothing)
{
    startUp();
    query("bank", false);
    clickRow(0);
    // The search empties the list while the fields keep the old entry.
    query("nothing", false);
    // After the empty search there is no current row, so Change and Delete each give their own
    // selection message and send nothing.
    click("按钮_修改");
    click("按钮_删除");
    // An empty word field is refused even with a current row.
    query("bank", false);
    clickRow(0);
    child<QLineEdit>("edittext_word")->clear();
    click("按钮_删除");
    // The change check comes after the completeness check.
    click("按钮_修改");
    // Four messages in order: change without a row, delete without a row, delete with an empty
    // word, then change failing the completeness check before its row check.
    EXPECT_THAT(messageTexts(), ElementsAre("请选中需要修改的单词", "请选中需要删除的单词",
                                            "请选中需要删除的单词", "请输入完整信息"));
    for (const Message& m : m_dialogs.messages()) {
        EXPECT_EQ(m.icon, MessageIcon::Question) << m.text;
    }
    // The first bank row still has its original meaning, so none of the refused clicks reached the
    // service.
    query("bank", false);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].texts.at(1), qs("银行"));
}

TEST_F(DictionaryPageTest, ServiceDownThenBackThroughTheKeepAlive)
{
    // The service is stopped before start-up, so the connect fails, the slice load yields no rows
    // and the failed captions appear.
    ASSERT_EQ(m_service->stop(SIGTERM), 0);
    startUp();
    EXPECT_EQ(stateLabel(), qs("词库连接失败"));
    EXPECT_EQ(m_serverState, qs("连接失败"));
    EXPECT_TRUE(rows().empty());

    // Still down: the keep-alive's reconnect fails too.
    m_page->keepAliveTick();
    waitIdle();
    EXPECT_EQ(stateLabel(), qs("词库连接失败"));
    EXPECT_EQ(m_serverState, qs("连接失败"));

    // The new process is asked for the same port because the page keeps the port it was built
    // with.
    m_service = std::make_unique<DictdProcess>(m_database, m_dir.file("dictd.log"), m_port);
    ASSERT_EQ(m_service->port(), m_port) << m_service->log();
    m_page->keepAliveTick();
    waitIdle();
    // Reconnecting through the keep-alive restores the long connected caption, and the next query
    // works with no message box.
    EXPECT_EQ(stateLabel(), qs("连接成功，默认显示44万专业词汇中100条"));
    EXPECT_EQ(m_serverState, qs("连接成功"));
    query("bank", false);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_TRUE(m_dialogs.messages().empty());
}

// A look-up that cannot reach the service says so on both state labels and over the
// list; "not found" is said only when the service answered.
TEST_F(DictionaryPageTest, AQueryWithoutTheServiceIsAFailureNotAnEmptyAnswer)
{
    startUp();
    auto* note = m_page->listNote();
    EXPECT_FALSE(note->isVisible());
    query("computer", false);
    EXPECT_TRUE(rows().empty());
    // The note over the list appears after a query the service answered with no rows.
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), qs("词库中没有找到“computer”"));
    EXPECT_EQ(stateLabel(), qs("连接成功，默认显示44万专业词汇中100条"));

    m_service->kill9();
    // After kill9 the same query gets no answer: the list stays empty, both captions turn to
    // failed and the note shows the failure text, all without a message box.
    query("computer", false);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(stateLabel(), qs("词库连接失败"));
    EXPECT_EQ(m_serverState, qs("连接失败"));
    EXPECT_EQ(note->text(), qs("词库连接失败，未能查询“computer”"));
    EXPECT_TRUE(m_dialogs.messages().empty());
    // The screenshot is taken only when the environment variable is set; without it the step is
    // skipped.
    if (const char* shots = std::getenv("LINDORA_SCREENSHOT_DIR")) {
        QApplication::processEvents();
        EXPECT_TRUE(
            m_page->grab().save(QString::fromUtf8(shots) + QStringLiteral("/page4-dictionary-down.png")));
    }

    // The service is back: the next look-up reaches it at once, before any keep-alive.
    m_service = std::make_unique<DictdProcess>(m_database, m_dir.file("dictd.log"), m_port);
    ASSERT_EQ(m_service->port(), m_port) << m_service->log();
    query("bank", false);
    EXPECT_EQ(rows().size(), 2u);
    // A query that finds rows hides the note again and restores both captions.
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(stateLabel(), qs("连接成功，默认显示44万专业词汇中100条"));
    EXPECT_EQ(m_serverState, qs("连接成功"));
}

// Columns as wide as their words, to a limit; a text cut short is whole in its tooltip.
TEST_F(DictionaryPageTest, ColumnsFitTheirWordsAndTooltipsHoldThemWhole)
{
    startUp();
    // 'credit' as a substring matches only the long multi-word entry, whose word is wide enough to
    // test the column limit.
    query("credit", true);
    ASSERT_EQ(rows().size(), 1u);
    const QTreeWidgetItem* item = list()->topLevelItem(0);
    const int wordWidth = list()->fontMetrics().horizontalAdvance(item->text(0));
    EXPECT_GE(list()->columnWidth(0), wordWidth);
    // The word column is at least the word's pixel width but no wider than 300.
    EXPECT_LE(list()->columnWidth(0), 300);
    for (int column = 0; column < 5; ++column) {
        // Every column's tooltip equals its text, whether the text is cut short or not.
        EXPECT_EQ(item->toolTip(column), item->text(column)) << column;
    }
    // the meaning takes the width the others leave
    int total = 0;
    for (int column = 0; column < 5; ++column) {
        total += list()->columnWidth(column);
    }
    EXPECT_LE(total, list()->width());
    // The summed widths fit within the list and fall short of the viewport width by at most 30
    // pixels.
    EXPECT_GE(total, list()->viewport()->width() - 30);
}

TEST_F(DictionaryPageTest, KeepAliveReconnectsAfterTheConnectionBroke)
{
    startUp();
    // A tick on a live connection keeps the connected state.
    m_page->keepAliveTick();
    waitIdle();
    EXPECT_EQ(m_serverState, qs("连接成功"));

    m_service->kill9();
    // After the service is killed, this tick tries to reconnect and fails, so both captions turn
    // to failed.
    m_page->keepAliveTick();
    waitIdle();
    EXPECT_EQ(stateLabel(), qs("词库连接失败"));
    EXPECT_EQ(m_serverState, qs("连接失败"));
    // Add fails while the service is gone, and says so.
    fillFields("w", "m", "l", "c", "r");
    click("按钮_增加");
    // Every field is filled, so the checks pass and Add gives the failure outcome message from the
    // failed exchange.
    EXPECT_THAT(messageTexts(), ElementsAre("添加失败"));

    m_service = std::make_unique<DictdProcess>(m_database, m_dir.file("dictd.log"), m_port);
    ASSERT_EQ(m_service->port(), m_port) << m_service->log();
    m_page->keepAliveTick();
    waitIdle();
    EXPECT_EQ(stateLabel(), qs("连接成功，默认显示44万专业词汇中100条"));
    EXPECT_EQ(m_serverState, qs("连接成功"));
    query("ank", true);
    // Four substring hits for ank show that queries work again after the tick reconnected.
    EXPECT_EQ(rows().size(), 4u);
}

// A fault inside the keep-alive's exchange is reported once and changes neither
// caption; the next tick works again.
TEST_F(DictionaryPageTest, FaultyKeepAliveExchangeShowsTheClockError)
{
    startUp();
    const QString state = stateLabel();
    // setKeepAliveExchange replaces the function the tick runs, so a throwing function produces a
    // fault inside the exchange.
    m_page->setKeepAliveExchange([](const std::string&) -> DictionarySession::KeepAliveOutcome {
        throw std::runtime_error("exchange broke");
    });
    // m_serverState is cleared so the test can tell that the fault emitted no state change.
    m_serverState.clear();
    m_page->keepAliveTick();
    waitIdle();
    EXPECT_THAT(messageTexts(), ElementsAre("错误:时钟错误"));
    EXPECT_EQ(stateLabel(), state);
    EXPECT_TRUE(m_serverState.isEmpty());

    // A function returning Failed shows that the tick after a fault runs normally: the captions
    // change and no further message appears.
    m_page->setKeepAliveExchange(
        [](const std::string&) { return DictionarySession::KeepAliveOutcome::Failed; });
    m_page->keepAliveTick();
    waitIdle();
    EXPECT_EQ(stateLabel(), qs("词库连接失败"));
    EXPECT_EQ(m_serverState, qs("连接失败"));
    EXPECT_EQ(m_dialogs.messages().size(), 1u);
}

TEST_F(DictionaryPageTest, CloseStopsTheTimerAndTheConnection)
{
    startUp();
    // session().client() exposes the connection so the test can read its state directly.
    ASSERT_TRUE(m_page->session().client().IsConnected());
    m_page->CloseDictionary();
    EXPECT_FALSE(m_page->keepAliveTimer()->isActive());
    // Closing stops the timer and also sets its interval to 0.
    EXPECT_EQ(m_page->keepAliveTimer()->interval(), 0);
    EXPECT_FALSE(m_page->session().client().IsConnected());
    // Nothing reconnects after the close.
    m_page->ConnectDictionary();
    m_page->keepAliveTick();
    waitIdle();
    EXPECT_FALSE(m_page->session().client().IsConnected());
}

// A service that accepts and never answers holds the worker, not the window: the
// calls return at once, the page keeps handling events, and the close ends the
// exchange in flight.
TEST_F(DictionaryPageTest, HangingServiceNeverHoldsTheWindow)
{
    test::RawTcpPeer peer;
    // The page is rebuilt against the peer's port, replacing the page SetUp made.
    m_port = peer.port();
    makePage();
    m_page->ConnectDictionary();
    m_page->LoadDefaultTerms();
    ASSERT_TRUE(peer.accept());
    // The peer receives the slice query but never replies, so the page stays busy, while the
    // connected state is already reported because the connection itself succeeded.
    EXPECT_FALSE(peer.receiveSome().empty()) << "the query did not arrive";
    QApplication::processEvents();
    EXPECT_EQ(m_serverState, qs("连接成功"));
    EXPECT_FALSE(m_page->isIdle());

    m_page->CloseDictionary();
    // The close ends the exchange in flight: the page becomes idle, the peer sees the client close
    // the socket, and no rows were ever shown.
    waitIdle();
    EXPECT_TRUE(peer.waitForClientClose());
    EXPECT_TRUE(rows().empty());
}

// A service that takes no connections (an unreachable host) holds the connect for
// its whole time-out; closing the window meanwhile neither waits for it on the UI
// thread nor when the page goes.
TEST_F(DictionaryPageTest, ClosingWhileTheConnectWaitsEndsAtOnce)
{
    test::FullBacklog stalled;
    ASSERT_NE(stalled.port(), 0);
    m_port = stalled.port();
    // A 60s connect time-out is far beyond the 20s limits below, so finishing under them shows the
    // close did not wait for the connect.
    makePage(60s);
    m_page->ConnectDictionary();
    m_page->LoadDefaultTerms();
    // After 300ms of event processing the page must still be busy with the connect.
    QTest::qWait(300);
    EXPECT_FALSE(m_page->isIdle()) << "the connect did not wait";

    QElapsedTimer timer;
    timer.start();
    m_page->CloseDictionary();
    EXPECT_LT(timer.elapsed(), 20000) << "the close waited for the connect";
    // Destroying the page is timed too, against the same 20s limit counted from before the close.
    m_page.reset();
    EXPECT_LT(timer.elapsed(), 20000) << "the page waited for the connect when it went";
}

} // namespace
} // namespace lindora
