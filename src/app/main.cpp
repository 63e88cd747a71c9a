// The program lindora: one instance per program directory name, the settings
// record with the configured server address, the main window and its start-up.
#include "app/MainWindow.h"
#include "core/Config.h"
#include "core/SingleInstanceGuard.h"
#include "core/TranslationSettings.h"
#include "documents/OfficeHandles.h"
#include "engines/BaiduTranslator.h"
#include "engines/EngineSettings.h"
#include "support/HttpRequest.h"
#include "translate/TranslationServerClient.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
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

// Grabs every page into DIR/NN-caption.png and returns the number of failures.
int takeScreenshots(lindora::MainWindow& window, const QString& dir)
{
    QDir().mkpath(dir);
    int failures = 0;
    for (int n = 1; n <= lindora::MainWindow::kPageCount; ++n) {
        window.SelectPage(n);
        QApplication::processEvents();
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
        QTimer::singleShot(300, &window,
                           [&window, dir] { QApplication::exit(takeScreenshots(window, dir)); });
    }
    return QApplication::exec();
}
