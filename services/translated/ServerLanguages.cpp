/*
 * Translates between the codes the program sends in "lan" and the language tags other tools write,
 * using one fixed table for both directions, and tells from a tag whether and how it names
 * Chinese. Tags go through subtags() first, so case and the separator do not matter; only the
 * primary subtag picks a language, and later subtags only pick a Chinese script.
 */
#include "ServerLanguages.h"

#include <algorithm>
#include <vector>

namespace lindora::translated {

namespace {

struct Language {
    std::string_view code;
    std::string_view tag;
    std::string_view alpha3; // ISO 639-2, both forms where they differ
    std::string_view alpha3b;
};

// Each row holds the program's code, its tag, then the two ISO 639-2 forms;
// ServerCodeOfLanguageTag matches either form, so "ger" and "deu" both give "dezh".
constexpr Language kLanguages[] = {
    {"lienzh", "en", "eng", "eng"}, {"fr", "fr", "fra", "fre"}, {"dezh", "de", "deu", "ger"},
    {"ru", "ru", "rus", "rus"},     {"ja", "ja", "jpn", "jpn"}, {"ko", "ko", "kor", "kor"},
    {"it", "it", "ita", "ita"},     {"eszh", "es", "spa", "spa"}, {"ar", "ar", "ara", "ara"},
    {"el", "el", "ell", "gre"},
};

// The subtags of a tag in lower case: "zh-Hant_TW" -> zh, hant, tw.
std::vector<std::string> subtags(std::string_view tag)
{
    // Starts with one empty part so front() always exists: an empty tag gives one empty subtag,
    // which matches no row.
    std::vector<std::string> parts(1);
    for (const char c : tag) {
        if (c == '-' || c == '_') {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    return parts;
}

} // namespace

bool IsServerLanguage(std::string_view code)
{
    // An exact, case-sensitive comparison: "FR" is not a server code.
    return std::any_of(std::begin(kLanguages), std::end(kLanguages),
                       [code](const Language& language) { return language.code == code; });
}

std::string LanguageTagOfServerCode(std::string_view code)
{
    for (const Language& language : kLanguages) {
        if (language.code == code) {
            return std::string(language.tag);
        }
    }
    return std::string(code);
}

std::optional<std::string> ServerCodeOfLanguageTag(std::string_view tag)
{
    // Only the first subtag counts: "EN-us" gives "en" and so "lienzh".
    const std::string primary = subtags(tag).front();
    for (const Language& language : kLanguages) {
        if (primary == language.tag || primary == language.alpha3 || primary == language.alpha3b) {
            return std::string(language.code);
        }
    }
    return std::nullopt;
}

ChineseScript ChineseScriptOfLanguageTag(std::string_view tag)
{
    const std::vector<std::string> parts = subtags(tag);
    const std::string& primary = parts.front();
    if (primary == "yue") {
        return ChineseScript::Traditional;
    }
    if (primary != "zh" && primary != "zho" && primary != "chi" && primary != "cmn") {
        return ChineseScript::NotChinese;
    }
    // The first later subtag that names a script or region decides: "zh-Hant-CN" is Traditional,
    // "zh-CN-Hant" Simplified.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == "hans" || part == "cn" || part == "sg" || part == "my" || part == "chs") {
            return ChineseScript::Simplified;
        }
        if (part == "hant" || part == "tw" || part == "hk" || part == "mo" || part == "cht") {
            return ChineseScript::Traditional;
        }
    }
    // A bare Chinese tag such as "zh" or "cmn" counts as Simplified.
    return ChineseScript::Simplified;
}

} // namespace lindora::translated
