// Import and export through the dictionary page's context menu, against the real
// lindora-dictd started on a free port over a small 词汇表 written by the test.
#include "DictdProcessSupport.h"
#include "dictionary/DictionaryPage.h"
#include "dictionary/TermExportDialog.h"
#include "dictionary/TermFileReader.h"
#include "dictionary/TermImportDialog.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace lindora {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A glossary as a colleague sends it: a header, one row the table has (in another
// letter case), a repeat, one line that cannot be read.
constexpr const char* kGlossary = "term,translation,comment\r\n"
                                  "Bank,银行,already there\r\n"
                                  "ledger,总账,\r\n"
                                  "\"balance sheet\",\"资产负债表\",\"quoted, with a comma\"\r\n"
                                  "audit,审计\r\n"
                                  "ledger,总账,again\r\n"
                                  "lonely\r\n"
                                  "accrual,\"应计\r\n项目\"\r\n";

// Each test gets its own temporary folder holding a terms database and the service log, a service
// process started over that database, and a shown page connected to it. The helpers below drive
// the page's context menu, wait on Qt's event loop, and read results back from the database file
// and the page's list.
class TermTransferPageTest : public ::testing::Test {
protected:
    // The order matters: the database is written before the service starts over it, and the page
    // can only be built after the service has reported the port it listens on.
    void SetUp() override
    {
        m_database = m_dir.file("terms.sqlite");
        // the start-up slice begins at 435469; imported rows get the numbers after it
        std::string rows;
        // This writes ten rows, numbered 435469 to 435478, with filler columns. The 'bank' row
        // added next takes 435479, the highest seeded number, so any row numbered above it can
        // only come from an import.
        for (int n = 435469; n < 435479; ++n) {
            rows += "INSERT INTO 词汇表 VALUES(" + std::to_string(n) + ",'term" + std::to_string(n) +
                    "','义','英语','通用','中国大陆');";
        }
        rows += "INSERT INTO 词汇表 VALUES(435479,'bank','银行','英语','金融','中国大陆');";
        // The helper is expected to return an empty string. Any other text fails SetUp and is
        // printed as the failure.
        ASSERT_EQ(test::WriteTermsDatabase(m_database, rows), "");
        m_service = std::make_unique<test::DictdProcess>(m_database, m_dir.file("dictd.log"));
        // A port of zero or less means the service never came up. The service's log is printed
        // with the failure.
        ASSERT_GT(m_service->port(), 0) << m_service->log();
        m_settings.setServerAddress("127.0.0.1");
        DictionaryOptions options;
        options.port = m_service->port();
        m_page = std::make_unique<DictionaryPage>(m_settings, m_dialogs, options);
        m_page->resize(1100, 660);
        m_page->show();
        m_page->ConnectDictionary();
        m_page->LoadDefaultTerms();
        // Every test then starts from an idle page that already shows the start-up slice: the
        // eleven seeded rows.
        waitFor([this] { return m_page->isIdle(); });
    }

    // The page goes first, while the service it is connected to still runs. The service process
    // goes after it.
    void TearDown() override
    {
        m_page.reset();
        m_service.reset();
    }

    // Pumps Qt events in slices of up to 10 ms until the predicate holds or limitMs runs out (20 s
    // by default). It then checks the predicate once more, so a timeout fails with "timed out". A
    // last processEvents delivers whatever the final step queued. An ASSERT here only returns from
    // this helper, not from the calling test.
    static void waitFor(const std::function<bool()>& done, int limitMs = 20000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < limitMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_TRUE(done()) << "timed out";
        QApplication::processEvents();
    }

    // Looks up the action by object name among the term menu's children. A missing name fails the
    // test with that name printed. Triggering runs the action just as a user's click would.
    void trigger(const char* action)
    {
        QAction* found = m_page->termMenu()->findChild<QAction*>(qs(action));
        ASSERT_NE(found, nullptr) << action;
        found->trigger();
    }

