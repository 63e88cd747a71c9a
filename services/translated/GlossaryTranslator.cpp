#include "GlossaryTranslator.h"

#include "support/Strings.h"
#include "support/Text.h"

#include <cstdint>
#include <optional>
#include <sqlite3.h>
#include <vector>

namespace lindora::translated {

namespace {

struct Span {
    std::size_t begin;
    std::size_t end;
};

// A broken sequence reads as U+FFFD, which separates words.
std::uint32_t decodeAt(std::string_view text, std::size_t pos, std::size_t* length)
{
    const Utf8Char c = DecodeUtf8(text.substr(pos));
    *length = c.length;
    return c.codePoint;
}

bool isWordCodePoint(std::uint32_t cp)
{
    if (cp < 0x80) {
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    }
    // Latin-1 signs, punctuation, symbols and the CJK and full-width marks separate
    // words like ASCII punctuation does; every other character is part of a word.
    return !((cp >= 0x80 && cp <= 0xBF) || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x2BFF) ||
             (cp >= 0x3000 && cp <= 0x303F) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
             (cp >= 0xFF00 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) ||
             (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65) || cp == 0xFFFD);
}

bool isJoiner(std::uint32_t cp)
{
    return cp == '\'' || cp == '-' || cp == 0x2019; // don't, ice-cream, don’t
}

bool isBlank(std::uint32_t cp)
{
    return cp == ' ' || cp == '\t' || cp == '\r' || cp == '\n' || cp == 0xA0 || cp == 0x3000;
}

// The words of a text: runs of word characters, with an apostrophe or hyphen
// between two word characters kept inside the word.
std::vector<Span> words(std::string_view text)
{
    std::vector<Span> spans;
    std::size_t pos = 0;
    bool inWord = false;
    std::size_t wordBegin = 0;
    while (pos < text.size()) {
        std::size_t length = 0;
        const std::uint32_t cp = decodeAt(text, pos, &length);
        if (isWordCodePoint(cp)) {
            if (!inWord) {
                inWord = true;
                wordBegin = pos;
            }
        } else if (inWord) {
            bool joins = false;
            if (isJoiner(cp) && pos + length < text.size()) {
                std::size_t nextLength = 0;
                joins = isWordCodePoint(decodeAt(text, pos + length, &nextLength));
            }
            if (!joins) {
                spans.push_back({wordBegin, pos});
                inWord = false;
            }
        }
        pos += length;
    }
    if (inWord) {
        spans.push_back({wordBegin, text.size()});
    }
    return spans;
}

void appendLower(std::string& key, std::string_view word)
{
    for (const char c : word) {
        key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

// How the text between two words enters a key: blanks alone become one blank,
// punctuation stays without its blanks ("U.S." and "U. S." both give "u.s").
// Longer stretches of punctuation end a phrase.
std::optional<std::string> gapKey(std::string_view gap)
{
    std::string key;
    std::size_t pos = 0;
    while (pos < gap.size()) {
        std::size_t length = 0;
        const std::uint32_t cp = decodeAt(gap, pos, &length);
        if (!isBlank(cp)) {
            key.append(gap.substr(pos, length));
        }
        pos += length;
    }
    if (key.empty()) {
        return std::string(" ");
    }
    if (key.size() > 4) {
        return std::nullopt;
    }
    return key;
}

struct LanguageName {
    std::string_view code;
    std::string_view language;
};

constexpr LanguageName kLanguages[] = {
    {"lienzh", "英语"}, {"fr", "法语"},     {"dezh", "德语"},     {"ru", "俄语"},     {"ja", "日语"},
    {"ko", "韩语"},     {"it", "意大利语"}, {"eszh", "西班牙语"}, {"ar", "阿拉伯语"}, {"el", "希腊语"},
};

constexpr std::string_view kEnglish = "英语";

// English function words: a terminology gives them a meaning ("the" -> 那), but
// replacing them alone turns a sentence into noise. They still start phrases
// ("in vitro").
constexpr std::string_view kEnglishFunctionWords[] = {
    "a",     "an",   "the",  "of",    "in",    "on",   "at",    "to",    "for",   "by",    "with",   "from",
    "and",   "or",   "but",  "as",    "is",    "are",  "was",   "were",  "be",    "been",  "am",     "it",
    "its",   "this", "that", "these", "those", "he",   "she",   "we",    "they",  "you",   "i",      "me",
    "him",   "her",  "us",   "them",  "my",    "our",  "your",  "their", "his",   "not",   "no",     "do",
    "does",  "did",  "has",  "have",  "had",   "will", "would", "can",   "could", "shall", "should", "may",
    "might", "must", "if",   "so",    "than",  "then", "there", "here",  "which", "who",   "whom",   "what",
};

bool isEnglishFunctionWord(std::string_view key)
{
    for (const std::string_view word : kEnglishFunctionWords) {
        if (key == word) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string GlossaryTranslator::languageOfCode(std::string_view languageCode)
{
    for (const auto& entry : kLanguages) {
        if (entry.code == languageCode) {
            return std::string(entry.language);
        }
    }
    return std::string(kEnglish);
}

void GlossaryTranslator::addTerm(std::string_view language, std::string_view word, std::string_view meaning)
{
    const std::string cleanMeaning = std::string(Trim(meaning));
    const std::vector<Span> spans = words(word);
    if (spans.empty() || cleanMeaning.empty()) {
        return;
    }
    const std::string tableName = language.empty() ? std::string(kEnglish) : std::string(Trim(language));
    Table& table = m_tables[tableName];
    std::string key;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        if (i > 0) {
            const auto gap = gapKey(word.substr(spans[i - 1].end, spans[i].begin - spans[i - 1].end));
            if (!gap) {
                return; // a text the matcher could never meet
            }
            table.prefixes.insert(key);
            key += *gap;
        }
        appendLower(key, word.substr(spans[i].begin, spans[i].end - spans[i].begin));
    }
    if (spans.size() == 1 && tableName == kEnglish && isEnglishFunctionWord(key)) {
        return;
    }
    if (table.terms.emplace(std::move(key), cleanMeaning).second) {
        ++m_termCount;
    }
}

bool GlossaryTranslator::loadDatabase(const std::string& path, std::string* error)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (error) {
            *error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        }
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    // A word may have several rows (regions, domains): the mainland, general
    // meaning is preferred, then the lowest number.
    const char* sql = "SELECT 单词, 词义, 语种 FROM 词汇表 "
                      "ORDER BY 地域 IS NOT '中国大陆', 类别 IS NOT '通用', 编号";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        if (error) {
            *error = "cannot read table 词汇表 of " + path + ": " + sqlite3_errmsg(db);
        }
        sqlite3_close(db);
        return false;
    }
    const auto column = [statement](int i) {
        const unsigned char* text = sqlite3_column_text(statement, i);
        return text ? std::string_view(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, i)))
                    : std::string_view();
    };
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        addTerm(column(2), column(0), column(1));
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok && error) {
        *error = "cannot read table 词汇表 of " + path + ": " + sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

TranslationResult GlossaryTranslator::translate(std::string_view text, std::string_view languageCode) const
{
    TranslationResult result;
    result.ok = true;
    const auto found = m_tables.find(languageOfCode(languageCode));
    if (found == m_tables.end()) {
        result.text = RepairUtf8(text);
        return result;
    }
    const Table& table = found->second;
    const std::vector<Span> spans = words(text);
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t copied = 0; // text before this offset is already in out
    std::string key;
    std::size_t i = 0;
    while (i < spans.size()) {
        key.clear();
        appendLower(key, text.substr(spans[i].begin, spans[i].end - spans[i].begin));
        const std::string* meaning = nullptr;
        std::size_t last = i;
        std::size_t j = i;
        while (true) {
            if (const auto term = table.terms.find(key); term != table.terms.end()) {
                meaning = &term->second;
                last = j;
            }
            if (j + 1 >= spans.size() || !table.prefixes.contains(key)) {
                break;
            }
            const auto gap = gapKey(text.substr(spans[j].end, spans[j + 1].begin - spans[j].end));
            if (!gap) {
                break;
            }
            ++j;
            key += *gap;
            appendLower(key, text.substr(spans[j].begin, spans[j].end - spans[j].begin));
        }
        if (meaning) {
            out.append(text.substr(copied, spans[i].begin - copied));
            out += *meaning;
            copied = spans[last].end;
            i = last + 1;
        } else {
            ++i;
        }
    }
    out.append(text.substr(copied));
    result.text = RepairUtf8(out);
    return result;
}

std::string GlossaryTranslator::describe() const
{
    return "glossary, " + std::to_string(m_termCount) + " terms";
}

} // namespace lindora::translated
