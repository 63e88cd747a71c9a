/*
 * Recognizes a single statement shape, SELECT * FROM name WHERE 单词 LIKE 'text' with an optional
 * LIMIT n and trailing semicolons, with keywords matched case-insensitively. It then splits the
 * LIKE pattern into literal runs between the wildcards % and _, from which it derives an FTS5
 * phrase query of the long runs and the distinct characters outside ASCII. Lengths are counted in
 * UTF-8 characters, not bytes.
 */
#include "SubstringQuery.h"

#include "support/Strings.h"

#include <algorithm>
#include <cctype>

namespace lindora {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isWordChar(char c)
{
    // Every byte from 0x80 up counts, so all bytes of a multi-byte UTF-8 character stay inside a
    // name such as 词汇表.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// A cursor over the statement that takes keywords, names and literals.
class Reader final {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    void skipSpace()
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos])) {
            ++m_pos;
        }
    }

    bool keyword(std::string_view word)
    {
        skipSpace();
        if (!StartsWithNoCase(m_text.substr(m_pos), word)) {
            return false;
        }
        const std::size_t end = m_pos + word.size();
        // A keyword must end at a word boundary: "SELECT*" passes because '*' is no word
        // character, while "SELECTED" is refused.
        if (end < m_text.size() && isWordChar(m_text[end]) && isWordChar(word.back())) {
            return false;
        }
        m_pos = end;
        return true;
    }

    // A bare name: letters, digits, "_" and every byte of a multi-byte character.
    std::optional<std::string> name()
    {
        skipSpace();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && isWordChar(m_text[m_pos])) {
            ++m_pos;
        }
        if (m_pos == start || std::isdigit(static_cast<unsigned char>(m_text[start]))) {
            return std::nullopt;
        }
        return std::string(m_text.substr(start, m_pos - start));
    }

    std::optional<std::string> stringLiteral()
    {
        skipSpace();
        if (m_pos >= m_text.size() || m_text[m_pos] != '\'') {
            return std::nullopt;
        }
        std::string value;
        std::size_t i = m_pos + 1;
        while (i < m_text.size()) {
            // A doubled quote stands for one quote, so 'it''s' yields it's; a literal with no
            // closing quote fails and leaves the position unmoved.
            if (m_text[i] == '\'') {
                if (i + 1 < m_text.size() && m_text[i + 1] == '\'') {
                    value += '\'';
                    i += 2;
                    continue;
                }
                m_pos = i + 1;
                return value;
            }
            value += m_text[i++];
        }
        return std::nullopt;
    }

    std::optional<long long> number()
    {
        skipSpace();
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) {
            ++m_pos;
        }
        // At most 18 digits keeps std::stoll from overflowing; digits run straight into a word
        // character, as in "10x", are refused.
        if (m_pos == start || m_pos - start > 18 || (m_pos < m_text.size() && isWordChar(m_text[m_pos]))) {
            return std::nullopt;
        }
        return std::stoll(std::string(m_text.substr(start, m_pos - start)));
    }

    bool symbol(char c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool atEnd()
    {
        skipSpace();
        // Any number of trailing semicolons, with spaces between them, is accepted; any other text
        // left over rejects the statement.
        while (m_pos < m_text.size() && m_text[m_pos] == ';') {
            ++m_pos;
            skipSpace();
        }
        return m_pos == m_text.size();
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::size_t Utf8Length(std::string_view text)
{
    // Counts code points as the bytes that are not continuation bytes: "词a" is 4 bytes, 2
    // characters.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !isContinuation(c); }));
}

std::optional<SubstringQuery> SubstringQuery::recognize(std::string_view sql)
{
    Reader r(sql);
    SubstringQuery q;
    if (!r.keyword("SELECT") || !r.symbol('*') || !r.keyword("FROM")) {
        return std::nullopt;
    }
    auto table = r.name();
    if (!table || !r.keyword("WHERE")) {
        return std::nullopt;
    }
    auto column = r.name();
    // The column name is compared byte for byte, so only exactly 单词 is recognized.
    if (!column || *column != "单词" || !r.keyword("LIKE")) {
        return std::nullopt;
    }
    auto pattern = r.stringLiteral();
    if (!pattern) {
        return std::nullopt;
    }
    // LIMIT is optional, but once the keyword is there a missing or bad number rejects the whole
    // statement.
    if (r.keyword("LIMIT")) {
        q.limit = r.number();
        if (!q.limit) {
            return std::nullopt;
        }
    }
    if (!r.atEnd()) {
        return std::nullopt;
    }
    q.table = std::move(*table);
    q.pattern = std::move(*pattern);
    return q;
}

std::vector<std::string> SubstringQuery::literalRuns() const
{
    std::vector<std::string> runs;
    std::string run;
    for (const char c : pattern) {
        // Both wildcards split the pattern, since '_' also matches a character: "%词汇_表%" gives the
        // runs "词汇" and "表".
        if (c == '%' || c == '_') {
            if (!run.empty()) {
                runs.push_back(std::move(run));
                run.clear();
            }
        } else {
            run += c;
        }
    }
    if (!run.empty()) {
        runs.push_back(std::move(run));
    }
    return runs;
}

std::size_t SubstringQuery::longestRun() const
{
    std::size_t longest = 0;
    for (const auto& run : literalRuns()) {
        longest = std::max(longest, Utf8Length(run));
    }
    return longest;
}

std::string SubstringQuery::phraseQuery(std::size_t minChars) const
{
    std::string query;
    for (const auto& run : literalRuns()) {
        // Runs shorter than minChars characters are dropped; when none remain the result is empty,
        // which the caller takes as "no phrase query".
        if (Utf8Length(run) < minChars) {
            continue;
        }
        if (!query.empty()) {
            query += " AND ";
        }
        // Each run becomes a double-quoted FTS5 phrase with its inner quotes doubled, and the
        // phrases are joined with AND so a row must contain every run.
        query += '"';
        for (const char c : run) {
            query += c;
            if (c == '"') {
                query += '"';
            }
        }
        query += '"';
    }
    return query;
}

std::vector<std::string> SubstringQuery::wideCharacters() const
{
    std::vector<std::string> out;
    for (const auto& run : literalRuns()) {
        for (std::size_t i = 0; i < run.size();) {
            std::size_t n = 1;
            // Groups a lead byte with the continuation bytes after it, stopping at the end of the
            // run.
            while (i + n < run.size() && isContinuation(run[i + n])) {
                ++n;
            }
            // Only characters outside ASCII are kept, once each, in first-seen order: "%中a中文%"
            // gives ["中", "文"].
            if (static_cast<unsigned char>(run[i]) >= 0x80) {
                std::string c = run.substr(i, n);
                if (std::find(out.begin(), out.end(), c) == out.end()) {
                    out.push_back(std::move(c));
                }
            }
            i += n;
        }
    }
    return out;
}

} // namespace lindora
