// The main window on the offscreen platform: layout, page navigation, the
// language selector and the close action.
#include "app/HomePage.h"
#include "app/MainWindow.h"
#include "batch/BatchPage.h"
#include "dictionary/DictionaryPage.h"
#include "testsupport/RawTcpPeer.h"
#include "testsupport/ScriptedDialogs.h"
#include "translate/TextPage.h"
#include "ui/PictureButton.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>

namespace lindora {
namespace {

// Builds a started, shown main window whose dictionary connection fails at once. The members are
// declared so that settings, dialogs and handles exist before the window that takes them is
// constructed.
class MainWindowTest : public ::testing::Test {
protected:
    static MainWindow::Options options()
    {
        MainWindow::Options options;
        // Nothing listens on port 0: the dictionary connection fails at once.
        options.dictionary.port = 0;
        return options;
    }

    MainWindowTest() : window(settings, dialogs, handles, options())
    {
        window.startUp();
        window.show();
    }

    // Finds a descendant by its UTF-8 objectName and records a non-fatal failure when there is
    // none, but still returns the null pointer, so the caller gets no guarantee of a widget.
    template <typename T = QWidget> T* child(const char* name)
    {
        T* found = window.findChild<T*>(qs(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    MainWindow window;
};

TEST_F(MainWindowTest, FramelessWindowTitledLindoraWithBannerControlsInPlace)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Lindora"));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);

    // The user border fills the whole window, and the banner sits inside it, inset by kBorder on
    // each side and 100 pixels tall.
    const int b = MainWindow::kBorder;
    EXPECT_EQ(child("userborder")->geometry(), QRect(0, 0, window.width(), window.height()));
    QWidget* banner = child("background");
    EXPECT_EQ(banner->geometry(), QRect(b, b, window.width() - 2 * b, 100));

    // The page buttons are 80 pixels wide at a pitch of 81, so button n starts at 1 + 81 × (n −
    // 1), which puts button 8 at 568.
    const int lefts[] = {1, 82, 163, 244, 325, 406, 487, 568};
    for (int n = 1; n <= 8; ++n) {
        PictureButton* button = window.pageButton(n);
        EXPECT_EQ(button->objectName(), QStringLiteral("图形按钮%1").arg(n));
        EXPECT_EQ(button->geometry(), QRect(lefts[n - 1], 20, 80, 80)) << n;
        EXPECT_FALSE(button->hotPicture().isNull()) << "artwork missing for button " << n;
    }
    // The logo and the two buttons at the top right are placed relative to the banner's width,
    // with clear at the far right and clear1 just to its left.
    EXPECT_EQ(child("logo")->pos(), QPoint(banner->width() - 240, 30));
    EXPECT_EQ(child("clear")->geometry(), QRect(banner->width() - 40, 0, 40, 26));
    EXPECT_EQ(child("clear1")->geometry(), QRect(banner->width() - 80, 0, 40, 26));
    EXPECT_EQ(child<QLabel>("标签2")->text(), qs("请先设定待翻译语种："));

    auto* pages = child<QTabWidget>("ListPage");
    // Pages are chosen through the picture buttons, so the tab bar stays hidden even though all
    // eight pages exist.
    EXPECT_FALSE(pages->tabBar()->isVisible());
    const char* captions[] = {"首页",     "文本翻译", "简繁转换", "专业词库",
                              "批量导入", "分析检索", "系统设置", "在线辅助"};
    ASSERT_EQ(pages->count(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pages->tabText(i), qs(captions[i]));
    }
    for (const char* frame : {"外形框1", "外形框2", "外形框3", "外形框4", "外形框5", "外形框6", "外形框7"}) {
        EXPECT_NE(window.findChild<QWidget*>(qs(frame)), nullptr) << frame;
    }
}

TEST_F(MainWindowTest, PageButtonsSwitchPagesAndOnlyTheSelectedStaysHighlighted)
{
    EXPECT_EQ(window.currentPage(), 1);
    // The button of the selected page shows its hot picture in place of its normal one.
    EXPECT_TRUE(window.pageButton(1)->showsHotAsNormal());

    QTest::mouseClick(window.pageButton(3), Qt::LeftButton);
    EXPECT_EQ(window.currentPage(), 3);
    // Page numbers start at 1 and tab indexes at 0, so page 3 is tab index 2.
    EXPECT_EQ(child<QTabWidget>("ListPage")->currentIndex(), 2);
    for (int n = 1; n <= 8; ++n) {
        EXPECT_EQ(window.pageButton(n)->showsHotAsNormal(), n == 3) << n;
    }
    // The un-highlighted button has its own normal picture back.
    EXPECT_EQ(window.pageButton(1)->normalPicture().cacheKey(),
              window.pageButton(1)->storedNormalPicture().cacheKey());
}

TEST_F(MainWindowTest, LanguageSelectorIsHiddenOnlyOnTheOnlinePage)
{
    auto* label = child("标签2");
    auto* box = child("组合框1");
    // The sequence visits page 8 twice, checking that the selector hides there and shows again on
    // each other page in between.
    for (int n : {8, 2, 8, 7, 1}) {
        QTest::mouseClick(window.pageButton(n), Qt::LeftButton);
        EXPECT_EQ(label->isVisible(), n != 8) << n;
        EXPECT_EQ(box->isVisible(), n != 8) << n;
    }
}

TEST_F(MainWindowTest, LanguageItemsSetCodeAndSentenceMode)
{
    struct Case {
        int index;
        const char* item;
        const char* code;
        bool sentence;
    };
    // Each case gives the combo index, the item text, the expected language code and whether
    // choosing the item switches to sentence mode. Only the first and third items do not switch.
    const Case cases[] = {
        {0, "英语", "lienzh", false}, {1, "法语", "fr", true},       {2, "德语", "dezh", false},
        {3, "俄语", "ru", true},      {4, "日语", "ja", true},       {5, "韩语", "ko", true},
        {6, "意大利语", "it", true},  {7, "西班牙语", "eszh", true}, {8, "阿拉伯语", "ar", true},
        {9, "希腊语", "el", true},
    };
    auto* box = child<QComboBox>("组合框1");
    ASSERT_EQ(box->count(), 10);
    EXPECT_EQ(box->currentText(), qs("英语"));
    for (const Case& c : cases) {
        // The settings are reset before each choice so that a mode set by an earlier case cannot
        // carry over.
        settings.resetToDefaults();
        EXPECT_EQ(box->itemText(c.index), qs(c.item));
        box->setCurrentIndex(c.index);
        // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
        // signal is emitted by hand.
        emit box->activated(c.index);
        EXPECT_EQ(settings.languageCode(), c.code) << c.item;
        EXPECT_EQ(settings.translationMode(), c.sentence ? kSentenceMode : kParagraphMode) << c.item;
    }
}

TEST_F(MainWindowTest, ModeChangesOnlyTowardsSentenceModeAndStartUpRestoresDefaults)
{
    auto* box = child<QComboBox>("组合框1");
    auto choose = [box](int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    choose(1); // 法语
    choose(0); // 英语
    // Choosing a paragraph-mode language after a sentence-mode one keeps sentence mode, because
    // the mode only ever moves towards sentence mode.
    EXPECT_EQ(settings.languageCode(), "lienzh");
    EXPECT_EQ(settings.translationMode(), kSentenceMode);

    settings.setPreviewLength(1200);
    settings.setSummaryLength(5000);
    // Calling startUp again restores the defaults: paragraph mode, the first language, a preview
    // length of 800, a summary length of 3000, and page 1.
    window.startUp();
    EXPECT_EQ(settings.translationMode(), kParagraphMode);
    EXPECT_EQ(settings.languageCode(), "lienzh");
    EXPECT_EQ(settings.previewLength(), 800);
    EXPECT_EQ(settings.summaryLength(), 3000);
    EXPECT_EQ(box->currentText(), qs("英语"));
    EXPECT_EQ(window.currentPage(), 1);
}

TEST_F(MainWindowTest, TheSettingsPageModeBoxFollowsTheTranslationMode)
{
    auto* language = child<QComboBox>("组合框1");
    auto* mode = child<QComboBox>("组合框4");
    auto choose = [language](int index) {
        language->setCurrentIndex(index);
        emit language->activated(index);
    };
    EXPECT_EQ(mode->currentText(), qs("分段翻译（推荐）"));
    choose(1); // 法语 switches to sentence mode
    EXPECT_EQ(settings.translationMode(), kSentenceMode);
    EXPECT_EQ(mode->currentText(), qs("分句翻译"));
    choose(2); // 德语 leaves the mode as it is
    EXPECT_EQ(mode->currentText(), qs("分句翻译"));
    // startUp also resets the settings page's mode box, together with the mode itself.
    window.startUp();
    EXPECT_EQ(settings.translationMode(), kParagraphMode);
    EXPECT_EQ(mode->currentText(), qs("分段翻译（推荐）"));
}

// The home page with the translation server of the test: a listener on 127.0.0.1.
class HomePageStatesTest : public ::testing::Test {
protected:
    // server is declared before window, so its port already exists when this initializer builds
    // the window's options.
    HomePageStatesTest() : window(settings, dialogs, handles, options(server.port()))
    {
        window.startUp();
        window.show();
    }

    static MainWindow::Options options(int translationPort)
    {
        MainWindow::Options options;
        options.dictionary.port = 0; // the dictionary connection fails at once
        options.translationPort = translationPort;
        return options;
    }

    QString label(const char* name) { return window.findChild<QLabel*>(qs(name))->text(); }

    // Waits until the translation server's label shows a known state.
    QString translationState()
    {
        // Waits up to ten seconds for the check to finish, then runs pending events once more
        // before the label is read.
        QTest::qWaitFor([this] { return !window.homePage()->isCheckingTranslationServer(); }, 10000);
        QApplication::processEvents();
        return label("透明标签4");
    }

    test::RawTcpPeer server;
    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    MainWindow window;
};

TEST_F(HomePageStatesTest, BothServicesShowAtStartAndTheKeepAliveRefreshesTheTranslationServer)
{
    EXPECT_EQ(label("透明标签1"), qs("服务器状态："));
    EXPECT_EQ(label("透明标签3"), qs("翻译服务器："));
    EXPECT_EQ(translationState(), qs("连接成功"));
    // The dictionary points at port 0 and fails on its own, whatever state the translation server
    // is in.
    QTest::qWaitFor([this] { return label("透明标签2") != qs("连接中"); }, 10000);
    EXPECT_EQ(label("透明标签2"), qs("连接失败")); // the dictionary's own state, as before
    // A screenshot is saved only when the environment names a directory for it.
    if (const char* shots = std::getenv("LINDORA_SCREENSHOT_DIR")) {
        QApplication::processEvents();
        EXPECT_TRUE(
            window.grab().save(QString::fromUtf8(shots) + QStringLiteral("/page1-home-one-down.png")));
    }

    // The keep-alive timer's next tick, brought forward.
    server.stopListening();
    QTimer* keepAlive = window.dictionaryPage()->keepAliveTimer();
    // A 1 ms interval makes the timer fire almost at once instead of after its usual period. The
    // timer is stopped afterwards so it does not keep firing.
    keepAlive->start(1);
    EXPECT_TRUE(QTest::qWaitFor([this] { return label("透明标签4") == qs("连接失败"); }, 10000));
    keepAlive->stop();
}

TEST_F(HomePageStatesTest, ATranslationThatFindsNoServerRefreshesTheHomePage)
{
    EXPECT_EQ(translationState(), qs("连接成功"));
    server.stopListening();
    window.SelectPage(2);
    window.findChild<QPlainTextEdit*>(qs("edittext1"))->setPlainText(QStringLiteral("Hello."));
    window.findChild<QPushButton*>(qs("按钮14"))->click();
    // The failed job itself, with the server stopped, must mark the home page's translation state
    // as failed, without waiting for the keep-alive timer.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !window.textPage()->isJobRunning(); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([this] { return label("透明标签4") == qs("连接失败"); }, 10000))
        << label("透明标签4").toStdString();
}

// The batch page reads the search page's file types through the window's wiring,
// at each use.
TEST_F(MainWindowTest, TheBatchPageClosesWhatTheSearchPagesFileTypesName)
{
    // The pattern starts as *.* and follows an edit of the search page's file-type box with no
    // further step.
    EXPECT_EQ(window.batchPage()->closePattern(), "*.*");
    child<QLineEdit>("edittext_filetype")->setText(QStringLiteral("*.doc"));
    EXPECT_EQ(window.batchPage()->closePattern(), "*.doc");
}

TEST_F(MainWindowTest, DraggingTheBannerMovesTheWindow)
{
    QWidget* banner = child("background");
    // A point on the banner with no child widget under it, so the press reaches the banner itself
    // and starts a drag.
    const QPoint grip(900, 90); // banner background, below the logo
    ASSERT_EQ(banner->childAt(grip), nullptr);
    const QPoint before = window.pos();
    QTest::mousePress(banner, Qt::LeftButton, Qt::NoModifier, grip);
    QTest::mouseMove(banner, grip + QPoint(40, 25));
    QTest::mouseRelease(banner, Qt::LeftButton, Qt::NoModifier, grip + QPoint(40, 25));
    // The window moves by exactly the mouse's travel: 40 pixels right and 25 down.
    EXPECT_EQ(window.pos(), before + QPoint(40, 25));
}

TEST_F(MainWindowTest, CloseEmptiesBoxesAndClipboardAndQuitsTheDocumentReaders)
{
    child<QPlainTextEdit>("edittext1")->setPlainText(QStringLiteral("source"));
    child<QPlainTextEdit>("edittext2")->setPlainText(QStringLiteral("output"));
    QApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
    // Starting all four document readers lets the test check that closing quits each one of them.
    handles.textImport.CreateApplication();
    handles.batch.CreateApplication();
    handles.contentViewer.CreateApplication();
    handles.fileSearch.CreateApplication();

    // The click must empty both text boxes and the clipboard, stop the readers and hide the
    // window.
    QTest::mouseClick(child("clear"), Qt::LeftButton);

    EXPECT_TRUE(child<QPlainTextEdit>("edittext1")->toPlainText().isEmpty());
    EXPECT_TRUE(child<QPlainTextEdit>("edittext2")->toPlainText().isEmpty());
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    EXPECT_FALSE(handles.textImport.isRunning());
    EXPECT_FALSE(handles.batch.isRunning());
    EXPECT_FALSE(handles.contentViewer.isRunning());
    EXPECT_FALSE(handles.fileSearch.isRunning());
    EXPECT_FALSE(window.isVisible());
}

// The close action also closes the dictionary: the service sees the connection
// end at once, not when the process goes.
TEST(MainWindowClose, ClosesTheDictionaryConnection)
{
    test::RawTcpPeer dictionary;
    TranslationSettings settings;
    settings.setServerAddress("127.0.0.1");
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    MainWindow::Options options;
    options.dictionary.port = dictionary.port();
    MainWindow window(settings, dialogs, handles, options);
    window.startUp();
    window.show();
    // Fails at once if the window never connects to the listener during start-up.
    ASSERT_TRUE(dictionary.accept());

    QTest::mouseClick(window.findChild<QWidget*>(QStringLiteral("clear")), Qt::LeftButton);
    // The client's side of the connection must close within two seconds of the click.
    EXPECT_TRUE(dictionary.waitForClientClose(std::chrono::milliseconds(2000)));
}

} // namespace
} // namespace lindora
