// The program lindora: one instance per program directory name, then the
// configured program and its main window (app/Program.h).
#include "app/Program.h"
#include "core/Config.h"
#include "core/SingleInstanceGuard.h"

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

    lindora::Program program(lindora::Config::load());
    lindora::MainWindow& window = program.window();

    if (parser.isSet(screenshots)) {
        const QString dir = parser.value(screenshots);
        QTimer::singleShot(300, &window,
                           [&window, dir] { QApplication::exit(takeScreenshots(window, dir)); });
    }
    return QApplication::exec();
}
