#pragma once

#include <array>

namespace lindora {

class TranslationSettings;

// One item of the source-language box 组合框1 of the main window.
struct SourceLanguage {
    const char* name;  // as the box shows it
    const char* code;  // the settings' languageCode
    bool sentenceMode; // choosing it switches the translation mode to "分句翻译"
};

// The items of 组合框1 in their order; item 0 matches the default "lienzh".
inline constexpr std::array<SourceLanguage, 10> kSourceLanguages = {{
    {"英语", "lienzh", false},
    {"法语", "fr", true},
    {"德语", "dezh", false},
    {"俄语", "ru", true},
    {"日语", "ja", true},
    {"韩语", "ko", true},
    {"意大利语", "it", true},
    {"西班牙语", "eszh", true},
    {"阿拉伯语", "ar", true},
    {"希腊语", "el", true},
}};

// What choosing item index of 组合框1 does to the settings: the item's language
// code, and sentence mode for the items that ask for it (the other items leave the
// mode as it is). Any other index changes nothing and gives false.
bool ChooseSourceLanguage(TranslationSettings& settings, int index);

} // namespace lindora
