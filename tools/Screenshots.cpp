// lindora-screenshots DIR [ONLINE-TEXT-FILE]: the program as main() starts it
// (app/Program.h: the same configuration and start-up, without the
// single-instance guard), every page grabbed into DIR/pageN.png after the work a
// translator would have done there (the text page translates the UTF-8 text of the
// file, when given, through the configured translation server and the online page
// through the configured engines); exits with the number of
// pictures that could not be made. scripts/screenshots.sh runs it under Xvfb.
#include "app/Program.h"
#include "app/SettingsPage.h"
#include "convert/ConvertPage.h"
#include "core/Config.h"
#include "dictionary/DictionaryPage.h"
#include "engines/OnlinePage.h"
#include "search/ContentViewer.h"
#include "search/SearchPage.h"
#include "translate/TextPage.h"
#include "ui/QtChinese.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace {

// Waits, with the event loop running, until done() or 20 s have passed. A job's
// message box ("搜索结束！") is answered as a user would, so the job can end.
template <typename Done> void waitUntil(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                    ok->click();
                }
            }
        }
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

// Translates the text on the text page through the configured translation server
// and waits for the run to end, so that its picture shows a real run. False when the
// run did not end in time.
bool runTextPage(lindora::MainWindow& window, const QString& text)
{
    lindora::TextPage* page = window.textPage();
    page->sourceBox()->setPlainText(text);
    page->startTranslation();
    auto* translate = page->findChild<QPushButton*>(QString::fromUtf8("按钮14"));
    waitUntil([&] { return !page->isJobRunning() && translate->isEnabled(); });
    return !page->isJobRunning() && translate->isEnabled();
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

// Brings a page into the state a translator sees after some work, for its picture:
// converted text on the conversion page, a network test and its details against
// the configured address on the settings page, a finished search on the search page.
void stageForScreenshot(lindora::MainWindow& window, int page)
{
    if (page == 3) {
        if (auto* convert = window.findChild<lindora::ConvertPage*>()) {
            convert->sourceBox()->setPlainText(QString::fromUtf8(
                "欢迎使用 Lindora 翻译工作站。\n本系统支持文本翻译、批量导入、专业词库与分析检索，"
                "简体中文与繁体中文之间的转换在本机完成，无需连接服务器。\n"
                "国家、语言、经济、发展、历史、电脑、网络、软件、数据库。\n"
                "皇后的头发很干燥，后来她去理发了；干部们举杯说：干杯！"));
            convert->convert(lindora::ScriptDirection::SimplifiedToTraditional);
        }
    } else if (page == 4) {
        // a substring look-up of the seed, with its first row made current: the entry
        // fields show it
        lindora::DictionaryPage* dictionary = window.dictionaryPage();
        auto* list = window.findChild<QTreeWidget*>(QStringLiteral("超级列表框1"));
        if (dictionary && list) {
            waitUntil([&] { return dictionary->isIdle() && list->topLevelItemCount() > 0; });
            window.findChild<QLineEdit*>(QStringLiteral("edittext_query"))
                ->setText(QStringLiteral("translat"));
            window.findChild<QCheckBox*>(QString::fromUtf8("选择框_模糊查询"))->setChecked(true);
            dictionary->query();
            waitUntil([&] { return dictionary->isIdle(); });
            if (list->topLevelItemCount() > 0) {
                list->setCurrentItem(list->topLevelItem(0));
            }
        }
    } else if (page == 6) {
        static QTemporaryDir sample;
        if (sample.isValid()) {
            runSampleSearch(*window.searchPage(), sample.filePath(QString::fromUtf8("译稿资料")));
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

int takeScreenshots(lindora::MainWindow& window, const QString& dir, const QString& onlineText)
{
    QDir().mkpath(dir);
    int failures = 0;
    for (int n = 1; n <= lindora::MainWindow::kPageCount; ++n) {
        window.SelectPage(n);
        stageForScreenshot(window, n);
        QApplication::processEvents();
        if (n == 2 && !onlineText.isEmpty() && !runTextPage(window, onlineText)) {
            std::fprintf(stderr, "lindora-screenshots: the text page's run did not end\n");
            ++failures;
        }
        if (n == lindora::MainWindow::kPageCount && !onlineText.isEmpty() &&
            !runOnlinePage(window, onlineText)) {
            std::fprintf(stderr, "lindora-screenshots: the online run did not end\n");
            ++failures;
        }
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
    lindora::InstallQtChineseTranslations(app);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 2 && arguments.size() != 3) {
        std::fprintf(stderr, "usage: lindora-screenshots DIR [ONLINE-TEXT-FILE]\n");
        return 2;
    }
    const QString dir = arguments.at(1);
    QString onlineText;
    if (arguments.size() == 3) {
        QFile file(arguments.at(2));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "lindora-screenshots: cannot read %s\n", qPrintable(arguments.at(2)));
            return 2;
        }
        onlineText = QString::fromUtf8(file.readAll());
    }

    lindora::Program program(lindora::Config::defaultPath());
    lindora::MainWindow& window = program.window();

    // A moment for the start-up exchanges to show their outcome.
    QTimer::singleShot(300, &window, [&window, dir, onlineText] {
        QApplication::exit(takeScreenshots(window, dir, onlineText));
    });
    return QApplication::exec();
}
