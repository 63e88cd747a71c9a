// The settings page on the offscreen platform: its choices and what they publish,
// the directory buttons, the network test (for real against 127.0.0.1, and through
// an injected echo that fails), the details, the remembered choices, and the clock
// step of the start-up. Nothing here sends traffic beyond 127.0.0.0/8 or sets the
// real clock.
#include "app/SettingsPage.h"

#include "app/MainWindow.h"
#include "testsupport/QStringPrinting.h"
#include "testsupport/RawTcpPeer.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>

namespace lindora {
namespace {

using namespace std::chrono_literals;

const QString kReachable = qs("与服务器网络通畅，可正常使用");
// The box reads back with \n breaks, so the CRLF checklist is compared after the same replacement.
const QString kChecklist =
    qs(std::string(kNetworkChecklist)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));

class ScriptedEcho final : public IcmpEcho {
public:
    explicit ScriptedEcho(bool answer) : m_answer(answer) {}
    bool echo(const std::string& address, std::chrono::milliseconds, std::stop_token) override
    {
        // Takes the mutex because the page may call the echo off the UI thread while the test
        // reads the record.
        std::lock_guard lock(m_mutex);
        m_asked.push_back(address);
        return m_answer;
    }
    // Returns a copy, so the caller keeps nothing that points into the guarded vector.
    std::vector<std::string> asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    bool m_answer;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
};

// Opens folders by recording them; fails with a reason when told to.
class RecordingDesktop final : public Desktop {
public:
    void openFile(const std::string&, Failure) override {}
    // Records every request, then reports the scripted reason through the callback when one is
    // set; an empty failure means the folder opened.
    void openFolder(const std::string& directory, Failure failed) override
    {
        opened.push_back(directory);
        if (!failure.empty()) {
            failed(failure);
        }
    }
    void showInFolder(const std::string&, Failure) override {}
    bool startProgram(const std::string&, const std::vector<std::string>&) override { return false; }

    std::vector<std::string> opened;
    std::string failure;
};

class SettingsPageTest : public ::testing::Test {
protected:
    // Pages get the recording desktop unless the test passes its own. Each page is shown at a
    // fixed size, so visibility checks and screenshots see a laid-out page.
    std::unique_ptr<SettingsPage> makePage(SettingsPageOptions options = {})
    {
        if (!options.desktop) {
            options.desktop = &desktop;
        }
        // The services the network test knocks at: listeners of the test, never
        // whatever happens to run on the machine's 10033 and 10005.
        options.ports = ServicePorts{translationService.port(), dictionaryService.port()};
        auto page = std::make_unique<SettingsPage>(settings, dialogs, std::move(options));
        page->resize(1100, 640);
        page->show();
        return page;
    }

