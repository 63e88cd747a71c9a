/*
 * Rewrites a client's statement into PostgreSQL's form after splitting it into top-level tokens.
 * translate trims the statement and refuses, through topLevelTokens, any statement with an
 * unterminated quote, a block comment or a "$" outside quotes. A recognized substring search on
 * 词汇表 becomes a LIKE statement with its pattern as $1, going through 词汇表_chars or
 * lindora_wide_characters when the pattern is short. Otherwise orderPosition looks for a select of
 * plain columns from 词汇表 with no order of its own, and "ORDER BY 编号" is spliced in before a
 * closing LIMIT n or at the end. Any other statement passes through as its trimmed text with no
 * parameters.
 */
#include "PostgresDialect.h"

#include "SubstringQuery.h"

#include <algorithm>
#include <cctype>

namespace lindora {

namespace {

// ASCII white space only, with no dependence on the locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Every byte of 0x80 and above counts as a word character, so each UTF-8 character of a name such
// as 词汇表 stays inside one Word token.
bool isWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// start is the token's byte offset in the trimmed statement; orderPosition cuts the text there.
struct Token {
    enum Kind { Word, Literal, Identifier, Symbol } kind;
    std::string text; // words upper-cased (ASCII)
    std::size_t start;
};

// The statement's tokens outside parentheses; false when it holds something PostgreSQL
// would read differently.
bool topLevelTokens(std::string_view s, std::vector<Token>& tokens)
{
    // depth counts the open parentheses; tokens inside them are not recorded, so a subquery's FROM
    // or ORDER is never seen at the top level. An unmatched ')' makes depth negative, and after
    // that no token is recorded.
    int depth = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const std::size_t start = i;
        if (isSpace(c)) {
            ++i;
        } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // '...', "...", `...` and [...] are each read as one token. A doubled closing quote
            // inside continues it (as in 'it''s'); ']' has no doubled form.
            const char close = c == '[' ? ']' : c;
            ++i;
            while (i < s.size()) {
                if (s[i] == close) {
                    if (close != ']' && i + 1 < s.size() && s[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // A quote that never closes refuses the whole statement.
            if (i >= s.size()) {
                return false;
            }
            ++i;
            if (depth == 0) {
                // Only single quotes give a Literal; the other three kinds give an Identifier,
                // which isPlainName accepts as a column name.
                tokens.push_back({c == '\'' ? Token::Literal : Token::Identifier,
                                  std::string(s.substr(start, i - start)), start});
            }
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            // A "--" comment runs to the newline and leaves no token, so a "$" inside it is not
            // refused.
            while (i < s.size() && s[i] != '\n') {
                ++i;
            }
        } else if ((c == '/' && i + 1 < s.size() && s[i + 1] == '*') || c == '$') {
            // A block comment or any "$" outside quotes refuses the statement.
            return false;
        } else if (isWordChar(c)) {
            while (i < s.size() && isWordChar(s[i])) {
                ++i;
            }
            if (depth == 0) {
                // Words are stored in capitals so that keywords compare by one spelling: "from"
                // becomes "FROM".
                std::string word(s.substr(start, i - start));
                for (auto& ch : word) {
                    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                }
                tokens.push_back({Token::Word, std::move(word), start});
            }
        } else {
            // Only an outermost '(' is recorded, and ')' is never recorded, so "count(x)" leaves
            // the tokens count and "(".
            if (c == '(') {
                if (depth == 0) {
                    tokens.push_back({Token::Symbol, "(", start});
                }
                ++depth;
            } else if (c == ')') {
                --depth;
            } else if (depth == 0) {
                tokens.push_back({Token::Symbol, std::string(1, c), start});
            }
            ++i;
        }
    }
    return true;
}

bool isPlainName(const Token& t)
{
    // Keywords such as FROM are Words and pass this test; orderPosition refuses them separately. A
    // token starting with a digit, or a Literal, is not a plain name.
    return t.kind == Token::Identifier || (t.kind == Token::Word && !std::isdigit(static_cast<unsigned char>(t.text[0])));
}

// Where " ORDER BY 编号" goes into a select of plain columns from 词汇表 without an order:
// before its closing LIMIT n, or at its end. npos when the statement is of another shape.
std::size_t orderPosition(std::string_view s, const std::vector<Token>& t)
{
    // Trace for "SELECT 编号, 单词 FROM 词汇表 WHERE 单词 = 'a' LIMIT 10": the columns are read up to i = 4
    // (FROM), the table matches and i becomes 6, end becomes 10 (LIMIT), t[6] is WHERE, no
    // forbidden word lies in 6..9, and the result is t[10].start, the offset of LIMIT.
    if (t.empty() || t[0].kind != Token::Word || t[0].text != "SELECT") {
        return std::string_view::npos;
    }
    std::size_t i = 1;
    // "*" must stand alone: after "SELECT *, x" the next token is ",", which fails the FROM test
    // below.
    if (i < t.size() && t[i].text == "*") {
        ++i;
    } else {
        while (true) {
            // Names separated by commas. A function call leaves "(" after its name, which then
            // fails the FROM test, and DISTINCT or ALL refuse the statement at once.
            if (i >= t.size() || !isPlainName(t[i]) || t[i].text == "FROM" || t[i].text == "DISTINCT" ||
                t[i].text == "ALL") {
                return std::string_view::npos;
            }
            ++i;
            if (i < t.size() && t[i].text == ",") {
                ++i;
                continue;
            }
            break;
        }
    }
    if (i + 1 >= t.size() || t[i].text != "FROM" || t[i + 1].text != "词汇表") {
        return std::string_view::npos;
    }
    i += 2;
    std::size_t end = t.size();
    // a closing LIMIT n, as the page's TOP n becomes
    if (t.size() >= 2 && t[t.size() - 2].text == "LIMIT" && std::isdigit(static_cast<unsigned char>(t.back().text[0]))) {
        end = t.size() - 2;
    }
    // After the table only WHERE may follow, so an alias, a join or any other clause refuses the
    // statement.
    if (i < end && t[i].text != "WHERE") {
        return std::string_view::npos;
    }
    // Any of these words at the top level means the statement orders, groups, combines or joins
    // rows of its own.
    for (std::size_t k = i; k < end; ++k) {
        const std::string& w = t[k].text;
        if (t[k].kind == Token::Word &&
            (w == "ORDER" || w == "GROUP" || w == "HAVING" || w == "UNION" || w == "INTERSECT" || w == "EXCEPT" ||
             w == "WINDOW" || w == "LIMIT" || w == "OFFSET" || w == "JOIN" || w == "FROM")) {
            return std::string_view::npos;
        }
    }
    // With no closing LIMIT the order goes at the very end of the trimmed text.
    return end == t.size() ? s.size() : t[end].start;
}

std::string_view trimmed(std::string_view s)
{
    // Trailing semicolons are dropped along with white space, so "SELECT 1 ;\n" becomes "SELECT 1"
    // and an order appended at the end stays inside the statement.
    while (!s.empty() && (isSpace(s.back()) || s.back() == ';')) {
        s.remove_suffix(1);
    }
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

} // namespace

bool PostgresDialect::isLocation(std::string_view database)
{
    // A plain prefix test: rfind at position 0 matches only at the start.
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::string PostgresDialect::quoteIdentifier(std::string_view name)
{
    // For example, a"b becomes "a""b".
    std::string out = "\"";
    for (const char c : name) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out + "\"";
}

std::optional<PostgresStatement> PostgresDialect::translate(std::string_view statement)
{
    const std::string_view s = trimmed(statement);
    std::vector<Token> tokens;
    if (!topLevelTokens(s, tokens)) {
        return std::nullopt;
    }
    // The recognized pattern always becomes $1.
    if (const auto q = SubstringQuery::recognize(s); q && q->table == "词汇表") {
        PostgresStatement out;
        out.sql = "SELECT * FROM 词汇表 WHERE ";
        out.parameters.push_back(q->pattern);
        // a trigram needs three characters; shorter Chinese look-ups go by their characters
        if (q->longestRun() < 3) {
            std::vector<std::string> characters = q->wideCharacters();
            std::sort(characters.begin(), characters.end());
            characters.erase(std::unique(characters.begin(), characters.end()), characters.end());
            if (characters.size() == 1) {
                // the character's rows in 词汇表_chars come in 编号 order: the walk stops
                // at the limit instead of sorting every term that holds the character
                out.sql = "SELECT t.* FROM 词汇表_chars c JOIN 词汇表 t ON t.编号 = c.编号 "
                          "WHERE c.字 = $2 AND t.单词 LIKE $1 ORDER BY c.编号";
                // The single character is $2 and is compared to c.字.
                out.parameters.push_back(characters.front());
                if (q->limit) {
                    out.sql += " LIMIT " + std::to_string(*q->limit);
                }
                return out;
            }
            std::string wide;
            for (const auto& c : characters) {
                wide += c;
            }
            // The characters are joined in sorted order into $2 and required through @>. With no
            // wide characters, LIKE alone decides.
            if (!wide.empty()) {
                out.sql += "lindora_wide_characters(单词) @> lindora_wide_characters($2::text) AND ";
                out.parameters.push_back(wide);
            }
        }
        // ORDER BY 编号 gives the same row order as SQLite.
        out.sql += "单词 LIKE $1 ORDER BY 编号";
        if (q->limit) {
            out.sql += " LIMIT " + std::to_string(*q->limit);
        }
        return out;
    }
    const std::size_t at = orderPosition(s, tokens);
    if (at == std::string_view::npos) {
        // Any other shape runs unchanged apart from the trim.
        return PostgresStatement{std::string(s), {}};
    }
    // on a line of its own, so a "--" comment before it cannot swallow it
    std::string sql(s.substr(0, at));
    sql += "\nORDER BY 编号";
    // For example, "...WHERE x LIMIT 10" becomes "...WHERE x \nORDER BY 编号\nLIMIT 10".
    if (at < s.size()) {
        sql += '\n';
        sql += s.substr(at);
    }
    return PostgresStatement{std::move(sql), {}};
}

} // namespace lindora
