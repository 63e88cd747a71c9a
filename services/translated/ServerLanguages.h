#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lindora::translated {

// The language codes the program sends in the field "lan" (always into Chinese):
// lienzh, fr, dezh, ru, ja, ko, it, eszh, ar, el.
bool IsServerLanguage(std::string_view code);

// The language tag of a server code, as other tools write it: lienzh -> en,
// dezh -> de, eszh -> es; the other codes are tags already.
std::string LanguageTagOfServerCode(std::string_view code);

// The server code of a language tag ("en", "EN-us", "de_DE", "eng", "fra"); nothing
// for languages the program does not translate from.
std::optional<std::string> ServerCodeOfLanguageTag(std::string_view tag);

// How a language tag names Chinese: not at all, in simplified characters (zh,
// zh-CN, zh-Hans, zh-SG, cmn, ...) or in traditional ones (zh-TW, zh-HK, zh-Hant, yue).
enum class ChineseScript { NotChinese, Simplified, Traditional };
ChineseScript ChineseScriptOfLanguageTag(std::string_view tag);

// The tag of the server's target language, in the files it writes.
inline constexpr std::string_view kTargetLanguageTag = "zh-CN";

} // namespace lindora::translated
