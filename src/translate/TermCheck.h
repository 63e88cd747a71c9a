#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lindora {

class EverydayWords;

// The terminology check of the text page ("专 业"): which terms of the source are in
// the terminology table 词汇表, and does the translation use one of each term's
// meanings? The translation is only read, never changed.

// One row of 词汇表 as the check reads it.
struct TermEntry {
    std::string word;     // 单词
    std::string meaning;  // 词义, possibly several meanings (see SplitMeanings)
    std::string category; // 类别
    std::string region;   // 地域

    bool operator==(const TermEntry&) const = default;
};

// Where the check looks terms up.
class TermLookup {
public:
    virtual ~TermLookup() = default;
    // The rows whose 单词 is one of the terms (given in lower case; the table compares
    // without regard to ASCII case), a term's rows in the table's order. nullopt when
    // the table cannot be asked.
    virtual std::optional<std::vector<TermEntry>> lookUp(const std::vector<std::string>& terms,
                                                         std::stop_token stop) = 0;
};

// A stretch of text in UTF-16 code units, as a text box counts positions.
struct TextRange {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const TextRange&) const = default;
};

// One term of the source that the table knows.
struct TermCheckRow {
    std::string term;                  // as the table spells it (its first row)
    std::vector<std::string> meanings; // every meaning of every row, the preferred first
    std::string category;              // the rows' 类别, distinct, joined by "/"
    int occurrences = 0;               // how often the source uses it
    bool found = false;                // the translation holds one of the meanings
};

struct TermCheckResult {
    enum class Status { Done, ConnectionFailed, QueryFailed, Stopped };

    Status status = Status::Done;
    // Missing rows first, then found ones; each group in the order of first use in
    // the source.
    std::vector<TermCheckRow> rows;
    int missing = 0;

    // "术语 12 条，译文缺 3 条".
    std::string summary() const;
};

// The pieces of the check, public for their tests.
namespace term_check {

// Longest phrase the check looks for, in words.
inline constexpr std::size_t kMaxTermWords = 5;

// A phrase of the source: its lower-case text as the table would store it (blanks
// between words as one blank, punctuation between words kept: "u.s", "st. louis")
// and where it stands (UTF-8 bytes).
struct Phrase {
    std::string key;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// Every phrase of 1 to kMaxTermWords words that may be a term, distinct, in order of
// first use: a single English function word is none, no phrase starts with an article
// ("the", "a", "an": "the second" is the word "second"), and a phrase does not reach
// across clause punctuation (",", ";", ":", "!", "?", brackets, quotes), the end of
// a sentence (a full stop after a word of more than three letters; shorter ones are
// taken for abbreviations: "Mr. Right") or longer stretches of other punctuation.
std::vector<std::string> Candidates(std::string_view source);

// The terms of the source: at each word, the longest known phrase that starts there
// (ASCII case ignored); the next search starts after it.
std::vector<Phrase> LongestMatches(std::string_view source, const std::unordered_set<std::string>& known);

// The meanings a 词义 holds, split at "/", "；", ";" and "，", trimmed, empty ones
// dropped.
std::vector<std::string> SplitMeanings(std::string_view meaning);

} // namespace term_check

// Runs the check: finds the candidates, looks them up once (the lookup batches them),
// matches, and decides for each term whether the translation holds a meaning. A phrase
// is a term when one of its rows counts as one (CountsAsTerm, over everyday: the
// built-in list when null); the translation may then use any meaning of any of its rows.
TermCheckResult CheckTerms(std::string_view source, std::string_view translation, TermLookup& lookup,
                           std::stop_token stop = {}, const EverydayWords* everyday = nullptr);

// Where a row's term stands in the source and its meanings in the translation, for
// marking them in the two boxes (UTF-16 positions). The source is matched against
// the result's terms as the check matched it, so the marks agree with the count while
// the source is the one checked.
struct TermMarks {
    std::vector<TextRange> source;
    std::vector<TextRange> translation;
};
TermMarks MarkTerm(std::string_view source, std::string_view translation, const TermCheckResult& result,
                   std::size_t row);

} // namespace lindora