    // Reports a missing child by name and returns nullptr, since an ASSERT cannot be used in a
    // function that returns a value.
    template <typename T = QPushButton> static T* child(QWidget* page, const char* name)
    {
        T* found = page->findChild<T*>(qs(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static void click(QWidget* page, const char* name)
    {
        QTest::mouseClick(child(page, name), Qt::LeftButton);
    }
    // setCurrentIndex does not emit activated, the signal of a user's choice, so the test emits it
    // by hand.
    static void choose(QWidget* page, const char* combo, int index)
    {
        auto* box = child<QComboBox>(page, combo);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Waits until a button that a run disabled is enabled again.
    static bool waitEnabled(QWidget* page, const char* name, int ms = 15000)
    {
        // A run disables its button while it works, so the button's return is how the test knows
        // the work is done and its text is in the box.
        return QTest::qWaitFor([&] { return child(page, name)->isEnabled(); }, ms);
    }

    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    RecordingDesktop desktop;
    std::vector<std::string>& opened = desktop.opened;
    // Local listeners whose ports the page's network test knocks at; a test stops one to make that
    // service silent.
    test::RawTcpPeer translationService;
    test::RawTcpPeer dictionaryService;
};

// By the time the page is shown, the stale address has been replaced by the configured default, so
// the page publishes its starting values and does not only show them.
TEST_F(SettingsPageTest, ControlsStartWithTheDefaultsAndPublishThem)
{
    settings.setServerAddress("stale");
    SettingsPageOptions options;
    options.defaultServerAddress = "10.1.2.3";
    options.note = "演示说明";
    auto page = makePage(options);
    QWidget* p = page.get();

    EXPECT_NE(p->findChild<QWidget*>(qs("外形框6")), nullptr);
    const std::pair<const char*, const char*> buttons[] = {
        {"按钮27", "文本导出目录"}, {"按钮7", "导出概要目录"},  {"按钮10", "完全导出目录"},
        {"按钮48", "打开目录"},     {"按钮49", "打开目录"},     {"按钮50", "打开目录"},
        {"按钮34", "预览字段长度"}, {"按钮39", "导出概要长度"}, {"按钮12", "翻译模式"},
        {"按钮9", "设置服务器IP"},  {"按钮28", "网络测试"},     {"按钮40", "显示详情"},
        {"按钮11", "清空详情"},     {"按钮43", "邮件批量分析"}, {"按钮44", "PDF格式转换"},
        {"按钮45", "OCR图片识别"},
    };
    for (const auto& [name, caption] : buttons) {
        EXPECT_EQ(child(p, name)->text(), qs(caption)) << name;
        EXPECT_TRUE(child(p, name)->isVisible()) << name;
    }
    for (const char* name : {"按钮43", "按钮44", "按钮45"}) {
        EXPECT_FALSE(child(p, name)->isEnabled()) << name;
    }
    EXPECT_EQ(child<QLabel>(p, "透明标签9")->text(), qs("注：请熟悉系统说明后操作，或使用默认设置。"));
    EXPECT_EQ(child<QLabel>(p, "标签10")->text(), qs("演示说明"));

    EXPECT_EQ(child<QComboBox>(p, "组合框2")->currentText(), qs("800（推荐）"));
    EXPECT_EQ(child<QComboBox>(p, "组合框3")->currentText(), qs("3000（推荐）"));
    EXPECT_EQ(child<QComboBox>(p, "组合框4")->currentText(), qs("分段翻译（推荐）"));
    EXPECT_EQ(child<QComboBox>(p, "组合框2")->count(), 5);
    EXPECT_EQ(child<QComboBox>(p, "组合框3")->count(), 9);
    EXPECT_EQ(child<QComboBox>(p, "组合框4")->count(), 2);
    // Each box may be a line edit or a plain text edit, so it passes if either cast succeeds and
    // its text is empty.
    for (const char* box : {"edittext13", "edittext3", "edittext4", "edittext7"}) {
        QWidget* w = child<QWidget>(p, box);
        auto* line = qobject_cast<QLineEdit*>(w);
        auto* plain = qobject_cast<QPlainTextEdit*>(w);
        EXPECT_TRUE((line && line->text().isEmpty()) || (plain && plain->toPlainText().isEmpty())) << box;
    }
    // The address box's first value is the configured one, and it is the address in use.
    EXPECT_EQ(child<QLineEdit>(p, "IP编辑框1")->text(), qs("10.1.2.3"));
    EXPECT_EQ(settings.serverAddress(), "10.1.2.3");
    EXPECT_EQ(settings.textExportDirectory(), "");
    EXPECT_EQ(settings.previewLength(), 800);
}

TEST_F(SettingsPageTest, EachChoiceTakesEffectAtOnceAndTheButtonsOnlyConfirm)
{
    auto page = makePage();
    QWidget* p = page.get();

    // Index 4 of the preview items is 1200, index 0 of the summary items is 1000, and mode index 1
    // is sentence mode.
    choose(p, "组合框2", 4);
    EXPECT_EQ(settings.previewLength(), 1200);
    choose(p, "组合框3", 0);
    EXPECT_EQ(settings.summaryLength(), 1000);
    choose(p, "组合框4", 1);
    EXPECT_EQ(settings.translationMode(), kSentenceMode);
    choose(p, "组合框4", 0);
    EXPECT_EQ(settings.translationMode(), kParagraphMode);

    // An index outside the items (none selected) changes nothing.
    emit child<QComboBox>(p, "组合框2")->activated(-1);
    emit child<QComboBox>(p, "组合框3")->activated(9);
    EXPECT_EQ(settings.previewLength(), 1200);
    EXPECT_EQ(settings.summaryLength(), 1000);

    // Each confirm button only shows its message with an empty title. The values after the clicks
    // are those chosen before, with the mode back at paragraph from the last choice.
    for (const char* confirm : {"按钮34", "按钮39", "按钮12"}) {
        dialogs.clear();
        click(p, confirm);
        ASSERT_EQ(dialogs.messages().size(), 1u) << confirm;
        EXPECT_EQ(dialogs.messages()[0].text, "设置成功");
        EXPECT_EQ(dialogs.messages()[0].title, "");
    }
    EXPECT_EQ(settings.previewLength(), 1200);
    EXPECT_EQ(settings.summaryLength(), 1000);
    EXPECT_EQ(settings.translationMode(), kParagraphMode);
}

TEST_F(SettingsPageTest, DirectoryPickersAndOpenButtons)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "译文");
    auto page = makePage();
    QWidget* p = page.get();

    struct Row {
        const char* pick;
        const char* box;
        const char* open;
        // The settings getter this row publishes to, so one loop checks all three directories.
        std::string (TranslationSettings::*published)() const;
        const char* message;
    };
    const Row rows[] = {
        {"按钮27", "edittext13", "按钮48", &TranslationSettings::textExportDirectory,
         "文本导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录"},
        {"按钮7", "edittext3", "按钮49", &TranslationSettings::summaryExportDirectory,
         "概要导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录"},
        {"按钮10", "edittext4", "按钮50", &TranslationSettings::fullExportDirectory,
         "完全导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录"},
    };
    for (const Row& row : rows) {
        dialogs.clear();
        // The scripted dialog answers the next folder pick with this path.
        dialogs.answerPickFolder(dir.file("译文"));
        click(p, row.pick);
        EXPECT_EQ(dialogs.pickFolderTitles(), std::vector<std::string>{"请选择一个文件夹"});
        // The picker opens where the box points (an empty box: the home folder).
        EXPECT_EQ(dialogs.pickFolderStarts(), std::vector<std::string>{""});
        EXPECT_EQ(child<QLineEdit>(p, row.box)->text(), qs(dir.file("译文")));
        EXPECT_EQ((settings.*row.published)(), dir.file("译文"));

        opened.clear();
        click(p, row.open);
        // An open passes the box's directory to the desktop and shows no message when it succeeds.
        EXPECT_EQ(opened, std::vector<std::string>{dir.file("译文")});
        EXPECT_TRUE(dialogs.messages().empty());

        // Without a program that opens folders the user is told, with the reason.
        desktop.failure = "系统中没有可以打开它的程序";
        click(p, row.open);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text,
                  "无法打开：" + dir.file("译文") + "（系统中没有可以打开它的程序）");
        desktop.failure.clear();
        dialogs.clear();

        // Cancelling the picker empties the box; "打开目录" then names this box.
        click(p, row.pick);
        // No answer is queued for this pick, so it cancels; it started from the folder chosen
        // before, the box's current text.
        EXPECT_EQ(dialogs.pickFolderStarts(), std::vector<std::string>{dir.file("译文")});
        EXPECT_EQ(child<QLineEdit>(p, row.box)->text(), QString());
        EXPECT_EQ((settings.*row.published)(), "");
        click(p, row.open);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, row.message);
        EXPECT_EQ(dialogs.messages()[0].title, "");

        // A typed path is published as it is typed; a file is no directory.
        dialogs.clear();
        // setText publishes at once, before any editing has finished. The open button then finds a
        // file, not a directory, and shows the row's message.
        child<QLineEdit>(p, row.box)->setText(qs(dir.write("a.txt", "x")));
        EXPECT_EQ((settings.*row.published)(), dir.file("a.txt"));
        click(p, row.open);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, row.message);
        // Only the two opens made before the box was emptied reached the desktop. The failing one
        // is recorded too, while the empty box and the file never are.
        EXPECT_TRUE(opened.size() == 2);
    }
}

