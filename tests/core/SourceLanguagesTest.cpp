// The source-language box's table and what each choice does to the settings.
#include "core/SourceLanguages.h"

#include "core/TranslationSettings.h"

#include <gtest/gtest.h>
#include <string>

namespace lindora {
namespace {

TEST(SourceLanguagesTest, EachItemSetsItsCodeAndSomeSwitchToSentenceMode)
{
    // One row per index of kSourceLanguages: the name it must show, the code it sets, and the mode
    // that results when it is chosen from default settings.
    const struct {
        const char* name;
        const char* code;
        const char* mode; // the mode after choosing it from the defaults
    } items[] = {
        {"英语", "lienzh", kParagraphMode}, {"法语", "fr", kSentenceMode},
        {"德语", "dezh", kParagraphMode},   {"俄语", "ru", kSentenceMode},
        {"日语", "ja", kSentenceMode},      {"韩语", "ko", kSentenceMode},
        {"意大利语", "it", kSentenceMode},  {"西班牙语", "eszh", kSentenceMode},
        {"阿拉伯语", "ar", kSentenceMode},  {"希腊语", "el", kSentenceMode},
    };
    // The sizes must match so that table index and row index refer to the same language.
    ASSERT_EQ(kSourceLanguages.size(), std::size(items));
    for (int index = 0; index < static_cast<int>(std::size(items)); ++index) {
        const auto& item = items[index];
        EXPECT_STREQ(kSourceLanguages[static_cast<std::size_t>(index)].name, item.name);
        TranslationSettings settings;
        // Setting a different code first means a choice that left the code unchanged would fail,
        // even for "lienzh".
        settings.setLanguageCode("before");
        // Fresh settings each time, so every choice starts from kParagraphMode.
        EXPECT_TRUE(ChooseSourceLanguage(settings, index));
        EXPECT_EQ(settings.languageCode(), item.code) << item.name;
        EXPECT_EQ(settings.translationMode(), item.mode) << item.name;
    }
}

TEST(SourceLanguagesTest, ModeIsNotSwitchedBackAndOtherIndexesChangeNothing)
{
    TranslationSettings settings;
    // 法语 then 英语: the sentence mode stays.
    ChooseSourceLanguage(settings, 1);
    // Choosing a language whose row shows kParagraphMode does not switch an existing sentence mode
    // back.
    ChooseSourceLanguage(settings, 0);
    EXPECT_EQ(settings.languageCode(), "lienzh");
    EXPECT_EQ(settings.translationMode(), kSentenceMode);

    // Indexes below zero or past the end return false and leave the defaults as they were.
    for (const int index : {-1, 10, 1000}) {
        TranslationSettings untouched;
        EXPECT_FALSE(ChooseSourceLanguage(untouched, index));
        EXPECT_EQ(untouched.languageCode(), "lienzh");
        EXPECT_EQ(untouched.translationMode(), kParagraphMode);
    }
}

} // namespace
} // namespace lindora
