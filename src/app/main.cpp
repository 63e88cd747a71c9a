// The program lindora: one instance per program directory name, the settings
// record with the configured server address, the main window and its start-up.
#include "app/MainWindow.h"
#include "core/Config.h"
#include "core/SingleInstanceGuard.h"
#include "core/TranslationSettings.h"
#include "documents/OfficeHandles.h"
#include "engines/BaiduTranslator.h"
#include "engines/EngineSettings.h"
#include "engines/OnlinePage.h"
#include "support/HttpRequest.h"
#include "translate/TranslationServerClient.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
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

// Translates the text on the online page and waits for the run to end, so that
// its picture shows a real run. False when the run did not end in time.
bool runOnlinePage(lindora::MainWindow& window, const QString& text)
{
    lindora::OnlinePage* page = window.onlinePage();
    window.SelectPage(lindora::MainWindow::kPageCount);
    page->sourceBox()->setPlainText(text);
    page->startTranslation();
    QElapsedTimer clock;
    clock.start();
    while (page->isJobRunning() && clock.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    // The run's last reports are still queued.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return !page->isJobRunning();
}

// Grabs every page into DIR/pageN.png and returns the number of failures. With
// an online text, the online page is grabbed after translating it.
int takeScreenshots(lindora::MainWindow& window, const QString& dir, const QString& onlineText)
{
    QDir().mkpath(dir);
    int failures = 0;
    for (int n = 1; n <= lindora::MainWindow::kPageCount; ++n) {
        window.SelectPage(n);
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
    // The settings page publishes the server address; its first value comes from
    // the configuration.
    const lindora::Config config = lindora::Config::load();
    settings.setServerAddress(config.value("server.address", "127.0.0.1"));
    lindora::SetHttpCaBundle(config.value("tls.ca_bundle"));

    lindora::OfficeHandles handles;
    lindora::QtDialogs dialogs;
    lindora::MainWindow::Options options;
    options.dictionary = lindora::DictionaryOptions::fromConfig(config);
    options.translationPort =
        config.intValue("translation.port", lindora::TranslationServerClient::kDefaultPort);
    options.engines = lindora::EngineSettings::fromConfig(config);
    // Beside the program, else in the configuration directory.
    options.baiduSettingsPath = lindora::FindBaiduSettingsFile(
        programDirectory(argv[0]),
        std::filesystem::path(lindora::Config::defaultPath()).parent_path().string());
    lindora::MainWindow window(settings, dialogs, handles, options);
    dialogs.setParent(&window);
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