// Uses the system echo for real, so this test needs loopback echo on the host; the two local
// listeners stand as the services.
TEST_F(SettingsPageTest, ANetworkTestAgainstLoopbackAppendsItsLineBelowTheEarlierDetails)
{
    auto page = makePage(); // the system's echo
    QWidget* p = page.get();
    child<QLineEdit>(p, "IP编辑框1")->setText(QStringLiteral("127.0.0.1"));
    page->detailsBox()->setPlainText(QStringLiteral("earlier"));

    click(p, "按钮28");
    ASSERT_TRUE(waitEnabled(p, "按钮28"));
    // A success line goes below the existing text after a single line break.
    EXPECT_EQ(page->detailsBox()->toPlainText(), QStringLiteral("earlier\n") + kReachable);

    // The echo answers, the translation server does not: not usable, and it says which.
    translationService.stopListening();
    click(p, "按钮28");
    ASSERT_TRUE(waitEnabled(p, "按钮28"));
    EXPECT_EQ(page->detailsBox()->toPlainText(),
              QStringLiteral("earlier\n") + kReachable + "\n" +
                  qs("与服务器网络通畅，但翻译服务器（端口 %1）没有应答，请检查服务器上的服务是否已启动")
                      .arg(translationService.port()));
    EXPECT_FALSE(page->detailsBox()->toPlainText().endsWith(kReachable));
    // A screenshot is saved only when the environment names a folder; processEvents lets pending
    // paints land before the grab.
    if (const char* shots = std::getenv("LINDORA_SCREENSHOT_DIR")) {
        QApplication::processEvents();
        EXPECT_TRUE(page->grab().save(QString::fromUtf8(shots) + QStringLiteral("/page7-network-test.png")));
    }

    // "清空详情" empties the box and nothing else.
    choose(p, "组合框2", 0);
    click(p, "按钮11");
    EXPECT_TRUE(page->detailsBox()->toPlainText().isEmpty());
    EXPECT_EQ(settings.previewLength(), 400);
    EXPECT_EQ(settings.serverAddress(), "127.0.0.1");
}

