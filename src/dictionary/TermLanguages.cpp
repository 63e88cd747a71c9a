/*
 * Maps the ways term files name languages and Chinese regions onto the 语种 and 地域 names of 词汇表, and
 * back to the codes export writes. Every lookup reads one of three constant tables: kLanguages for
 * foreign languages, kRegions for Chinese region subtags and kChineseNames for header names of
 * Chinese. subtags() splits a code so that its first subtag picks the language and later subtags
 * pick the region. 语种 and 地域 names are matched exactly after trimming; codes, aliases and Chinese
 * names are matched after ASCII lower-casing.
 */
#include "dictionary/TermLanguages.h"

#include "support/Strings.h"

#include <array>
#include <cctype>

namespace lindora {

namespace {

// Empty aliases only pad the array to four and are skipped by findLanguage. Table order matters:
// the first entry that matches wins.
struct Language {
    std::string_view name; // 语种
    std::string_view code; // what export writes
    // Other ways files name it: ISO 639-2 codes, English and Chinese names.
    std::array<std::string_view, 4> aliases;
};

// The first ten are the languages of the source-language box and the translation
// server; the rest are common in clients' term bases.
constexpr Language kLanguages[] = {
    {"英语", "en", {"eng", "english", "英文", ""}},
    {"法语", "fr", {"fra", "fre", "french", "法文"}},
    {"德语", "de", {"deu", "ger", "german", "德文"}},
    {"俄语", "ru", {"rus", "russian", "俄文", ""}},
    {"日语", "ja", {"jpn", "japanese", "日文", ""}},
    {"韩语", "ko", {"kor", "korean", "韩文", "朝鲜语"}},
    {"意大利语", "it", {"ita", "italian", "意大利文", ""}},
    {"西班牙语", "es", {"spa", "spanish", "西班牙文", ""}},
    {"阿拉伯语", "ar", {"ara", "arabic", "阿拉伯文", ""}},
    {"希腊语", "el", {"ell", "gre", "greek", "希腊文"}},
    {"葡萄牙语", "pt", {"por", "portuguese", "葡萄牙文", ""}},
    {"荷兰语", "nl", {"nld", "dut", "dutch", "荷兰文"}},
    {"瑞典语", "sv", {"swe", "swedish", "", ""}},
    {"丹麦语", "da", {"dan", "danish", "", ""}},
    {"挪威语", "no", {"nor", "nb", "norwegian", ""}},
    {"芬兰语", "fi", {"fin", "finnish", "", ""}},
    {"波兰语", "pl", {"pol", "polish", "", ""}},
    {"捷克语", "cs", {"ces", "cze", "czech", ""}},
    {"匈牙利语", "hu", {"hun", "hungarian", "", ""}},
    {"罗马尼亚语", "ro", {"ron", "rum", "romanian", ""}},
    {"土耳其语", "tr", {"tur", "turkish", "", ""}},
    {"乌克兰语", "uk", {"ukr", "ukrainian", "", ""}},
    {"希伯来语", "he", {"heb", "hebrew", "iw", ""}},
    {"波斯语", "fa", {"fas", "per", "persian", ""}},
    {"印地语", "hi", {"hin", "hindi", "", ""}},
    {"泰语", "th", {"tha", "thai", "泰文", ""}},
    {"越南语", "vi", {"vie", "vietnamese", "越南文", ""}},
    {"印尼语", "id", {"ind", "indonesian", "印度尼西亚语", ""}},
    {"马来语", "ms", {"msa", "may", "malay", ""}},
};

// The subtag is compared with both sides lower-cased in TermRegionOf, so "tw" and "TW" both match.
struct Region {
    std::string_view subtag; // ISO 3166 code, upper case
    std::string_view name;   // 地域
};

// ChineseCodeForRegion builds its code only from this list, so a 地域 not listed here has no export
// code.
constexpr Region kRegions[] = {
    {"CN", "中国大陆"}, {"TW", "台湾"}, {"HK", "香港"}, {"SG", "新加坡"}, {"MO", "澳门"},
};

// Names of Chinese as spreadsheets write them in a header, with the 地域 they imply
// (empty: the default).
struct ChineseName {
    std::string_view name;
    std::string_view region;
};

// The ASCII entries are lower case because findChineseName lowers its key first, so "Chinese
// (Traditional)" matches and gives 台湾.
constexpr ChineseName kChineseNames[] = {
    {"中文", ""},
    {"汉语", ""},
    {"华语", ""},
    {"chinese", ""},
    {"简体中文", ""},
    {"中文简体", ""},
    {"简中", ""},
    {"繁体中文", "台湾"},
    {"中文繁体", "台湾"},
    {"繁中", "台湾"},
    {"粤语", "香港"},
    {"chinese (simplified)", ""},
    {"chinese (traditional)", "台湾"},
};

// These are compared with the lower-cased first subtag, so "ZH-tw", "cmn" and "yue-HK" all count
// as Chinese.
constexpr std::string_view kChineseCodes[] = {"zh", "zho", "chi", "cmn", "yue"};

// The cast keeps UTF-8 bytes above 0x7F from reaching std::isalnum as negative values, for which
// its behaviour is undefined.
bool isAsciiAlnum(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The subtags of a language code ("zh-Hant_TW" -> zh, Hant, TW), or nothing when the
// text is not one: 2 or 3 letters, then subtags of 1 to 8 letters or digits.
std::vector<std::string_view> subtags(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The loop runs one step past the end so that the last part is cut too. For example,
    // "zh-Hant_TW" gives zh, Hant, TW. An empty part ("en-", "a--b") or one longer than 8
    // characters rejects the whole text.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-' || text[i] == '_') {
            const std::string_view part = text.substr(start, i - start);
            if (part.empty() || part.size() > 8) {
                return {};
            }
            for (const char c : part) {
                if (!isAsciiAlnum(c)) {
                    return {};
                }
            }
            parts.push_back(part);
            start = i + 1;
        }
    }
    // The first part must be 2 or 3 letters. "english" fails this, and so does "英语", whose bytes
    // are not ASCII, so the callers then use the whole text.
    if (parts.empty() || parts.front().size() < 2 || parts.front().size() > 3) {
        return {};
    }
    for (const char c : parts.front()) {
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return {};
        }
    }
    return parts;
}

