// "专 业" on the text page inside the real main window, against lindora-dictd started
// as a child process over a small terminology, with the service down, and with a
// service that never answers. With LINDORA_SCREENSHOT_DIR set, the window with the
// check's result is saved there as page2-text-terms.png (scripts/screenshots.sh).
#ifdef LINDORA_DICTD_PROGRAM

#include "DictdProcessSupport.h"
#include "app/MainWindow.h"
#include "testsupport/QStringPrinting.h"
#include "testsupport/RawTcpPeer.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"
#include "translate/TermCheckPanel.h"
#include "translate/TextPage.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTreeWidget>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

namespace lindora {
namespace {

using namespace std::chrono_literals;

const QString kSource = qs("The central bank raised the interest rate to curb inflation.\n\n"
                           "Commercial banks expect the demand for each loan to fall, and monetary policy "
                           "will stay tight. The Central Bank meets again in June, said O'Brien.");
// The translation has no word for "loan" (贷款).
const QString kTranslation =
    qs("中央银行提高了利率以抑制通胀。\n\n"
       "商业银行预计需求将下降，货币政策将保持紧缩。奥布莱恩说，央行将于六月再次开会。");

class TermCheckPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_database = m_dir.file("terms.sqlite");
        ASSERT_EQ(test::WriteTermsDatabase(
                      m_database,
                      "INSERT INTO 词汇表 VALUES(1,'central bank','中央银行','英语','金融','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(2,'Central Bank','央行','英语','金融','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(3,'bank','银行','英语','金融','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(4,'interest rate','利率','英语','金融','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(5,'inflation','通货膨胀/通胀','英语','经济学','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(6,'loan','贷款；借款','英语','金融','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(7,'monetary policy','货币政策','英语','经济学','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(8,'the','那','英语','通用','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(9,'June','六月','英语','通用','中国大陆');"
                      "INSERT INTO 词汇表 VALUES(10,'O''Brien','奥布莱恩','英语','人名','中国大陆');"),
                  "");
        m_service = std::make_unique<test::DictdProcess>(m_database, m_dir.file("dictd.log"));
        ASSERT_GT(m_service->port(), 0) << m_service->log();
        m_settings.setServerAddress("127.0.0.1");
    }

    void makeWindow(int dictionaryPort, bool startUp = true)
    {
        MainWindow::Options options;
        options.dictionary.port = dictionaryPort;
        options.dictionary.connectTimeout = 2s;
        options.translationPort = 0;
        m_window = std::make_unique<MainWindow>(m_settings, m_dialogs, m_handles, options);
        if (startUp) {
            m_window->startUp();
        }
        m_window->show();
        m_window->SelectPage(2);
        page()->sourceBox()->setPlainText(kSource);
        page()->outputBox()->setPlainText(kTranslation);
    }

    TextPage* page() const { return m_window->textPage(); }
    QPushButton* checkButton() const { return m_window->findChild<QPushButton*>(qs("按钮4")); }
    TermCheckPanel* panel() const { return page()->termCheckPanel(); }
    QTreeWidget* list() const { return m_window->findChild<QTreeWidget*>(qs("超级列表框术语")); }

    bool check()
    {
        QTest::mouseClick(checkButton(), Qt::LeftButton);
        return QTest::qWaitFor([this] { return !page()->isTermCheckRunning(); }, 20000);
    }

