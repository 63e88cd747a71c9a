// The program as a user meets it: the main window built the way main() builds it,
// from a configuration file, on the offscreen platform, against the real
// lindora-translated (glossary backend) and lindora-dictd, started as child
// processes on free ports over one small terminology database written here.
#include "DictdProcessSupport.h"
#include "ServiceProcessSupport.h"
#include "app/HomePage.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "core/Config.h"
#include "core/TranslationSettings.h"
#include "dictionary/DictionaryPage.h"
#include "documents/DocumentReaderHandles.h"
#include "testsupport/QStringPrinting.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"
#include "translate/TextJob.h"
#include "translate/TextPage.h"
#include "translate/TranslationServerClient.h"
#include "ui/LineBreaks.h"
#include "ui/PictureButton.h"
#include "ui/Widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lindora {
namespace {

using test::DictdProcess;
using test::ServiceProcess;

// Waits are generous: they bound a hang, they do not measure speed.
constexpr int kWaitMs = 30000;
constexpr int kSliceFirst = 435469;
constexpr int kSliceLast = 435567;

// The output's closing line as the box shows it (line breaks without returns).
QString completionLine()
{
    return ToBoxText(TextJob::kCompletionLine);
}

// The start-up slice (编号 435469 to 435567) and a few real terms: one with two
// meanings (the mainland general one is the glossary's choice), a multi-word term
// that also starts with a term of its own.
void writeTerms(const std::string& path)
{
    std::string rows;
    for (int n = kSliceFirst; n <= kSliceLast; ++n) {
        rows += "INSERT INTO 词汇表 VALUES(" + std::to_string(n) + ",'slice" + std::to_string(n) + "','切片" +
                std::to_string(n) + "','英语','通用','中国大陆');";
    }
    rows += "INSERT INTO 词汇表 VALUES(500001,'bank','河岸','英语','地理','台湾');"
            "INSERT INTO 词汇表 VALUES(500002,'bank','银行','英语','通用','中国大陆');"
            "INSERT INTO 词汇表 VALUES(500003,'server','服务器','英语','计算机','中国大陆');"
            "INSERT INTO 词汇表 VALUES(500004,'database','数据库','英语','计算机','中国大陆');"
            "INSERT INTO 词汇表 VALUES(500005,'network','网络','英语','通用','中国大陆');"
            "INSERT INTO 词汇表 VALUES(500006,'machine','机器','英语','通用','中国大陆');"
            "INSERT INTO 词汇表 VALUES(500007,'machine translation','机器翻译','英语','语言','中国大陆');";
    ASSERT_EQ(test::WriteTermsDatabase(path, rows), "");
}

// A port on 127.0.0.1 that nobody listens on: bound, read and released.
int unusedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

class EndToEndUiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_database = m_dir.file("terms.sqlite");
        writeTerms(m_database);
    }

    void TearDown() override
    {
        // The window first: it closes its dictionary connection while the service still runs.
        m_window.reset();
        m_translated.reset();
        m_dictd.reset();
    }

    // Both services over the same file, as the run script starts them.
    void startServices()
    {
        m_dictd = std::make_unique<DictdProcess>(m_database, m_dir.file("dictd.log"));
        ASSERT_GT(m_dictd->port(), 0) << m_dictd->log();
        startTranslationServer(0);
    }

    void startTranslationServer(int port)
    {
        m_translated = std::make_unique<ServiceProcess>(
            LINDORA_TRANSLATED_PROGRAM,
            std::vector<std::string>{"--address", "127.0.0.1", "--port", std::to_string(port), "--database",
                                     m_database});
        m_translationPort = m_translated->waitUntilListening();
        ASSERT_GT(m_translationPort, 0) << "lindora-translated did not start";
    }

    // The program as main() makes it: settings with the configured address, the
    // dictionary and translation ports from lindora.ini, start-up, then shown.
    void startProgram(int translationPort, int dictionaryPort)
    {
        const std::string ini =
            m_dir.write("lindora.ini", "[server]\naddress = 127.0.0.1\n[translation]\nport = " +
                                           std::to_string(translationPort) +
                                           "\n[dictionary]\nport = " + std::to_string(dictionaryPort) +
                                           "\nconnect_timeout_seconds = 5\n");
        const MainWindow::Options options = ConfigureProgram(ini);
        m_window = std::make_unique<MainWindow>(m_settings, m_dialogs, m_handles, options);
        m_window->startUp();
        m_window->show();
    }

    template <typename T = QPushButton> T* child(const char* name) const
    {
        T* found = m_window->findChild<T*>(qs(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void click(const char* name) { QTest::mouseClick(child(name), Qt::LeftButton); }
    void openPage(int n)
    {
        QTest::mouseClick(m_window->pageButton(n), Qt::LeftButton);
        ASSERT_EQ(m_window->currentPage(), n);
    }
    QPlainTextEdit* source() const { return child<QPlainTextEdit>("edittext1"); }
    QPlainTextEdit* output() const { return child<QPlainTextEdit>("edittext2"); }
    QTreeWidget* termList() const { return child<QTreeWidget>("超级列表框1"); }

    // Presses "翻 译" and waits for the run's completion line and its end.
    bool translateAndWait()
    {
        const int before = output()->toPlainText().count(completionLine());
        click("按钮14");
        return QTest::qWaitFor(
            [&] {
                return output()->toPlainText().count(completionLine()) == before + 1 &&
                       !m_window->textPage()->isJobRunning() && child("按钮14")->isEnabled();
            },
            kWaitMs);
    }

    // The start-up connection and the first listing have shown their outcome.
    bool waitForDictionaryStartUp()
    {
        return QTest::qWaitFor(
            [&] {
                return m_window->homePage()->serverState() != qs("连接中") &&
                       m_window->dictionaryPage()->isIdle();
            },
            kWaitMs);
    }

    bool waitForDictionaryIdle()
    {
        return QTest::qWaitFor([&] { return m_window->dictionaryPage()->isIdle(); }, kWaitMs);
    }

    std::vector<QStringList> listedRows() const
    {
        std::vector<QStringList> rows;
        for (int i = 0; i < termList()->topLevelItemCount(); ++i) {
            QStringList texts;
            for (int c = 0; c < 5; ++c) {
                texts << termList()->topLevelItem(i)->text(c);
            }
            rows.push_back(texts);
        }
        return rows;
    }

    test::TempDir m_dir;
    std::string m_database;
    std::unique_ptr<DictdProcess> m_dictd;
    std::unique_ptr<ServiceProcess> m_translated;
    int m_translationPort = 0;

    TranslationSettings m_settings;
    test::ScriptedDialogs m_dialogs;
    DocumentReaderHandles m_handles;
    std::unique_ptr<MainWindow> m_window;
};

TEST_F(EndToEndUiTest, NewUserTypesEnglishAndGetsTheKnownTermsInChinese)
{
    ASSERT_NO_FATAL_FAILURE(startServices());
    ASSERT_NO_FATAL_FAILURE(startProgram(m_translationPort, m_dictd->port()));
    EXPECT_EQ(m_window->currentPage(), 1);

    // The text page, typed into by keyboard in the default language (English).
    ASSERT_NO_FATAL_FAILURE(openPage(2));
    source()->setFocus();
    QTest::keyClicks(source(), QStringLiteral("The server keeps the database of the bank."));
    QTest::keyClick(source(), Qt::Key_Return);
    QTest::keyClicks(source(), QStringLiteral("Machine translation needs a network"));
    ASSERT_EQ(
        source()->toPlainText(),
        QStringLiteral("The server keeps the database of the bank.\nMachine translation needs a network"));

    ASSERT_TRUE(translateAndWait()) << output()->toPlainText().toStdString();

    // Each paragraph opens with four blanks; the longest known term wins and the
    // mainland general meaning is chosen; the unfinished sentence gets its full stop.
    EXPECT_EQ(output()->toPlainText(), qs("    The 服务器 keeps the 数据库 of the 银行.\n"
                                          "    机器翻译 needs a 网络.\n"
                                          "    ") +
                                           completionLine());
    EXPECT_EQ(child<QProgressBar>("进度条3")->value(), 100);
    EXPECT_TRUE(child("按钮14")->isEnabled());
    EXPECT_TRUE(m_dialogs.messages().empty());
    // One request per paragraph reached the real server.
    EXPECT_TRUE(m_translated->waitForLogLines("POST /langtext 200", 2));
}

TEST_F(EndToEndUiTest, HomeAndDictionaryPagesShowTheServiceAndQueriesFindSeededTerms)
{
    ASSERT_NO_FATAL_FAILURE(startServices());
    ASSERT_NO_FATAL_FAILURE(startProgram(m_translationPort, m_dictd->port()));
    ASSERT_TRUE(waitForDictionaryStartUp());

    EXPECT_EQ(m_window->homePage()->serverState(), qs("连接成功"));
    ASSERT_NO_FATAL_FAILURE(openPage(4));
    EXPECT_EQ(child<QLabel>("标签11")->text(), qs("连接成功，默认显示44万专业词汇中100条"));
    const auto slice = listedRows();
    ASSERT_EQ(slice.size(), static_cast<std::size_t>(kSliceLast - kSliceFirst + 1));
    EXPECT_EQ(slice.front(),
              (QStringList{qs("slice435469"), qs("切片435469"), qs("英语"), qs("通用"), qs("中国大陆")}));
    EXPECT_EQ(slice.back().at(0), qs("slice435567"));

    const struct {
        const char* word;
        std::vector<QStringList> rows;
    } cases[] = {
        {"bank",
         {{qs("bank"), qs("河岸"), qs("英语"), qs("地理"), qs("台湾")},
          {qs("bank"), qs("银行"), qs("英语"), qs("通用"), qs("中国大陆")}}},
        {"machine translation",
         {{qs("machine translation"), qs("机器翻译"), qs("英语"), qs("语言"), qs("中国大陆")}}},
        {"translation", {}},
    };
    for (const auto& c : cases) {
        auto* box = child<QLineEdit>("edittext_query");
        box->clear();
        QTest::keyClicks(box, qs(c.word));
        click("按钮_查询");
        ASSERT_TRUE(waitForDictionaryIdle()) << c.word;
        EXPECT_EQ(listedRows(), c.rows) << c.word;
    }
    EXPECT_TRUE(m_dialogs.messages().empty());
}

TEST_F(EndToEndUiTest, ServicesDownAtStartAreReportedAndTranslationWritesTheReminder)
{
    const int translationPort = unusedPort();
    const int dictionaryPort = unusedPort();
    ASSERT_GT(translationPort, 0);
    ASSERT_GT(dictionaryPort, 0);
    ASSERT_NO_FATAL_FAILURE(startProgram(translationPort, dictionaryPort));
    ASSERT_TRUE(waitForDictionaryStartUp());

    EXPECT_EQ(m_window->homePage()->serverState(), qs("连接失败"));
    ASSERT_NO_FATAL_FAILURE(openPage(4));
    EXPECT_EQ(child<QLabel>("标签11")->text(), qs("词库连接失败"));
    EXPECT_EQ(termList()->topLevelItemCount(), 0);

    // No server: the paragraph's place holds the reminder, and the run ends normally.
    ASSERT_NO_FATAL_FAILURE(openPage(2));
    QTest::keyClicks(source(), QStringLiteral("The server is down"));
    ASSERT_TRUE(translateAndWait()) << output()->toPlainText().toStdString();
    const QString reminderBlock = QStringLiteral("    ") + qs(TranslationServerClient::kReminderText) +
                                  QStringLiteral("\n    ") + completionLine();
    EXPECT_EQ(output()->toPlainText(), reminderBlock);
    EXPECT_EQ(child<QProgressBar>("进度条3")->value(), 100);
    EXPECT_TRUE(child("按钮14")->isEnabled());

    // The server comes up on the configured port: the same window translates.
    ASSERT_NO_FATAL_FAILURE(startTranslationServer(translationPort));
    ASSERT_TRUE(translateAndWait()) << output()->toPlainText().toStdString();
    EXPECT_EQ(output()->toPlainText(),
              reminderBlock + qs("    The 服务器 is down.\n    ") + completionLine());

    // The dictionary service comes up too: the next keep-alive tick of 时钟1 finds
    // it, and both pages say so.
    m_dictd = std::make_unique<DictdProcess>(m_database, m_dir.file("dictd.log"), dictionaryPort);
    ASSERT_EQ(m_dictd->port(), dictionaryPort) << m_dictd->log();
    m_window->dictionaryPage()->keepAliveTick();
    ASSERT_TRUE(waitForDictionaryIdle());
    EXPECT_EQ(m_window->homePage()->serverState(), qs("连接成功"));
    EXPECT_EQ(child<QLabel>("标签11")->text(), qs("连接成功，默认显示44万专业词汇中100条"));
    EXPECT_TRUE(m_dialogs.messages().empty());
}

} // namespace
} // namespace lindora
