// lindora-screenshots DIR: the program as main() starts it (app/Program.h: the
// same configuration and start-up, without the single-instance guard), every page
// grabbed into DIR/pageN.png; exits with the number of pictures that could not be
// saved. scripts/screenshots.sh runs it under Xvfb.
#include "app/Program.h"
#include "app/SettingsPage.h"
#include "convert/ConvertPage.h"
#include "core/Config.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

namespace {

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

int takeScreenshots(lindora::MainWindow& window, const QString& dir)
{
    QDir().mkpath(dir);
    int failures = 0;
    for (int n = 1; n <= lindora::MainWindow::kPageCount; ++n) {
        window.SelectPage(n);
        stageForScreenshot(window, n);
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

    lindora::Program program(lindora::Config::defaultPath());
    lindora::MainWindow& window = program.window();

    // A moment for the start-up exchanges to show their outcome.
    QTimer::singleShot(300, &window, [&window, dir] { QApplication::exit(takeScreenshots(window, dir)); });
    return QApplication::exec();
}
