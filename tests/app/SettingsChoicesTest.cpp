// The settings page's items and index rules, its messages and the address check.
#include "app/SettingsChoices.h"

#include <gtest/gtest.h>
#include <optional>

namespace lindora {
namespace {

// Index and value lookups are inverse for every item. The recommended item's caption carries a
// suffix, but its value is the bare number.
TEST(SettingsChoices, LengthItemsAndTheirIndexRules)
{
    // The items as the combo boxes show them, with the values they set.
    const std::pair<const char*, int> preview[] = {
        {"400", 400}, {"600", 600}, {"800（推荐）", 800}, {"1000", 1000}, {"1200", 1200}};
    // Asserted first, so the loop cannot read past the end of a shorter item list.
    ASSERT_EQ(kPreviewLengthItems.size(), std::size(preview));
    for (std::size_t i = 0; i < std::size(preview); ++i) {
        EXPECT_STREQ(kPreviewLengthItems[i].caption, preview[i].first);
        EXPECT_EQ(PreviewLengthAt(static_cast<int>(i)), preview[i].second);
        EXPECT_EQ(PreviewLengthIndex(preview[i].second), static_cast<int>(i));
    }
    const std::pair<const char*, int> summary[] = {{"1000", 1000}, {"1500", 1500},         {"2000", 2000},
                                                   {"2500", 2500}, {"3000（推荐）", 3000}, {"3500", 3500},
                                                   {"4000", 4000}, {"4500", 4500},         {"5000", 5000}};
    ASSERT_EQ(kSummaryLengthItems.size(), std::size(summary));
    for (std::size_t i = 0; i < std::size(summary); ++i) {
        EXPECT_STREQ(kSummaryLengthItems[i].caption, summary[i].first);
        EXPECT_EQ(SummaryLengthAt(static_cast<int>(i)), summary[i].second);
        EXPECT_EQ(SummaryLengthIndex(summary[i].second), static_cast<int>(i));
    }
    // The defaults of the settings record are the recommended items.
    EXPECT_EQ(PreviewLengthIndex(TranslationSettings().previewLength()), 2);
    // The record's defaults, 800 and 3000, sit at indices 2 and 4.
    EXPECT_EQ(SummaryLengthIndex(TranslationSettings().summaryLength()), 4);

    // An index outside the items changes nothing.
    for (int index : {-1, 5, 100})
        EXPECT_EQ(PreviewLengthAt(index), std::nullopt) << index;
    for (int index : {-1, 9, 100})
        EXPECT_EQ(SummaryLengthAt(index), std::nullopt) << index;
    // A value that is no item gives -1, the index a Qt combo box uses for no selection.
    EXPECT_EQ(PreviewLengthIndex(700), -1);
    EXPECT_EQ(SummaryLengthIndex(0), -1);
}

// Mode lookups have no range check: index 0 alone is paragraph mode, so negative and past-the-end
// indices fall to sentence mode. Any caption but the paragraph one maps to index 1.
TEST(SettingsChoices, ModeIndexZeroIsParagraphModeAndEveryOtherSentenceMode)
{
    EXPECT_STREQ(kTranslationModeItems[0], "分段翻译（推荐）");
    EXPECT_STREQ(kTranslationModeItems[1], "分句翻译");
    EXPECT_EQ(TranslationModeAt(0), "分段翻译（推荐）");
    for (int index : {1, 2, -1, 7})
        EXPECT_EQ(TranslationModeAt(index), "分句翻译") << index;
    EXPECT_EQ(TranslationModeIndex("分段翻译（推荐）"), 0);
    EXPECT_EQ(TranslationModeIndex("分句翻译"), 1);
    EXPECT_EQ(TranslationModeIndex("anything else"), 1);
}

TEST(SettingsChoices, MissingDirectoryMessages)
{
    // The three messages differ only in the name of the directory they concern.
    EXPECT_STREQ(MissingDirectoryMessage(ExportDirectory::Text),
                 "文本导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录");
    EXPECT_STREQ(MissingDirectoryMessage(ExportDirectory::Summary),
                 "概要导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录");
    EXPECT_STREQ(MissingDirectoryMessage(ExportDirectory::Full),
                 "完全导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录");
}

// Four octets of decimal digits from 0 to 255, with no leading zero except a lone 0, and no signs,
// spaces, hex or trailing text.
TEST(SettingsChoices, DottedIpv4IsFourNumbersUpTo255WithoutLeadingZeros)
{
    // Both ends of the range pass; 256 and 999 fail, as do three or five octets and empty parts.
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},    {"0.0.0.0", true},    {"255.255.255.255", true},
        {"192.168.1.20", true}, {"256.1.1.1", false}, {"1.2.3.999", false},
        {"1.2.3", false},       {"1.2.3.4.5", false}, {"1.2.3.", false},
        {".1.2.3", false},      {"1..2.3", false},    {"01.2.3.4", false},
        {"1.2.3.00", false},    {"1.2.3.4 ", false},  {" 1.2.3.4", false},
        {"1.2.3.-4", false},    {"+1.2.3.4", false},  {"1.2.3.4; rm -rf ~", false},
        {"localhost", false},   {"", false},          {"1234.1.1.1", false},
        {"0x7f.0.0.1", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsDottedIpv4(text), valid) << text;
}

} // namespace
} // namespace lindora
