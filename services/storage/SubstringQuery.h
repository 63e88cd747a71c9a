#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// The dictionary page's substring search, as the service has it after its dialect
// (TOP n is LIMIT n): SELECT * FROM table WHERE 单词 LIKE '<pattern>' [LIMIT n].
// Recognised so that it can be answered from an index instead of a scan, with the
// same rows in the same order; anything of another shape is left to the database.
struct SubstringQuery {
    std::string table;   // as written
    std::string pattern; // the LIKE pattern, its doubled quotes undone
    std::optional<long long> limit;

    // Keywords in any case, any white space between the parts; the pattern one string
    // literal. Nothing else may follow.
    static std::optional<SubstringQuery> recognize(std::string_view sql);

    // The pieces of the pattern between its wildcards (% and _), in order, empty ones
    // left out. Every row the pattern matches holds each of them (ASCII case aside).
    std::vector<std::string> literalRuns() const;

    // The longest of the literal runs in characters (UTF-8 code points).
    std::size_t longestRun() const;

    // A full-text query that holds for every row that holds the runs of at least
    // minChars characters: "run" AND "run" ..., quotes doubled. Empty when no run is
    // that long.
    std::string phraseQuery(std::size_t minChars) const;

    // The distinct characters outside ASCII of the pattern's literal runs, in order of
    // first appearance (LIKE compares them exactly, so each must be in a matching row).
    std::vector<std::string> wideCharacters() const;
};

// Code points in a UTF-8 text.
std::size_t Utf8Length(std::string_view text);

} // namespace lindora
