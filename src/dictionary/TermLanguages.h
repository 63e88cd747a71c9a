#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// How term files name languages and regions, and how 词汇表 names them. 词汇表 holds
// foreign terms (单词, in the language 语种) with their Chinese meanings (词义, used in
// the region 地域); files name languages by codes ("en", "de-DE", "zh-Hant-TW") or, in
// a spreadsheet's header row, by name ("英语", "English", "简体中文").

// What an import fills in where a file says nothing.
inline constexpr std::string_view kDefaultTermLanguage = "英语";
inline constexpr std::string_view kDefaultTermCategory = "通用";
inline constexpr std::string_view kDefaultTermRegion = "中国大陆";

// The 语种 names the program uses (英语, 法语, 德语, ...), in the order the import
// offers them.
const std::vector<std::string_view>& TermLanguageNames();

// The 语种 of a language code or name of a foreign language ("en", "EN-us", "eng",
// "English", "英语", "英文" -> "英语"); empty when it is none the program knows, and
// for Chinese.
std::string TermLanguageOf(std::string_view codeOrName);

// The code export writes for a 语种 ("英语" -> "en"); empty when it has none.
std::string TermLanguageCode(std::string_view language);

// True for a code or name of Chinese in any case and form: zh, zh-CN, zh_cn,
// zh-Hans, zh-Hant-TW, zho, chi, cmn, yue, "中文", "简体中文", "Chinese", ...
bool IsChineseLanguage(std::string_view codeOrName);

// The 地域 of a Chinese code or name: the region subtag first (CN -> 中国大陆, TW -> 台湾,
// HK -> 香港, SG -> 新加坡, MO -> 澳门), then the script (Hant -> 台湾), then the
// language (yue -> 香港); otherwise 中国大陆 (plain zh, zh-Hans).
std::string TermRegionOf(std::string_view chineseCodeOrName);

// The code export writes for the Chinese of a 地域 ("中国大陆" -> "zh-CN", "台湾" ->
// "zh-TW", ...); empty for a 地域 that has none.
std::string ChineseCodeForRegion(std::string_view region);

// A 地域 cell of a spreadsheet: a Chinese code ("zh-TW") becomes its region, anything
// else stays as written.
std::string TermRegionFromCell(std::string_view cell);

} // namespace lindora
