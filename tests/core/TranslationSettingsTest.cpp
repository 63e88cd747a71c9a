/*
 * Tests TranslationSettings, which holds the mode text, language code, preview and summary
 * lengths, server address and three export directories. resetToDefaults restores only the mode,
 * code and lengths. isParagraphMode holds only for the exact paragraph-mode text. Reads on other
 * threads must always return a whole value while the UI writes.
 */
#include "core/TranslationSettings.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace lindora {
namespace {

TEST(TranslationSettings, StartsWithDefaultsAndResetKeepsPublishedValues)
{
    TranslationSettings settings;
    EXPECT_EQ(settings.translationMode(), "分段翻译（推荐）");
    EXPECT_TRUE(settings.isParagraphMode());
    EXPECT_EQ(settings.languageCode(), "lienzh");
    EXPECT_EQ(settings.previewLength(), 800);
    EXPECT_EQ(settings.summaryLength(), 3000);
    EXPECT_EQ(settings.serverAddress(), "");
    EXPECT_EQ(settings.textExportDirectory(), "");

    settings.setTranslationMode("分句翻译");
    settings.setLanguageCode("lizhen");
    settings.setPreviewLength(1600);
    settings.setSummaryLength(5000);
    settings.setServerAddress("10.0.0.7");
    settings.setTextExportDirectory("/home/u/文本");
    settings.setSummaryExportDirectory("/home/u/概要");
    settings.setFullExportDirectory("/home/u/完整");
    EXPECT_FALSE(settings.isParagraphMode());

    // The address and export directories keep their user-set values across the reset.
    settings.resetToDefaults();
    EXPECT_EQ(settings.translationMode(), "分段翻译（推荐）");
    EXPECT_EQ(settings.languageCode(), "lienzh");
    EXPECT_EQ(settings.previewLength(), 800);
    EXPECT_EQ(settings.summaryLength(), 3000);
    EXPECT_EQ(settings.serverAddress(), "10.0.0.7");
    EXPECT_EQ(settings.textExportDirectory(), "/home/u/文本");
    EXPECT_EQ(settings.summaryExportDirectory(), "/home/u/概要");
    EXPECT_EQ(settings.fullExportDirectory(), "/home/u/完整");
}

TEST(TranslationSettings, AnyOtherModeTextIsSentenceMode)
{
    TranslationSettings settings;
    // Only the exact default text counts as paragraph mode: empty text, and the text without its
    // bracketed suffix, both count as sentence mode.
    for (const char* mode : {"分句翻译", "", "分段翻译"}) {
        settings.setTranslationMode(mode);
        EXPECT_FALSE(settings.isParagraphMode()) << mode;
    }
}

// Jobs read while the UI writes: every read must see one whole value.
TEST(TranslationSettings, ReadersNeverSeeTornValues)
{
    TranslationSettings settings;
    // Long strings of different lengths, so a read that mixes two writes would match neither.
    const std::string longA(300, 'a');
    const std::string longB(500, 'b');
    std::atomic<bool> done{false};
    // Atomic, because all three readers may increment it at the same time.
    std::atomic<int> bad{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::string address = settings.serverAddress();
                // Empty is allowed because the address starts empty before the first write.
                if (!address.empty() && address != longA && address != longB)
                    ++bad;
                const std::string mode = settings.translationMode();
                if (mode != kParagraphMode && mode != kSentenceMode)
                    ++bad;
            }
        });
    }
    // Many alternating writes give the readers repeated chances to overlap a write.
    for (int i = 0; i < 20000; ++i) {
        settings.setServerAddress(i % 2 ? longA : longB);
        settings.setTranslationMode(i % 2 ? kSentenceMode : kParagraphMode);
    }
    // Readers stop at their next check. They are joined before bad is read, so every count is
    // included.
    done = true;
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace lindora
