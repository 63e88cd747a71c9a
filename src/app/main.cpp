// The program lindora: one instance per program directory name, the settings
// record with the configured server address, the main window and its start-up.
#include "app/MainWindow.h"
#include "convert/ConvertPage.h"
#include "core/Config.h"
#include "core/SingleInstanceGuard.h"
#include "core/TranslationSettings.h"
#include "documents/OfficeHandles.h"
#include "engines/BaiduTranslator.h"
#include "engines/EngineSettings.h"
#include "engines/OnlinePage.h"
#include "search/ContentViewer.h"
#include "search/SearchPage.h"
#include "support/HttpRequest.h"
#include "translate/TranslationServerClient.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// The program's directory, from /proc/self/exe (argv[0] can be anything).
std::string programDirectory(const char* argv0)
{
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        exe = std::filesystem::absolute(argv0, error);
    }
    return exe.parent_path().string();
}

// The settings page publishes the server address; its first value is the
// configured one, unless the user chose another (remembered in state.ini).
lindora::SettingsPageOptions settingsPageOptions(const lindora::Config& config)
{
    lindora::SettingsPageOptions options;
    std::string address = config.value("server.address", "127.0.0.1");
    if (!lindora::IsDottedIpv4(address)) {
        std::fputs("lindora: server.address is not a dotted IPv4 address; using 127.0.0.1\n", stderr);
        address = "127.0.0.1";
    }
    options.defaultServerAddress = address;
    options.statePath = lindora::StatePathBeside(lindora::Config::defaultPath());
    options.remembered = lindora::LoadRememberedSettings(options.statePath);
    options.note = config.value("settings.note");
    return options;
}