// 语种 names are compared with the trimmed text as written. Codes and aliases are compared with a
// key: the lower-cased first subtag for a code, otherwise the lower-cased whole text. For example,
// "EN-us" gives key "en" and "English" gives key "english"; both lead to 英语. Chinese has no entry,
// so it gives nullptr.
const Language* findLanguage(std::string_view codeOrName)
{
    const std::string_view text = Trim(codeOrName);
    if (text.empty()) {
        return nullptr;
    }
    const std::vector<std::string_view> parts = subtags(text);
    const std::string key = LowerAscii(parts.empty() ? text : parts.front());
    for (const Language& language : kLanguages) {
        if (text == language.name || key == language.code) {
            return &language;
        }
        for (const std::string_view alias : language.aliases) {
            if (!alias.empty() && key == alias) {
                return &language;
            }
        }
    }
    return nullptr;
}

// Only an exact match after trimming and lower-casing counts; "中文版" matches nothing.
const ChineseName* findChineseName(std::string_view text)
{
    const std::string key = LowerAscii(Trim(text));
    for (const ChineseName& name : kChineseNames) {
        if (key == name.name) {
            return &name;
        }
    }
    return nullptr;
}

} // namespace

const std::vector<std::string_view>& TermLanguageNames()
{
    // Built once on the first call, in kLanguages order. The views point into the constexpr table,
    // so they stay valid for the whole run.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        for (const Language& language : kLanguages) {
            out.push_back(language.name);
        }
        return out;
    }();
    return names;
}

std::string TermLanguageOf(std::string_view codeOrName)
{
    const Language* language = findLanguage(codeOrName);
    return language ? std::string(language->name) : std::string();
}

// Only a 语种 name is accepted here, not a code: "英语" gives "en", while "en" gives an empty string.
std::string TermLanguageCode(std::string_view language)
{
    for (const Language& entry : kLanguages) {
        if (Trim(language) == entry.name) {
            return std::string(entry.code);
        }
    }
    return {};
}

bool IsChineseLanguage(std::string_view codeOrName)
{
    // Names are tried before codes because a name such as "chinese" would never pass subtags() (7
    // letters).
    if (findChineseName(codeOrName)) {
        return true;
    }
    const std::vector<std::string_view> parts = subtags(Trim(codeOrName));
    if (parts.empty()) {
        return false;
    }
    const std::string primary = LowerAscii(parts.front());
    for (const std::string_view code : kChineseCodes) {
        if (primary == code) {
            return true;
        }
    }
    return false;
}

// A listed name carries its region directly, and an empty one means the default. Otherwise the
// first two-letter subtag found in kRegions decides at once, so "zh-Hant-HK" gives 香港 while
// "zh-Hant" gives 台湾. A two-letter subtag not listed (such as "US") is passed over.
std::string TermRegionOf(std::string_view chineseCodeOrName)
{
    if (const ChineseName* name = findChineseName(chineseCodeOrName)) {
        return std::string(name->region.empty() ? kDefaultTermRegion : name->region);
    }
    const std::vector<std::string_view> parts = subtags(Trim(chineseCodeOrName));
    bool traditional = false;
    // The loop starts at 1 because the first subtag is the language.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string part = LowerAscii(parts[i]);
        if (part.size() == 2) {
            for (const Region& region : kRegions) {
                if (part == LowerAscii(region.subtag)) {
                    return std::string(region.name);
                }
            }
        } else if (part == "hant") {
            traditional = true;
        }
    }
    if (traditional) {
        return "台湾";
    }
    // Cantonese with neither a region nor Hant gives 香港, but "yue-CN" gives 中国大陆 because its
    // region subtag has already decided.
    if (!parts.empty() && LowerAscii(parts.front()) == "yue") {
        return "香港";
    }
    return std::string(kDefaultTermRegion);
}

std::string ChineseCodeForRegion(std::string_view region)
{
    for (const Region& entry : kRegions) {
        if (Trim(region) == entry.name) {
            return "zh-" + std::string(entry.subtag);
        }
    }
    return {};
}

// Requiring a parsable code keeps header names as written. "zh-TW" becomes 台湾 and "zh" becomes
// 中国大陆, but "chinese", "台湾" and "en-GB" stay unchanged.
std::string TermRegionFromCell(std::string_view cell)
{
    const std::string_view text = Trim(cell);
    if (!subtags(text).empty() && IsChineseLanguage(text)) {
        return TermRegionOf(text);
    }
    return std::string(text);
}

} // namespace lindora