    test::TempDir m_dir;
    std::string m_database;
    std::unique_ptr<test::DictdProcess> m_service;
    TranslationSettings m_settings;
    test::ScriptedDialogs m_dialogs;
    DocumentReaderHandles m_handles;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(TermCheckPageTest, ListsTheMissingTermFirstAndMarksARowWithoutChangingTheOutput)
{
    makeWindow(m_service->port());
    ASSERT_TRUE(check());
    EXPECT_TRUE(m_dialogs.messages().empty());
    ASSERT_TRUE(panel()->isVisible());
    // "June" (六月) is an everyday word with its everyday meaning: no term
    EXPECT_EQ(panel()->summary()->text(), qs("术语 6 条，译文缺 1 条"));
    EXPECT_EQ(m_window->findChild<QLabel*>(qs("标签术语")), panel()->summary());

    ASSERT_EQ(list()->topLevelItemCount(), 6);
    const QTreeWidgetItem* loan = list()->topLevelItem(0);
    EXPECT_EQ(loan->text(0), qs("loan"));
    EXPECT_EQ(loan->text(1), qs("贷款 / 借款"));
    EXPECT_EQ(loan->text(2), qs("金融"));
    EXPECT_EQ(loan->text(3), qs("1"));
    EXPECT_EQ(loan->text(4), qs("缺"));
    EXPECT_EQ(loan->foreground(0).color().red(), 210);
    // then the found ones, in order of first use; "Central Bank" is one term whatever
    // its case, "banks" is not "bank", and a quote stays inside its word
    QStringList found;
    for (int i = 1; i < list()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list()->topLevelItem(i);
        found << item->text(0) + QLatin1Char(':') + item->text(3);
        EXPECT_EQ(item->text(4), qs("有"));
        EXPECT_NE(item->foreground(0).color().red(), 210);
    }
    EXPECT_EQ(found, (QStringList{qs("central bank:2"), qs("interest rate:1"), qs("inflation:1"),
                                  qs("monetary policy:1"), qs("O'Brien:1")}));
    EXPECT_EQ(list()->topLevelItem(1)->text(1), qs("中央银行 / 央行"));

    // Choosing "central bank" marks it twice in the source and both meanings in the
    // output; the texts, and the carets where the user left them, stay as they were.
    QTextCursor caret = page()->sourceBox()->textCursor();
    caret.setPosition(3);
    page()->sourceBox()->setTextCursor(caret);
    list()->setCurrentItem(list()->topLevelItem(1));
    EXPECT_EQ(page()->sourceBox()->textCursor().position(), 3);
    EXPECT_FALSE(page()->sourceBox()->textCursor().hasSelection());
    const auto sourceMarks = page()->sourceBox()->extraSelections();
    ASSERT_EQ(sourceMarks.size(), 2);
    EXPECT_EQ(sourceMarks[0].cursor.selectedText(), qs("central bank"));
    EXPECT_EQ(sourceMarks[1].cursor.selectedText(), qs("Central Bank"));
    const auto outputMarks = page()->outputBox()->extraSelections();
    ASSERT_EQ(outputMarks.size(), 2);
    EXPECT_EQ(outputMarks[0].cursor.selectedText(), qs("中央银行"));
    EXPECT_EQ(outputMarks[1].cursor.selectedText(), qs("央行"));
    EXPECT_EQ(page()->outputBox()->toPlainText(), kTranslation);
    EXPECT_EQ(page()->sourceBox()->toPlainText(), kSource);
    EXPECT_FALSE(page()->outputBox()->document()->isModified());

    // A click on the current row marks it again.
    page()->sourceBox()->setExtraSelections({});
    const QRect term = list()->visualItemRect(list()->topLevelItem(1));
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, QPoint(term.left() + 20, term.center().y()));
    EXPECT_EQ(page()->sourceBox()->extraSelections().size(), 2);

    // The missing term: marked in the source, nothing to mark in the output.
    list()->setCurrentItem(list()->topLevelItem(0));
    ASSERT_EQ(page()->sourceBox()->extraSelections().size(), 1);
    EXPECT_EQ(page()->sourceBox()->extraSelections()[0].cursor.selectedText(), qs("loan"));
    EXPECT_TRUE(page()->outputBox()->extraSelections().isEmpty());

    if (const char* shots = std::getenv("LINDORA_SCREENSHOT_DIR")) {
        list()->setCurrentItem(list()->topLevelItem(1));
        page()->sourceBox()->moveCursor(QTextCursor::Start);
        QApplication::processEvents();
        EXPECT_TRUE(
            m_window->grab().save(QString::fromUtf8(shots) + QStringLiteral("/page2-text-terms.png")));
    }

    // Closing the panel takes the marks away; the output is still the translation.
    QTest::mouseClick(m_window->findChild<QPushButton*>(qs("按钮术语关闭")), Qt::LeftButton);
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(page()->sourceBox()->extraSelections().isEmpty());
    EXPECT_EQ(page()->outputBox()->toPlainText(), kTranslation);

    // A translation that gains the word counts it at the next check.
    page()->outputBox()->appendPlainText(qs("贷款"));
    ASSERT_TRUE(check());
    EXPECT_EQ(panel()->summary()->text(), qs("术语 6 条，译文缺 0 条"));