    // Chooses the file in the menu's file box and waits for the preview.
    TermImportDialog* openImport(const std::string& path)
    {
        // The answer is queued before the menu item fires, so the file box that the action opens
        // finds it waiting.
        m_dialogs.answerOpenFile(path);
        trigger("菜单项_导入术语");
        auto* dialog = m_page->findChild<TermImportDialog*>(qs("对话框_导入术语"));
        // A missing dialog is only an EXPECT here, and null is returned. Each caller follows with
        // ASSERT_NE before using the dialog.
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            // The preview is built in the background. Waiting for isBusy to clear makes the
            // preview label final before the caller reads it.
            waitFor([dialog] { return !dialog->isBusy(); });
        }
        return dialog;
    }

    QString preview(TermImportDialog* dialog) const
    {
        return dialog->findChild<QLabel*>(qs("标签_导入预览"))->text();
    }

    // Opens the database read-only, waiting up to 5 s if the service holds a lock. It returns
    // imported rows in number order as "word|meaning|language", for example "audit|审计|英语".
    std::vector<std::string> table() const
    {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        sqlite3_open_v2(m_database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        // The filter 编号>435479 leaves out all eleven seeded rows, so an empty result means nothing
        // was imported.
        sqlite3_prepare_v2(db, "SELECT 单词,词义,语种 FROM 词汇表 WHERE 编号>435479 ORDER BY 编号", -1,
                           &statement, nullptr);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) +
                           "|" + reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)) + "|" +
                           reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

    QStringList listedWords() const
    {
        QStringList words;
        // Collects the first column of each top-level row, which holds the word.
        const auto* list = m_page->findChild<QTreeWidget*>(qs("超级列表框1"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            words << list->topLevelItem(i)->text(0);
        }
        return words;
    }

    // Members are destroyed in reverse order, so the temporary folder, with the database and log
    // in it, outlives the service and the page.
    test::TempDir m_dir;
    std::string m_database;
    std::unique_ptr<test::DictdProcess> m_service;
    TranslationSettings m_settings;
    test::ScriptedDialogs m_dialogs;
    std::unique_ptr<DictionaryPage> m_page;
};