TEST_F(SettingsPageTest, AFailedNetworkTestReplacesTheDetailsByTheChecklist)
{
    // Shared, so the page and the test both hold it and the test can still read what was asked.
    auto echo = std::make_shared<ScriptedEcho>(false);
    SettingsPageOptions options;
    options.echo = echo;
    auto page = makePage(options);
    QWidget* p = page.get();
    // Neither the echo nor a service answers.
    translationService.stopListening();
    dictionaryService.stopListening();
    child<QLineEdit>(p, "IP编辑框1")->setText(QStringLiteral("127.0.0.1"));
    page->detailsBox()->setPlainText(QStringLiteral("earlier\nlines"));

    click(p, "按钮28");
    ASSERT_TRUE(waitEnabled(p, "按钮28"));
    // The earlier two lines are gone: a failure replaces the box's text instead of appending to
    // it.
    EXPECT_EQ(page->detailsBox()->toPlainText(), kChecklist);
    EXPECT_EQ(echo->asked(), std::vector<std::string>{"127.0.0.1"});

    // An address still being typed is no address: the test fails without an echo.
    child<QLineEdit>(p, "IP编辑框1")->setText(QStringLiteral("127.0.0."));
    page->detailsBox()->clear();
    click(p, "按钮28");
    ASSERT_TRUE(waitEnabled(p, "按钮28"));
    EXPECT_EQ(page->detailsBox()->toPlainText(), kChecklist);
    // Still one call: the half-typed address never reached the echo.
    EXPECT_EQ(echo->asked().size(), 1u);
}

