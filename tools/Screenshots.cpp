// lindora-screenshots DIR: the program as main() starts it (app/Program.h: the
// same configuration and start-up, without the single-instance guard), every page
// grabbed into DIR/pageN.png; exits with the number of pictures that could not be
// saved. scripts/screenshots.sh runs it under Xvfb.
#include "app/Program.h"
#include "core/Config.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

namespace {

int takeScreenshots(lindora::MainWindow& window, const QString& dir)
{
    QDir().mkpath(dir);
    int failures = 0;
    for (int n = 1; n <= lindora::MainWindow::kPageCount; ++n) {
        window.SelectPage(n);
        QApplication::processEvents();
        const QString name = QStringLiteral("%1/page%2.png").arg(dir).arg(n);
        if (!window.grab().save(name)) {
            std::fprintf(stderr, "lindora-screenshots: cannot write %s\n", qPrintable(name));
            ++failures;
        }
    }
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lindora"));
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: lindora-screenshots DIR\n");
        return 2;
    }
    const QString dir = arguments.at(1);

    lindora::Program program(lindora::Config::load());
    lindora::MainWindow& window = program.window();

    // A moment for the start-up exchanges to show their outcome.
    QTimer::singleShot(300, &window, [&window, dir] { QApplication::exit(takeScreenshots(window, dir)); });
    return QApplication::exec();
}