// Brings a page into the state a translator sees after some work, for its picture:
// converted text on the conversion page, a network test and its details against
// the configured address on the settings page.
void stageForScreenshot(lindora::MainWindow& window, int page)
{
    if (page == 3) {
        if (auto* convert = window.findChild<lindora::ConvertPage*>()) {
            convert->sourceBox()->setPlainText(QString::fromUtf8(
                "欢迎使用 Lindora 翻译工作站。\n本系统支持文本翻译、批量导入、专业词库与分析检索，"
                "简体中文与繁体中文之间的转换在本机完成，无需连接服务器。\n"
                "国家、语言、经济、发展、历史、电脑、网络、软件、数据库。"));
            convert->convert(lindora::ScriptDirection::SimplifiedToTraditional);
        }
    } else if (page == 7) {
        lindora::SettingsPage* settings = window.settingsPage();
        settings->startNetworkTest();
        QElapsedTimer waited;
        waited.start();
        while (settings->isNetworkTestRunning() && waited.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        QApplication::processEvents();
        settings->showDetails();
        while (settings->isDetailsRunning() && waited.elapsed() < 30000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        QApplication::processEvents();
    }
}

// Screenshot mode shows no boxes: every message is answered at once.
class SilentDialogs final : public lindora::Dialogs {
public:
    lindora::MessageAnswer showMessage(const lindora::Message&) override
    {
        return lindora::MessageAnswer::Ok;
    }
    std::optional<std::string> openFile(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> pickFolder(const std::string&) override { return {}; }
};

// Waits, with the event loop running, until done() or 20 s have passed.
template <typename Done> void waitUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// The search page after a real search of a small folder of documents, with the
// first hit shown in the viewer and its keyword marked red.
void runSampleSearch(lindora::SearchPage& page, const QString& folder)
{
    const char* paragraph =
        "翻译工作站把文档逐段送往翻译服务器，译文按原来的段落排列，便于校对。\n"
        "Translators search their document folders for a term before they translate it.\n";
    const struct {
        const char* name;
        int repeats;
    } documents[] = {{"项目说明.txt", 3},
                     {"术语表.html", 1},
                     {"合同/技术附件.txt", 5},
                     {"合同/报价单.txt", 0},
                     {"会议纪要/2024-05-20 周会.htm", 2},
                     {"会议纪要/客户来信.txt", 4}};
    for (const auto& document : documents) {
        const QString path = folder + QLatin1Char('/') + QString::fromUtf8(document.name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            continue;
        }
        QByteArray text = path.endsWith(QStringLiteral("htm")) || path.endsWith(QStringLiteral("html"))
                              ? QByteArray("<html><body><p>")
                              : QByteArray();
        for (int i = 0; i < document.repeats; ++i) {
            text += paragraph;
        }
        text += "本段不含关键字。\n";
        file.write(text);
    }
    page.findChild<QLineEdit*>(QStringLiteral("edittext_load"))->setText(folder);
    page.findChild<QLineEdit*>(QStringLiteral("edittext_keyword"))->setText(QString::fromUtf8("翻译"));
    page.startSearch();
    waitUntil([&] { return !page.isSearchRunning(); });
    page.showRow(0);
    waitUntil(
        [&] { return !page.isViewerReading() && !page.contentViewer()->viewer()->document()->isEmpty(); });
    page.contentViewer()->searchBox()->setText(QString::fromUtf8("翻译"));
    page.contentViewer()->markAll();
    page.contentViewer()->viewer()->moveCursor(QTextCursor::Start);
}

// Translates the text on the online page and waits for the run to end, so that
// its picture shows a real run. False when the run did not end in time.
bool runOnlinePage(lindora::MainWindow& window, const QString& text)
{
    lindora::OnlinePage* page = window.onlinePage();
    page->sourceBox()->setPlainText(text);
    page->startTranslation();
    // Done once the run's last report, which enables "翻 译" again, is shown.
    auto* translate = page->findChild<QPushButton*>(QString::fromUtf8("按钮14wai"));
    waitUntil([&] { return !page->isJobRunning() && translate->isEnabled(); });
    return !page->isJobRunning() && translate->isEnabled();
}

// Grabs every page into DIR/pageN.png and returns the number of failures. With
// an online text, the online page is grabbed after translating it.
int takeScreenshots(lindora::MainWindow& window, const QString& dir, const QString& onlineText)
{
    QDir().mkpath(dir);
    QTemporaryDir sample;
    int failures = 0;
    for (int n = 1; n <= lindora::MainWindow::kPageCount; ++n) {
        window.SelectPage(n);
        stageForScreenshot(window, n);
        if (n == 6 && sample.isValid()) {
            runSampleSearch(*window.searchPage(), sample.filePath(QString::fromUtf8("译稿资料")));
        }
        QApplication::processEvents();
        if (n == lindora::MainWindow::kPageCount && !onlineText.isEmpty() &&
            !runOnlinePage(window, onlineText)) {
            ++failures;
        }
        const QString name = QStringLiteral("%1/page%2.png").arg(dir).arg(n);
        if (!window.grab().save(name)) {
            ++failures;
        }
    }
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    lindora::SingleInstanceGuard guard;
    if (!guard.acquire(programDirectory(argv[0]))) {
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lindora"));

    QCommandLineParser parser;
    // Not advertised: grabs every page into a folder and exits (scripts/screenshots.sh).
    QCommandLineOption screenshots(QStringLiteral("screenshots"), QString(), QStringLiteral("dir"));
    screenshots.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshots);
    // With --screenshots: a UTF-8 file whose text the online page translates first.
    QCommandLineOption onlineText(QStringLiteral("screenshot-online"), QString(), QStringLiteral("file"));
    onlineText.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(onlineText);
    parser.process(app);

    lindora::TranslationSettings settings;
    const lindora::Config config = lindora::Config::load();
    lindora::SetHttpCaBundle(config.value("tls.ca_bundle"));

    lindora::OfficeHandles handles;
    lindora::QtDialogs qtDialogs;
    SilentDialogs silentDialogs;
    lindora::Dialogs& dialogs = parser.isSet(screenshots) ? static_cast<lindora::Dialogs&>(silentDialogs)
                                                          : static_cast<lindora::Dialogs&>(qtDialogs);
    lindora::MainWindow::Options options;
    options.dictionary = lindora::DictionaryOptions::fromConfig(config);
    options.translationPort =
        config.intValue("translation.port", lindora::TranslationServerClient::kDefaultPort);
    options.engines = lindora::EngineSettings::fromConfig(config);
    // Beside the program, else in the configuration directory.
    options.baiduSettingsPath = lindora::FindBaiduSettingsFile(
        programDirectory(argv[0]),
        std::filesystem::path(lindora::Config::defaultPath()).parent_path().string());
    options.settingsPage = settingsPageOptions(config);
    options.clockSite = config.value("clock.site");
    lindora::MainWindow window(settings, dialogs, handles, options);
    qtDialogs.setParent(&window);
    window.startUp();
    window.show();

    if (parser.isSet(screenshots)) {
        const QString dir = parser.value(screenshots);
        QString text;
        if (parser.isSet(onlineText)) {
            QFile file(parser.value(onlineText));
            if (file.open(QIODevice::ReadOnly)) {
                text = QString::fromUtf8(file.readAll());
            }
        }
        QTimer::singleShot(300, &window,
                           [&window, dir, text] { QApplication::exit(takeScreenshots(window, dir, text)); });
    }
    return QApplication::exec();
}