TEST_F(SettingsPageTest, DetailsRunOffTheUiThreadAndAppendThePingOutput)
{
    // The command is held until the test lets it go.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::vector<std::string> commands;
    SettingsPageOptions options;
    // Blocks until the test sets release or the page requests a stop, so the test can look at the
    // page while the command is still running.
    options.runCommand = [&](const std::string& command, std::stop_token stop) {
        std::unique_lock lock(mutex);
        commands.push_back(command);
        released.wait(lock, [&] { return release || stop.stop_requested(); });
        return std::string("PING 127.0.0.1 56(84) bytes of data.\n4 packets transmitted, 4 received\n");
    };
    auto page = makePage(options);
    QWidget* p = page.get();
    child<QLineEdit>(p, "IP编辑框1")->setText(QStringLiteral("127.0.0.1"));
    page->detailsBox()->setPlainText(kReachable);

    click(p, "按钮40");
    // The header is there at once and the page goes on answering.
    const QString header = qs("\n网络测试中。。。详细结果将在下方显示：\n");
    EXPECT_EQ(page->detailsBox()->toPlainText(), kReachable + header);
    EXPECT_FALSE(child(p, "按钮40")->isEnabled());
    // A choice takes effect while the command is still held, so the UI thread is not blocked by
    // the run.
    choose(p, "组合框3", 8);
    EXPECT_EQ(settings.summaryLength(), 5000);
    {
        // Set under the mutex, so the waiting predicate cannot miss it between its check and its
        // wait.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(waitEnabled(p, "按钮40"));
    EXPECT_EQ(page->detailsBox()->toPlainText(),
              kReachable + header +
                  "PING 127.0.0.1 56(84) bytes of data.\n4 packets transmitted, 4 received\n");
    // The page ran exactly one command, the four-echo ping of the address in the box.
    EXPECT_EQ(commands, std::vector<std::string>{"ping -c 4 127.0.0.1"});
}

TEST_F(SettingsPageTest, TheAddressBoxTakesFourNumbersUpTo255AndPublishesOnlyWholeAddresses)
{
    auto page = makePage();
    QLineEdit* box = page->addressBox();
    box->clear();
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("192.168.300.1a"));
    // "3" "0" are taken, the second "0" would make 300; the letter is refused.
    EXPECT_EQ(box->text(), QStringLiteral("192.168.30.1"));
    // As soon as the text is a whole address, it is published.
    EXPECT_EQ(settings.serverAddress(), "192.168.30.1");
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    // The two backspaces remove the 1 and the dot.
    EXPECT_EQ(box->text(), QStringLiteral("192.168.30"));
    // Not a whole address: the last whole one stays in use.
    EXPECT_EQ(settings.serverAddress(), "192.168.30.1");
    QTest::keyClicks(box, QStringLiteral(".01"));
    EXPECT_EQ(box->text(), QStringLiteral("192.168.30.0"));
    EXPECT_EQ(settings.serverAddress(), "192.168.30.0");
}

TEST_F(SettingsPageTest, ChoicesAreRememberedInStateIniAndLindoraIniIsNeverWritten)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "out");
    const std::string config = dir.write("lindora.ini", "[server]\naddress = 127.0.0.1\n");
    SettingsPageOptions options;
    // The page writes its choices here; lindora.ini beside it is checked unchanged at the end.
    options.statePath = StatePathBeside(config);
    {
        auto page = makePage(options);
        QWidget* p = page.get();
        choose(p, "组合框2", 4);
        choose(p, "组合框3", 1);
        choose(p, "组合框4", 1);
        dialogs.answerPickFolder(dir.file("out"));
        click(p, "按钮7");
        page->addressBox()->setText(QStringLiteral("192.168.1.20"));
        // The file already exists while the page is open: each choice is written as it is made.
        EXPECT_TRUE(std::filesystem::exists(options.statePath));
        // A path typed into a box is kept even when its editing never finished.
        page->directoryBox(ExportDirectory::Full)->setText(qs(dir.file("out")));
    }
    // Read after the first page has been destroyed, so every write it made is over.
    EXPECT_EQ(dir.read("lindora.ini"), "[server]\naddress = 127.0.0.1\n");

    // The next start: the remembered choices over the defaults, published at once.
    settings.resetToDefaults();
    options.remembered = LoadRememberedSettings(options.statePath);
    auto page = makePage(options);
    QWidget* p = page.get();
    EXPECT_EQ(child<QComboBox>(p, "组合框2")->currentText(), QStringLiteral("1200"));
    EXPECT_EQ(child<QComboBox>(p, "组合框3")->currentText(), QStringLiteral("1500"));
    EXPECT_EQ(child<QComboBox>(p, "组合框4")->currentText(), qs("分句翻译"));
    EXPECT_EQ(page->directoryBox(ExportDirectory::Summary)->text(), qs(dir.file("out")));
    EXPECT_EQ(page->directoryBox(ExportDirectory::Full)->text(), qs(dir.file("out")));
    // The text directory was never chosen, so it stays empty.
    EXPECT_EQ(page->directoryBox(ExportDirectory::Text)->text(), QString());
    EXPECT_EQ(page->addressBox()->text(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(settings.previewLength(), 1200);
    EXPECT_EQ(settings.summaryLength(), 1500);
    EXPECT_EQ(settings.translationMode(), kSentenceMode);
    EXPECT_EQ(settings.summaryExportDirectory(), dir.file("out"));
    EXPECT_EQ(settings.serverAddress(), "192.168.1.20");
}

// A write of the remembered choices that fails is told in the page's status bar,
// and the previous file stays as it was.
TEST_F(SettingsPageTest, AFailedWriteOfTheChoicesShowsALineInTheStatusBar)
{
    test::TempDir dir;
    SettingsPageOptions options;
    // state.ini is a folder here: it cannot be written.
    std::filesystem::create_directories(dir.path() / "state.ini");
    options.statePath = dir.file("state.ini");
    auto page = makePage(options);
    // No line shows before the first choice, though the path already cannot be written.
    EXPECT_EQ(page->statusBar()->currentMessage(), QString());
    // Choosing triggers a write; it fails, and the line names the path and the reason.
    choose(page.get(), "组合框2", 4);
    EXPECT_EQ(page->statusBar()->currentMessage(),
              qs("无法保存设置：" + dir.file("state.ini") + "（是一个文件夹）"));
    // The failed write left the folder in place.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "state.ini"));

    // Once it can be written again, the line goes.
    std::filesystem::remove(dir.path() / "state.ini");
    // Index 3 sets 1000, a new choice that triggers a write which now succeeds and clears the
    // line.
    choose(page.get(), "组合框2", 3);
    EXPECT_EQ(page->statusBar()->currentMessage(), QString());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "state.ini"));
}

