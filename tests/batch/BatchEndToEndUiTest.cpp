// The batch page as a translator uses it: the real main window, a folder of
// mixed documents, and lindora-translated (glossary backend over a small
// terminology database) started as a child process. With LINDORA_SCREENSHOT_DIR
// set, the window after the run is saved there as page5-batch-run.png
// (scripts/screenshots.sh).
#ifdef LINDORA_TRANSLATED_PROGRAM

#include "ServiceProcessSupport.h"
#include "app/MainWindow.h"
#include "batch/BatchPage.h"
#include "documents/LibreOfficeConverter.h"
#include "support/Text.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace lindora {
namespace {

TEST(BatchEndToEndUiTest, FullExportOfAFolderThroughTheReferenceServer)
{
    test::TempDir dir, in, out;
    const std::string database = dir.file("terms.sqlite");
    // The test expects an empty string back when the seven glossary rows are written; any other
    // text is shown as the assertion failure.
    ASSERT_EQ(test::WriteTermsDatabase(
                  database, "INSERT INTO 词汇表 VALUES(1,'weather','天气','英语','通用','中国大陆');"
                            "INSERT INTO 词汇表 VALUES(2,'report','报告','英语','通用','中国大陆');"
                            "INSERT INTO 词汇表 VALUES(3,'rain','雨','英语','通用','中国大陆');"
                            "INSERT INTO 词汇表 VALUES(4,'fox','狐狸','英语','通用','中国大陆');"
                            "INSERT INTO 词汇表 VALUES(5,'dog','狗','英语','通用','中国大陆');"
                            "INSERT INTO 词汇表 VALUES(6,'translation','翻译','英语','通用','中国大陆');"
                            "INSERT INTO 词汇表 VALUES(7,'page','页面','英语','通用','中国大陆');"),
              "");
    // Port 0 leaves the port to the server; waitUntilListening returns the one it actually listens
    // on, which becomes the window's translation port.
    test::ServiceProcess server(LINDORA_TRANSLATED_PROGRAM,
                                {"--address", "127.0.0.1", "--port", "0", "--database", database});
    const int port = server.waitUntilListening();
    ASSERT_GT(port, 0);

    const std::string fixtures = std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/";
    // A mixed folder: the owner file ~$sample.docx and notes.pdf must stay out of the import list,
    // while broken.docx is listed but cannot be read as a zip archive.
    in.write("weather report.txt", "Weather report\r\n\r\nRain in the north.");
    in.write("web page.html", "<html><body><h1>Translation page</h1><p>The weather page.</p></body></html>");
    std::filesystem::copy_file(fixtures + "sample.docx", in.path() / "sample.docx");
    std::filesystem::copy_file(fixtures + "sample.doc", in.path() / "legacy.doc");
    in.write("~$sample.docx", "owner file");
    in.write("broken.docx", "not a zip archive");
    in.write("notes.pdf", "not listed");

    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    MainWindow::Options options;
    options.dictionary.port = 0;
    options.translationPort = port;
    MainWindow window(settings, dialogs, handles, options);
    window.startUp();
    settings.setServerAddress("127.0.0.1");
    settings.setFullExportDirectory(out.path().string());
    window.show();
    window.SelectPage(5);

    // The folder answer is queued before the click, so the scripted dialog returns it when the
    // click asks for a folder.
    dialogs.answerPickFolder(in.path().string());
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮25")), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮33")), Qt::LeftButton);
    BatchPage* page = window.batchPage();
    // The five readable kinds in this order; neither the owner file nor the PDF appears.
    EXPECT_EQ(page->importListBox()->toPlainText(),
              QStringLiteral("legacy.doc\nbroken.docx\nsample.docx\nweb page.html\nweather report.txt"));

    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮31")), Qt::LeftButton);
    // Waits up to 120 s for the job to end, then handles the events it posted at its end before
    // the checks read the message list and the progress bar.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isJobRunning(); }, 120000));
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();

    // The export ends with exactly one message; broken.docx makes it report 4 saved and 1 not
    // saved.
    ASSERT_EQ(dialogs.messages().size(), 1u);
    // broken.docx cannot be read: it is counted, not saved.
    EXPECT_EQ(dialogs.messages()[0].text,
              "已保存到" + out.path().string() + "\r\n已保存 4 个文档，1 个文档未保存（原因见输出）");
    EXPECT_EQ(window.findChild<QProgressBar*>(QStringLiteral("进度条2"))->value(), 100);
    // The result is stored as GBK. For "Weather report\r\n\r\nRain in the north." the blank line
    // is dropped, glossary terms are replaced whatever their case, a full stop closes each
    // paragraph, and four spaces follow each line break.
    EXPECT_EQ(GbkToUtf8(out.read("（完整翻译）weather report.doc")),
              "天气 报告.\r\n    雨 in the north.\r\n    ");
    EXPECT_NE(
        GbkToUtf8(out.read("（完整翻译）sample.doc")).find("The quick brown 狐狸 jumps over the lazy 狗."),
        std::string::npos);
    EXPECT_NE(GbkToUtf8(out.read("（完整翻译）web page.doc")).find("翻译 页面."), std::string::npos);
    // An unreadable document leaves no result file, only a line in the output box.
    EXPECT_FALSE(std::filesystem::exists(out.path() / "（完整翻译）broken.doc"));
    const QString output = page->outputBox()->toPlainText();
    EXPECT_TRUE(output.contains(qs(in.file("broken.docx") + "--->无法读取，未翻译：")))
        << output.toStdString();
    // The legacy .doc can only be converted when LibreOffice is available, so its result is
    // checked only then.
    if (LibreOfficeConverter().isAvailable()) {
        EXPECT_NE(GbkToUtf8(out.read("（完整翻译）legacy.doc")).find("狐狸"), std::string::npos);
    }

    // Then a preview of the same folder: the translations in the output box.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮29")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isJobRunning(); }, 120000));
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    // The preview adds a second message and writes its translations to the output box rather than
    // to files.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[1].text, "预览翻译结束");
    // In the box text a preview entry is the path, a 38-dash rule, then each translated paragraph
    // indented by four spaces, with \n separating the lines.
    EXPECT_TRUE(page->outputBox()->toPlainText().contains(qs(in.file("weather report.txt") + "\n" +
                                                             std::string(38, '-') +
                                                             "\n    天气 报告.\n    雨 in the north.\n")))
        << page->outputBox()->toPlainText().toStdString();

    // Only when LINDORA_SCREENSHOT_DIR is set; without it the test saves nothing.
    if (const char* shots = std::getenv("LINDORA_SCREENSHOT_DIR")) {
        // As a translator sees it: the output at its start.
        page->outputBox()->moveCursor(QTextCursor::Start);
        page->outputBox()->ensureCursorVisible();
        QApplication::processEvents();
        EXPECT_TRUE(window.grab().save(QString::fromUtf8(shots) + QStringLiteral("/page5-batch-run.png")));
    }
}

} // namespace
} // namespace lindora

#endif