// The menu must hold exactly these two actions, in this order. The list uses a custom context-menu
// policy, which lets the page open this menu itself.
TEST_F(TermTransferPageTest, TheListsContextMenuOffersImportAndExport)
{
    QStringList texts;
    for (const QAction* action : m_page->termMenu()->actions()) {
        texts << action->text();
    }
    EXPECT_EQ(texts, (QStringList{qs("导入术语…"), qs("导出术语…")}));
    EXPECT_EQ(m_page->findChild<QTreeWidget*>(qs("超级列表框1"))->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(TermTransferPageTest, ImportShowsThePreviewWritesTheNewRowsAndASecondImportAddsNothing)
{
    const std::string file = m_dir.write("glossary.csv", kGlossary);
    TermImportDialog* dialog = openImport(file);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(qs("标签_导入文件"))->text(),
              qs("文件：glossary.csv（CSV，UTF-8）"));
    const QString counts = preview(dialog);
    EXPECT_THAT(counts.toStdString(), HasSubstr("新词条 4 条"));
    EXPECT_THAT(counts.toStdString(), HasSubstr("已在词库中 1 条"));
    EXPECT_THAT(counts.toStdString(), HasSubstr("文件中重复 1 条"));
    EXPECT_THAT(counts.toStdString(), HasSubstr("无法读取 1 处"));
    EXPECT_THAT(counts.toStdString(), HasSubstr("第 7 行：缺少词义"));
    // the file names no language: the user picks it, English first
    auto* language = dialog->findChild<QComboBox*>(qs("组合框_导入语种"));
    EXPECT_TRUE(language->isVisible());
    EXPECT_EQ(language->currentText(), qs("英语"));

    // The QPointer turns null once the dialog is deleted, so the wait below ends only after the
    // import has finished and closed the dialog.
    QPointer<TermImportDialog> open(dialog);
    dialog->findChild<QPushButton*>(qs("按钮_开始导入"))->click();
    waitFor([&] { return open.isNull(); });
    ASSERT_FALSE(m_dialogs.messages().empty());
    EXPECT_EQ(m_dialogs.messages().back().text, "导入完成：已导入 4 条。");
    EXPECT_EQ(table(), (std::vector<std::string>{"ledger|总账|英语", "balance sheet|资产负债表|英语",
                                                 "audit|审计|英语", "accrual|应计\n项目|英语"}));
    // the list shows the start-up slice again, where the new rows now are
    waitFor([this] { return m_page->isIdle() && listedWords().contains(qs("accrual")); });
    // 15 is the 11 seeded rows plus the 4 imported ones, now all inside the start-up slice.
    EXPECT_EQ(listedWords().size(), 15);

    // The same file a second time: the four imported rows plus "bank" are all found already (5),
    // so nothing is new and the start button stays disabled.
    dialog = openImport(file);
    ASSERT_NE(dialog, nullptr);
    EXPECT_THAT(preview(dialog).toStdString(), HasSubstr("新词条 0 条"));
    EXPECT_THAT(preview(dialog).toStdString(), HasSubstr("已在词库中 5 条"));
    EXPECT_FALSE(dialog->findChild<QPushButton*>(qs("按钮_开始导入"))->isEnabled());
    dialog->findChild<QPushButton*>(qs("按钮_关闭导入"))->click();
    QApplication::processEvents();
    // Closing without importing leaves the table at the four rows from the first import.
    EXPECT_EQ(table().size(), 4u);
}

// In English, "bank" matches the seeded row, so only "Baum" is new. Switching the combo to German
// starts a new comparison, and isBusy must be waited out again before reading the preview.
TEST_F(TermTransferPageTest, ChoosingAnotherLanguageComparesAgain)
{
    TermImportDialog* dialog = openImport(m_dir.write("two.tsv", "bank\t银行\nBaum\t树\n"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_THAT(preview(dialog).toStdString(), HasSubstr("新词条 1 条"));
    dialog->findChild<QComboBox*>(qs("组合框_导入语种"))->setCurrentText(qs("德语"));
    waitFor([dialog] { return !dialog->isBusy(); });
    // the table's "bank" is English: in German both rows are new
    EXPECT_THAT(preview(dialog).toStdString(), HasSubstr("新词条 2 条"));
    QPointer<TermImportDialog> open(dialog);
    dialog->findChild<QPushButton*>(qs("按钮_开始导入"))->click();
    waitFor([&] { return open.isNull(); });
    EXPECT_EQ(table(), (std::vector<std::string>{"bank|银行|德语", "Baum|树|德语"}));
}

// First a path that does not exist, which puts a read error in the preview. Then the service is
// killed and a readable file gives the connection-failure preview. Both leave the start button
// disabled.
TEST_F(TermTransferPageTest, AFileThatCannotBeReadAndAServiceThatIsGoneAreTold)
{
    TermImportDialog* dialog = openImport(m_dir.file("missing.tbx"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_THAT(preview(dialog).toStdString(), HasSubstr("无法读取文件：文件或文件夹不存在"));
    EXPECT_FALSE(dialog->findChild<QPushButton*>(qs("按钮_开始导入"))->isEnabled());
    dialog->close();
    QApplication::processEvents();

    // The service is ended with SIGKILL, so it gets no chance to close its connection cleanly.
    m_service->kill9();
    dialog = openImport(m_dir.write("one.csv", "x,甲\n"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(preview(dialog), qs("词库连接失败"));
    EXPECT_FALSE(dialog->findChild<QPushButton*>(qs("按钮_开始导入"))->isEnabled());
}

// exportAs picks the scope (shown rows or the whole table) and a format index, queues the save
// path, clicks start, and waits until the dialog is deleted.
TEST_F(TermTransferPageTest, ExportWritesTheShownRowsOrTheWholeTable)
{
    const auto exportAs = [this](bool shown, int format, const std::string& path) {
        trigger("菜单项_导出术语");
        auto* dialog = m_page->findChild<TermExportDialog*>(qs("对话框_导出术语"));
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QRadioButton*>(qs(shown ? "单选框_导出列表" : "单选框_导出全部"))->setChecked(true);
        dialog->findChild<QComboBox*>(qs("组合框_导出格式"))->setCurrentIndex(format);
        m_dialogs.answerSaveFile(path);
        QPointer<TermExportDialog> open(dialog);
        dialog->findChild<QPushButton*>(qs("按钮_开始导出"))->click();
        waitFor([&] { return open.isNull(); });
    };

    // the list shows the start-up slice: 11 rows
    const std::string shown = m_dir.file("shown"); // the format's extension is added
    // Format index 1 writes CSV, and ".csv" is appended to the extensionless path. The file box
    // was offered "词汇表.csv" as its suggested name. The list shows all 11 rows, so the list export
    // holds 11 rows, from term435469 first to bank last.
    exportAs(true, 1, shown);
    EXPECT_EQ(m_dialogs.messages().back().text, "已导出 11 条到 " + shown + ".csv。");
    EXPECT_EQ(m_dialogs.saveFileNames().back(), "词汇表.csv");
    const TermFileContent back = ReadTermFile(shown + ".csv");
    ASSERT_EQ(back.terms.size(), 11u);
    EXPECT_EQ(back.terms.front().fields, (TermFields{"term435469", "义", "英语", "通用", "中国大陆"}));
    EXPECT_EQ(back.terms.back().fields, (TermFields{"bank", "银行", "英语", "金融", "中国大陆"}));

    const std::string all = m_dir.file("all.tbx");
    // Format index 0 with a path that already ends in ".tbx": the message repeats the path
    // unchanged. The whole table also holds 11 rows.
    exportAs(false, 0, all);
    EXPECT_EQ(m_dialogs.messages().back().text, "已导出 11 条到 " + all + "。");
    EXPECT_EQ(ReadTermFile(all).terms.size(), 11u);

    // cancelling the file box writes nothing and keeps the dialog
    trigger("菜单项_导出术语");
    auto* dialog = m_page->findChild<TermExportDialog*>(qs("对话框_导出术语"));
    ASSERT_NE(dialog, nullptr);
    // No save answer is queued here, so the file box counts as cancelled. The dialog stays open
    // and idle, and no file is written.
    dialog->findChild<QPushButton*>(qs("按钮_开始导出"))->click();
    EXPECT_FALSE(dialog->isBusy());
    EXPECT_TRUE(dialog->isVisible());
}

} // namespace
} // namespace lindora