class RecordingClock final : public ClockSetter {
public:
    // Records the time it would set and reports success, so the real clock is never touched. The
    // mutex covers the setter running off the UI thread while the test reads.
    bool setUtc(std::chrono::system_clock::time_point utc) override
    {
        std::lock_guard lock(m_mutex);
        m_set.push_back(utc);
        return true;
    }
    std::vector<std::chrono::system_clock::time_point> set() const
    {
        std::lock_guard lock(m_mutex);
        return m_set;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::chrono::system_clock::time_point> m_set;
};

TEST(StartUpTest, RememberedChoicesHoldOverTheDefaultsAndTheClockIsSetOffTheUiThread)
{
    test::RecordingHttpServer site;
    // The site answers late: start-up must not wait for it.
    site.setDefault(site.delayed(800ms, [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Date", "Mon, 07 Dec 2026 12:00:00 GMT");
    }));
    auto clock = std::make_shared<RecordingClock>();

    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    MainWindow::Options options;
    // Port 0: no dictionary service is reached.
    options.dictionary.port = 0;
    // Remembered choices for two settings; the summary length has none and keeps its default of
    // 3000.
    options.settingsPage.remembered.previewLength = 400;
    options.settingsPage.remembered.translationMode = kSentenceMode;
    options.clockSite = site.url("/");
    options.clockSetter = clock;
    MainWindow window(settings, dialogs, handles, options);

    QElapsedTimer timer;
    timer.start();
    window.startUp();
    window.show();
    // startUp and show finish within 700 ms while the site takes 800 ms to answer, so the clock
    // step cannot have been waited for.
    EXPECT_LT(timer.elapsed(), 700);
    EXPECT_EQ(settings.previewLength(), 400);
    EXPECT_EQ(settings.summaryLength(), 3000);
    EXPECT_EQ(settings.translationMode(), kSentenceMode);
    EXPECT_EQ(settings.languageCode(), "lienzh");

    // The setter is polled for up to 10 s, and qWaitFor runs the event loop meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !clock->set().empty(); }, 10000));
    using namespace std::chrono;
    // The time in the Date header, read as UTC, is what reaches the setter.
    EXPECT_EQ(clock->set().at(0), sys_days{2026y / December / 7} + 12h);
    // The time is asked with a HEAD request, so no body is fetched.
    EXPECT_EQ(site.requests().at(0).method, "HEAD");
}

} // namespace
} // namespace lindora
