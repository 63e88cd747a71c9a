/*
 * Rewrites statements and cuts batches by scanning the text byte by byte. skipSpace and
 * matchKeyword find whole-word keywords at a position, and trimStart and trimEnd strip the
 * statement's edges before translate looks at its first keyword. split walks through quotes and
 * comments so that only a semicolon outside them ends a piece, then asks isBlank whether each
 * piece should be dropped. No state is kept between calls.
 */
#include "SqlDialect.h"

#include "support/Strings.h"

#include <cctype>

namespace lindora {

namespace {

// The six ASCII white-space bytes are tested directly, so unlike std::isspace the result does not
// depend on the current locale.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isWordChar(char c)
{
    // Bytes >= 0x80 belong to UTF-8 characters, which SQLite also takes as identifier parts.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::size_t skipSpace(std::string_view text, std::size_t pos)
{
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

// When the keyword stands at pos as a whole word (any case), returns the position after it.
std::size_t matchKeyword(std::string_view text, std::size_t pos, std::string_view keyword)
{
    // StartsWithNoCase compares the keyword against the rest of the text. npos is the "no match"
    // answer that every caller tests.
    if (!StartsWithNoCase(text.substr(pos), keyword)) {
        return std::string_view::npos;
    }
    const std::size_t end = pos + keyword.size();
    // A word character right after the keyword means it is only a prefix. "SELECTED" does not
    // match SELECT, while "SELECT*" does.
    if (end < text.size() && isWordChar(text[end])) {
        return std::string_view::npos;
    }
    return end;
}

std::string_view trimEnd(std::string_view text)
{
    // Semicolons count as trailing space here, so "SELECT 1 ; ;" becomes "SELECT 1".
    while (!text.empty() && (isSpace(text.back()) || text.back() == ';')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view trimStart(std::string_view text)
{
    return text.substr(skipSpace(text, 0));
}

} // namespace

std::string SqlDialect::translate(std::string_view statement)
{
    // Both edges are trimmed first. Every keyword test below therefore starts at position 0, and a
    // final ";" never lands after the added LIMIT.
    const std::string_view text = trimEnd(trimStart(statement));

    std::size_t pos = matchKeyword(text, 0, "SELECT");
    if (pos != std::string_view::npos) {
        std::size_t afterQuantifier = pos;
        // An optional DISTINCT or ALL may sit between SELECT and TOP. afterQuantifier marks where
        // the copied prefix ends, whether or not one is found.
        std::size_t q = matchKeyword(text, skipSpace(text, pos), "DISTINCT");
        if (q == std::string_view::npos) {
            q = matchKeyword(text, skipSpace(text, pos), "ALL");
        }
        if (q != std::string_view::npos) {
            afterQuantifier = q;
        }
        const std::size_t topStart = skipSpace(text, afterQuantifier);
        const std::size_t top = matchKeyword(text, topStart, "TOP");
        if (top != std::string_view::npos) {
            std::size_t digits = skipSpace(text, top);
            std::size_t digitsEnd = digits;
            while (digitsEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[digitsEnd]))) {
                ++digitsEnd;
            }
            // "TOP n" needs a blank or the select list after the number; "TOP 10PERCENT"
            // and friends are left for SQLite to refuse.
            if (digitsEnd > digits && digitsEnd - digits <= 18 &&
                (digitsEnd == text.size() || !isWordChar(text[digitsEnd]))) {
                // The prefix keeps the original spelling and case of SELECT and the quantifier.
                // TOP and its number are dropped, and the rest follows after one blank.
                std::string out(text.substr(0, afterQuantifier));
                out += ' ';
                out += trimStart(text.substr(digitsEnd));
                // on a line of its own, so a trailing "--" comment cannot swallow it
                out += "\nLIMIT ";
                out += text.substr(digits, digitsEnd - digits);
                return out;
            }
        }
        return std::string(text);
    }

    pos = matchKeyword(text, 0, "DELETE");
    if (pos != std::string_view::npos) {
        const std::size_t star = skipSpace(text, pos);
        // Only "DELETE", then "*", then a whole-word FROM is rewritten. "DELETE FROM t" falls
        // through and comes back only trimmed.
        if (star < text.size() && text[star] == '*') {
            const std::size_t from = matchKeyword(text, skipSpace(text, star + 1), "FROM");
            if (from != std::string_view::npos) {
                // Example: "delete * from t" has pos 6 and from 13, giving "delete" + " FROM" + "
                // t".
                std::string out(text.substr(0, pos));
                out += " FROM";
                out += text.substr(from);
                return out;
            }
        }
    }
    return std::string(text);
}

std::vector<std::string> SqlDialect::split(std::string_view statements)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = statements.size();
    // Emits statements[start, end) unless isBlank finds only white space and comments in it, so
    // "a;;b" yields just "a" and "b".
    auto flush = [&](std::size_t end) {
        std::string_view piece = statements.substr(start, end - start);
        if (!isBlank(piece)) {
            pieces.emplace_back(piece);
        }
    };
    while (i < n) {
        const char c = statements[i];
        // Inside a quoted span a semicolon is plain text. An opening "[" closes with "]", and
        // every other opener closes with itself.
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            ++i;
            while (i < n) {
                if (statements[i] == close) {
                    // a doubled quote stands for one quote inside the literal
                    if (close != ']' && i + 1 < n && statements[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // Steps past the closing quote. An unterminated literal runs to the end of the input,
            // so everything after it stays in one piece.
            i = i < n ? i + 1 : n;
        } else if (c == '-' && i + 1 < n && statements[i + 1] == '-') {
            // A line comment stops at the newline without consuming it, so a semicolon on the next
            // line still splits.
            while (i < n && statements[i] != '\n') {
                ++i;
            }
        } else if (c == '/' && i + 1 < n && statements[i + 1] == '*') {
            const std::size_t end = statements.find("*/", i + 2);
            // An unclosed block comment takes in the rest of the input.
            i = end == std::string_view::npos ? n : end + 2;
        } else if (c == ';') {
            flush(i);
            // The semicolon belongs to neither piece; the next piece starts right after it.
            start = ++i;
        } else {
            ++i;
        }
    }
    flush(n);
    return pieces;
}

bool SqlDialect::isBlank(std::string_view text)
{
    // Empty text counts as blank. An unclosed block comment makes the rest of the text blank, the
    // same way split skips it.
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSpace(text[i])) {
            ++i;
        } else if (text.substr(i, 2) == "--") {
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
        } else if (text.substr(i, 2) == "/*") {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace lindora
