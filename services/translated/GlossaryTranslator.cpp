#include "GlossaryTranslator.h"

#include "support/Strings.h"
#include "support/TermWords.h"
#include "support/Text.h"

#include <optional>
#include <sqlite3.h>
#include <vector>

namespace lindora::translated {

namespace {

// How the text between two words enters a key: blanks alone become one blank,
// punctuation stays without its blanks ("U.S." and "U. S." both give "u.s").
// Longer stretches of punctuation end a phrase.
std::optional<std::string> gapKey(std::string_view gap)
{
    std::string key;
    std::size_t pos = 0;
    while (pos < gap.size()) {
        const Utf8Char c = DecodeUtf8(gap.substr(pos));
        if (!IsTermBlank(c.codePoint)) {
            key.append(gap.substr(pos, c.length));
        }
        pos += c.length;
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
    const std::vector<WordSpan> spans = SplitTermWords(word);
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
        AppendLowerAscii(key, word.substr(spans[i].begin, spans[i].end - spans[i].begin));
    }
    if (spans.size() == 1 && tableName == kEnglish && IsEnglishFunctionWord(key)) {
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
    // Another process may hold the file for a moment: lindora-dictd starting on it,
    // or folding in the log a killed run left. Wait for it instead of giving up.
    constexpr int kBusyTimeoutMs = 10000;
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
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
    const std::vector<WordSpan> spans = SplitTermWords(text);
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t copied = 0; // text before this offset is already in out
    std::string key;
    std::size_t i = 0;
    while (i < spans.size()) {
        key.clear();
        AppendLowerAscii(key, text.substr(spans[i].begin, spans[i].end - spans[i].begin));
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
            AppendLowerAscii(key, text.substr(spans[j].begin, spans[j].end - spans[j].begin));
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
