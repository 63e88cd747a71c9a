// The "导 出" buttons of the three pages that save their output, in the window as
// the program builds it, at a fixed clock: each writes one file whose whole name
// is the page's beginning and the time stamp, holding the output as GBK.
#include "app/MainWindow.h"
#include "core/Clock.h"
#include "documents/ResultExport.h"
#include "support/Text.h"
#include "testsupport/ScriptedDialogs.h"
#include "testsupport/TempDir.h"
#include "ui/Widgets.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lindora {
namespace {

// 2024-03-05 09:05:07 in the local zone: a morning hour reads the same on a 12-hour
// and a 24-hour clock.
Clock::TimePoint localMorning()
{
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 5;
    local.tm_sec = 7;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

std::vector<std::string> fileNames(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    return names;
}

TEST(PageExportNames, EachPageWritesItsWholeNameAtTheClocksTime)
{
    struct Case {
        const char* page;
        const char* box;
        const char* button;
        const char* output;
        const char* name;
        const char* gbkText;
    };
    const Case cases[] = {
        // the first 20 GBK bytes of the output, the line break written "__"
        {"文本翻译", "edittext2", "按钮24", "译文：第一段\n第二段 end",
         "译文：第一段__第二段2024年03月05日 09时05分07秒.doc", "译文：第一段\r\n第二段 end"},
        // the paragraph indent is no part of the name
        {"文本翻译", "edittext2", "按钮24", "\n    Short answer.",
         "Short answer.2024年03月05日 09时05分07秒.doc", "\r\n    Short answer."},
        {"批量导入", "edittext12", "按钮37", "译文\n第二行", "翻译预览2024年03月05日 09时05分07秒.doc",
         "译文\r\n第二行"},
        {"在线辅助", "编辑框2wai", "按钮24wai", "    随机接口1：译文\n第二行",
         "（在线辅助）2024年03月05日 09时05分07秒.doc", "    随机接口1：译文\r\n第二行"},
    };

    FixedClock clock(localMorning());
    TranslationSettings settings;
    test::ScriptedDialogs dialogs;
    DocumentReaderHandles handles;
    MainWindow::Options options;
    options.dictionary.port = 0; // nothing listens there: no service is reached
    options.clock = &clock;
    MainWindow window(settings, dialogs, handles, options);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::TempDir exports;
        settings.setTextExportDirectory(exports.path().string());
        auto* box = window.findChild<QPlainTextEdit*>(qs(c.box));
        auto* button = window.findChild<QPushButton*>(qs(c.button));
        ASSERT_NE(box, nullptr);
        ASSERT_NE(button, nullptr);
        box->setPlainText(qs(c.output));
        button->click();

        EXPECT_EQ(fileNames(exports.path()), std::vector<std::string>{c.name}) << c.page;
        EXPECT_EQ(exports.read(c.name), Utf8ToGbk(c.gbkText)) << c.page;
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back().text, std::string(kExportSavedPrefix) + exports.path().string());
    }
}

} // namespace
} // namespace lindora