    // The result belongs to the texts it was made from: an edit of either box, or
    // emptying the output, takes it away with its marks.
    list()->setCurrentItem(list()->topLevelItem(0));
    ASSERT_FALSE(page()->sourceBox()->extraSelections().isEmpty());
    page()->sourceBox()->insertPlainText(qs("x"));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(page()->sourceBox()->extraSelections().isEmpty());
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    ASSERT_TRUE(check());
    EXPECT_TRUE(panel()->isVisible());
    QTest::mouseClick(m_window->findChild<QPushButton*>(qs("按钮6")), Qt::LeftButton); // 清 空
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_TRUE(panel()->summary()->text().isEmpty());
}

// A long text: choosing a term far below brings it into view, and the caret stays at
// the top, where a later "导 入" or paste goes.
TEST_F(TermCheckPageTest, MarkingATermScrollsToItAndLeavesTheCaret)
{
    makeWindow(m_service->port());
    QString source;
    for (int i = 0; i < 200; ++i) {
        source += qs("Nothing to see on line %1.\n").arg(i);
    }
    source += qs("The loan is due.");
    page()->sourceBox()->setPlainText(source);
    page()->sourceBox()->moveCursor(QTextCursor::Start);
    ASSERT_TRUE(check());
    ASSERT_GE(list()->topLevelItemCount(), 1);
    list()->setCurrentItem(list()->topLevelItem(0));
    ASSERT_EQ(page()->sourceBox()->extraSelections().size(), 1);
    EXPECT_EQ(page()->sourceBox()->textCursor().position(), 0);
    const QRect mark = page()->sourceBox()->cursorRect(page()->sourceBox()->extraSelections()[0].cursor);
    EXPECT_TRUE(page()->sourceBox()->viewport()->rect().contains(mark.center()));
}

// A service that takes one connection at a time closes the check's second one at
// once: the check does with the first.
TEST_F(TermCheckPageTest, ACheckDoesWithOneConnectionWhereTheServiceAllowsNoMore)
{
    test::DictdProcess strict(m_database, m_dir.file("strict.log"), 0, {"--max-connections", "1"});
    ASSERT_GT(strict.port(), 0) << strict.log();
    makeWindow(strict.port(), false);
    ASSERT_TRUE(check());
    EXPECT_TRUE(m_dialogs.messages().empty());
    EXPECT_EQ(panel()->summary()->text(), qs("术语 6 条，译文缺 1 条"));
    EXPECT_TRUE(strict.waitForLog("refused: too many connections")) << strict.log();
}

TEST_F(TermCheckPageTest, WithTheServiceDownItSaysSoAndNothingElseHappens)
{
    const int port = m_service->port();
    ASSERT_EQ(m_service->stop(SIGTERM), 0);
    makeWindow(port);
    m_dialogs.clear();
    ASSERT_TRUE(check());
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text, "词库连接失败");
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(page()->outputBox()->toPlainText(), kTranslation);
    EXPECT_TRUE(checkButton()->isEnabled());

    // An empty source is refused before anything is asked.
    page()->sourceBox()->clear();
    m_dialogs.clear();
    QTest::mouseClick(checkButton(), Qt::LeftButton);
    ASSERT_EQ(m_dialogs.messages().size(), 1u);
    EXPECT_EQ(m_dialogs.messages()[0].text, "没有输入内容");
    EXPECT_FALSE(page()->isTermCheckRunning());
}

// A service that takes the connection and never answers: the window stays live while
// the check waits, and closing it ends the wait at once.
TEST_F(TermCheckPageTest, ASilentServiceNeitherFreezesTheWindowNorHoldsItsEnd)
{
    test::RawTcpPeer silent;
    makeWindow(silent.port(), false);
    QTest::mouseClick(checkButton(), Qt::LeftButton);
    ASSERT_TRUE(silent.accept());
    EXPECT_FALSE(silent.receiveSome().empty()) << "the check's first statement";
    EXPECT_TRUE(page()->isTermCheckRunning());
    EXPECT_FALSE(checkButton()->isEnabled());

    // the window still answers its user
    page()->sourceBox()->moveCursor(QTextCursor::End);
    QTest::keyClicks(page()->sourceBox(), QStringLiteral(" more"));
    EXPECT_TRUE(page()->sourceBox()->toPlainText().endsWith(QStringLiteral(" more")));

    QElapsedTimer timer;
    timer.start();
    m_window.reset();
    EXPECT_LT(timer.elapsed(), 5000) << "the window waited for the service";
    EXPECT_TRUE(m_dialogs.messages().empty());
}

} // namespace
} // namespace lindora

#endif
