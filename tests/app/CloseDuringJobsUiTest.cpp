// Closing the window while the batch job, the search and the content viewer each
// wait on a converter that hangs (a stand-in that sleeps): the window goes within
// two seconds, and no converter is left behind.
#include "app/MainWindow.h"
#include "batch/BatchPage.h"
#include "documents/WvWareConverter.h"
#include "search/SearchPage.h"
#include "search/SearchResultModel.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/SpecialFiles.h"
#include "testsupport/TempDir.h"

#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace lindora {
namespace {

const std::string kLegacyWord{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

TEST(CloseDuringJobs, TheWindowGoesWithinTwoSecondsAndNoConverterIsLeft)
{
    test::TempDir tools, batchIn, searchIn, viewerIn, out;
    const std::string wvWare = test::WriteSleepingProgram(tools.path().string(), "wvWare");
    const DocumentReader::Converters converters = {std::make_shared<WvWareConverter>(wvWare)};
    batchIn.write("a.doc", kLegacyWord + "batch");
    searchIn.write("b.doc", kLegacyWord + "search");
    viewerIn.write("c.doc", kLegacyWord + "viewer");

    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles(converters);
    MainWindow::Options options;
    options.dictionary.port = 0; // nothing listens: the dictionary fails at once
    options.converters = converters;
    auto window = std::make_unique<MainWindow>(settings, dialogs, handles, options);
    window->startUp();
    window->show();

    // The viewer reads c.doc.
    SearchPage* search = window->searchPage();
    dialogs.answerPickFolder(viewerIn.path().string());
    search->browse();
    ASSERT_TRUE(QTest::qWaitFor([&] { return search->results()->rowCount() == 1; }));
    search->showRow(0);
    // The search reads b.doc.
    search->findChild<QLineEdit*>(QStringLiteral("edittext_load"))
        ->setText(QString::fromStdString(searchIn.path().string()));
    search->findChild<QLineEdit*>(QStringLiteral("edittext_keyword"))->setText(QStringLiteral("x"));
    search->startSearch();
    // The summary job reads a.doc.
    window->settingsPage()
        ->directoryBox(ExportDirectory::Summary)
        ->setText(QString::fromStdString(out.path().string()));
    BatchPage* batch = window->batchPage();
    batch->importDirectoryBox()->setText(QString::fromStdString(batchIn.path().string()));
    batch->importList();
    batch->startJob(BatchKind::Summary);

    const std::vector<pid_t> converting = test::WaitForPids(wvWare + ".pids", 3);
    ASSERT_EQ(converting.size(), 3u);

    const auto closing = std::chrono::steady_clock::now();
    window->closeWindow();
    window.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(2));
    for (const pid_t pid : converting)
        EXPECT_FALSE(test::IsRunning(pid)) << "converter " << pid << " outlived the window";
}

} // namespace
} // namespace lindora
