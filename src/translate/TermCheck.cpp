/*
 * Finds which phrases of a source text are terms in the terminology table, looks all candidate
 * phrases up in one call, and checks whether the translation holds a meaning of each term.
 * PhraseTable splits the source into words and numbers every phrase of up to kMaxTermWords words,
 * keyed in lower-case ASCII with the gaps between words normalised by appendGap. CheckTerms sends
 * the table's keys to the lookup, maps the returned rows back to phrase numbers, and counts terms
 * with longestMatches; MeaningIndex then answers each meaning without rescanning the translation.
 * MarkTerm repeats the matching with the result's terms and turns byte ranges into UTF-16
 * positions through utf16Ranges.
 */
#include "translate/TermCheck.h"

#include "support/Strings.h"
#include "support/TermWords.h"
#include "support/Text.h"
#include "translate/EverydayWords.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

namespace lindora {

namespace {

using term_check::kMaxTermWords;
using term_check::Phrase;

// Folds through AppendLowerAscii, as the phrase keys do, so a term folded here compares equal to
// the key the table built.
std::string lowerAscii(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendLowerAscii(out, text);
    return out;
}

// "the", "a" and "an" never start a term: a terminology that knows "the second" as a
// phrase would otherwise take an everyday "the second" for a term.
bool isArticle(std::string_view word)
{
    // OR-ing 0x20 lowers an ASCII capital, so "The", "THE" and "the" all match; the one-letter
    // case tests 'a' and 'A' directly.
    return (word.size() == 1 && (word[0] == 'a' || word[0] == 'A')) ||
           (word.size() == 2 && (word[0] | 0x20) == 'a' && (word[1] | 0x20) == 'n') ||
           (word.size() == 3 && (word[0] | 0x20) == 't' && (word[1] | 0x20) == 'h' &&
            (word[2] | 0x20) == 'e');
}

// Punctuation that ends a phrase: a term never reaches across a clause.
bool endsPhrase(char32_t cp)
{
    switch (cp) {
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '"':
    case 0x201C: // “
    case 0x201D: // ”
        return true;
    default:
        // CJK punctuation (、。「」...) and the full-width forms of the marks above
        return (cp >= 0x3001 && cp <= 0x303F) || cp == 0xFF0C || cp == 0xFF1B || cp == 0xFF1A ||
               cp == 0xFF01 || cp == 0xFF1F || cp == 0xFF08 || cp == 0xFF09;
    }
}

// How the text between two words enters a phrase as the table stores it: each run of
// blanks as one blank, other marks as they stand ("U.S", "St. Louis", "and/or"). No
// phrase when the gap holds clause punctuation or more than a few other marks, or
// when a full stop and a blank follow a word of more than three letters: that ends a
// sentence, while shorter words before them are abbreviations ("Mr. Right", "T. rex").
bool appendGap(std::string& key, std::string_view gap, std::size_t previousWordBytes)
{
    // The limit counts UTF-8 bytes of all non-blank marks in the gap together: "/" (1 byte)
    // passes, one 3-byte mark passes, two of them (6 bytes) end the phrase.
    constexpr std::size_t kMaxMarkBytes = 4;
    constexpr std::size_t kMaxAbbreviationBytes = 3;
    std::size_t markBytes = 0;
    bool afterBlank = false;
    bool afterFullStop = false;
    std::size_t pos = 0;
    while (pos < gap.size()) {
        const Utf8Char c = DecodeUtf8(gap.substr(pos));
        if (IsTermBlank(c.codePoint)) {
            // The limit is in bytes of the previous word. For "Mr. Right", "Mr" has 2 bytes, so
            // the blank after "." is kept and the key is "mr. right". For "Louis. The", "Louis"
            // has 5 bytes and the phrase ends.
            if (afterFullStop && previousWordBytes > kMaxAbbreviationBytes) {
                return false;
            }
            // Only the first blank of a run is written, so "St.  Louis" and "St. Louis" give the
            // same key.
            if (!afterBlank) {
                key += ' ';
            }
            afterBlank = true;
        } else {
            markBytes += c.length;
            if (endsPhrase(c.codePoint) || markBytes > kMaxMarkBytes) {
                return false;
            }
            key.append(gap.substr(pos, c.length));
            afterBlank = false;
            // Once set, the flag stays set for the rest of the gap, so any later blank is judged
            // as following a full stop.
            afterFullStop = afterFullStop || c.codePoint == '.';
        }
        pos += c.length;
    }
    return true;
}

// A known phrase found in the source: its number and where it stands (UTF-8 bytes).
struct Match {
    // number indexes PhraseTable::keys. begin is where the first word starts and end is where the
    // last word ends, so the gaps between its words are included.
    int number;
    std::size_t begin;
    std::size_t end;
};

// The phrases of a source, numbered: at[i][n - 1] is the number of the phrase of n
// words that starts at word i, -1 where there is none.
struct PhraseTable {
    std::vector<WordSpan> words;
    // by number, in order of first use; reserved in full, so the views into them stay valid
    std::vector<std::string> keys;
    std::unordered_map<std::string_view, int> numbers;
    std::vector<std::array<int, kMaxTermWords>> at;

    explicit PhraseTable(std::string_view source) : words(SplitTermWords(source)), at(words.size())
    {
        // Each word start adds at most kMaxTermWords keys, so this capacity is never exceeded.
        keys.reserve(words.size() * kMaxTermWords);
        numbers.reserve(words.size() * kMaxTermWords);
        std::string key;
        for (std::size_t i = 0; i < words.size(); ++i) {
            at[i].fill(-1);
            // An article's row stays all -1, so no phrase starts there, but an earlier phrase can
            // still take it in as a later word.
            if (isArticle(source.substr(words[i].begin, words[i].end - words[i].begin))) {
                continue;
            }
            // The key grows word by word, so the n-word key extends the (n-1)-word key rather than
            // being rebuilt.
            key.clear();
            for (std::size_t n = 1; n <= kMaxTermWords && i + n <= words.size(); ++n) {
                const WordSpan& word = words[i + n - 1];
                if (n > 1) {
                    const WordSpan& previous = words[i + n - 2];
                    // A gap that fails would be crossed by every longer phrase from word i as
                    // well, so the loop stops instead of skipping.
                    if (!appendGap(key, source.substr(previous.end, word.begin - previous.end),
                                   previous.end - previous.begin)) {
                        break;
                    }
                }
                AppendLowerAscii(key, source.substr(word.begin, word.end - word.begin));
                // Only a lone function word is skipped. The continue still lets "of course" get a
                // number while "of" alone gets none.
                if (n == 1 && IsEnglishFunctionWord(key)) {
                    continue;
                }
                auto found = numbers.find(key);
                // The same key at another position reuses its number, which leaves keys distinct
                // and in order of first use, as Candidates returns them.
                if (found == numbers.end()) {
                    keys.push_back(key);
                    // The map's view points at the stored copy in keys, not at the local key,
                    // which is cleared for the next word.
                    found = numbers.emplace(keys.back(), static_cast<int>(keys.size() - 1)).first;
                }
                at[i][n - 1] = found->second;
            }
        }
    }

    // The number of a phrase, -1 when the source has none like it.
    int numberOf(std::string_view key) const
    {
        const auto found = numbers.find(key);
        return found == numbers.end() ? -1 : found->second;
    }

    // The longest known phrase at each word, the next one looked for after it.
    template <typename Known> std::vector<Match> longestMatches(const Known& known) const
    {
        std::vector<Match> matches;
        std::size_t i = 0;
        while (i < words.size()) {
            std::size_t length = 0;
            // Longest first. Slots whose phrase would run past the last word stay -1, so words[i +
            // length - 1] below stays in range.
            for (std::size_t n = kMaxTermWords; n >= 1; --n) {
                const int number = at[i][n - 1];
                if (number >= 0 && known(number)) {
                    length = n;
                    break;
                }
            }
            if (length == 0) {
                ++i;
                continue;
            }
            // Matches never overlap. With "st. louis" and "louis office" both known, "St. Louis
            // office" yields "st. louis" only, because the scan resumes after "Louis".
            matches.push_back({at[i][length - 1], words[i].begin, words[i + length - 1].end});
            i += length;
        }
        return matches;
    }
};

// Finds meanings in a translation without scanning it once per meaning: every
// character it holds, and where each pair of adjacent characters stands.
class MeaningIndex {
public:
    // Only a view of the text is kept, so the text must outlive the index.
    explicit MeaningIndex(std::string_view text) : m_text(text)
    {
        char32_t previous = 0;
        std::size_t previousAt = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const Utf8Char c = DecodeUtf8(text.substr(pos));
            m_characters.insert(c.codePoint);
            if (pos > 0) {
                // Each adjacent pair records the byte offset of its first character. Offsets are
                // stored as 32 bits.
                m_pairs[pairKey(previous, c.codePoint)].push_back(static_cast<std::uint32_t>(previousAt));
            }
            previous = c.codePoint;
            previousAt = pos;
            pos += c.length;
        }
    }

    bool contains(std::string_view meaning) const
    {
        if (meaning.empty()) {
            return false;
        }
        const Utf8Char first = DecodeUtf8(meaning);
        // A one-character meaning is answered from the character set. A longer meaning takes the
        // positions of its first two characters and compares the whole meaning at each of them.
        if (first.length == meaning.size()) {
            return m_characters.contains(first.codePoint);
        }
        const Utf8Char second = DecodeUtf8(meaning.substr(first.length));
        const auto found = m_pairs.find(pairKey(first.codePoint, second.codePoint));
        if (found == m_pairs.end()) {
            return false;
        }
        return std::any_of(found->second.begin(), found->second.end(), [&](std::uint32_t at) {
            return m_text.compare(at, meaning.size(), meaning) == 0;
        });
    }

private:
    // Code points stay below 2^21, so shifting the first by 21 bits keeps the two apart in one
    // key: 'a','b' gives (0x61 << 21) | 0x62.
    static std::uint64_t pairKey(char32_t a, char32_t b) { return (std::uint64_t{a} << 21) | b; }

    std::string_view m_text;
    std::unordered_set<char32_t> m_characters;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> m_pairs;
};

// Byte ranges of a UTF-8 text as UTF-16 ranges, in one pass over the text.
std::vector<TextRange> utf16Ranges(std::string_view text,
                                   const std::vector<std::pair<std::size_t, std::size_t>>& bytes)
{
    // Every boundary is gathered, sorted and deduplicated, so one forward walk counts UTF-16 units
    // at each. For "a😀b", bytes 0, 1, 5, 6 become units 0, 1, 3, 4, since the emoji takes two
    // units.
    std::vector<std::size_t> offsets;
    offsets.reserve(bytes.size() * 2);
    for (const auto& [begin, end] : bytes) {
        offsets.push_back(begin);
        offsets.push_back(end);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    std::vector<std::size_t> units(offsets.size());
    std::size_t pos = 0;
    std::size_t unit = 0;
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        // An offset past the end of the text gets the text's total unit count.
        while (pos < offsets[k] && pos < text.size()) {
            const Utf8Char c = DecodeUtf8(text.substr(pos));
            unit += c.codePoint >= 0x10000 ? 2 : 1;
            pos += c.length;
        }
        units[k] = unit;
    }
    const auto toUnits = [&](std::size_t offset) {
        // Every begin and end was inserted into offsets, so lower_bound lands on the exact offset.
        return units[static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) -
                                              offsets.begin())];
    };
    std::vector<TextRange> ranges;
    ranges.reserve(bytes.size());
    for (const auto& [begin, end] : bytes) {
        ranges.push_back({toUnits(begin), toUnits(end)});
    }
    return ranges;
}

void appendDistinct(std::vector<std::string>& list, std::string value)
{
    // A linear search keeps the first-seen order; the lists here are short per row.
    if (std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(std::move(value));
    }
}

} // namespace

namespace term_check {

std::vector<std::string> Candidates(std::string_view source)
{
    // The keys are distinct and in order of first use in the source.
    return PhraseTable(source).keys;
}

std::vector<Phrase> LongestMatches(std::string_view source, const std::unordered_set<std::string>& known)
{
    const PhraseTable table(source);
    std::vector<Phrase> phrases;
    for (const Match& match : table.longestMatches(
             [&](int number) { return known.contains(table.keys[static_cast<std::size_t>(number)]); })) {
        phrases.push_back({table.keys[static_cast<std::size_t>(match.number)], match.begin, match.end});
    }
    return phrases;
}

std::vector<std::string> SplitMeanings(std::string_view meaning)
{
    // The full-width marks are multi-byte. Advancing by whole characters tests separators only at
    // character starts. "港口; 码头 / 港口" gives ["港口", "码头"].
    constexpr std::string_view kSeparators[] = {"/", "；", ";", "，"};
    std::vector<std::string> meanings;
    std::size_t start = 0;
    std::size_t pos = 0;
    const auto take = [&](std::size_t end) {
        const std::string_view piece = Trim(meaning.substr(start, end - start));
        if (!piece.empty()) {
            appendDistinct(meanings, std::string(piece));
        }
    };
    while (pos < meaning.size()) {
        const auto separator =
            std::find_if(std::begin(kSeparators), std::end(kSeparators),
                         [&](std::string_view s) { return meaning.substr(pos).starts_with(s); });
        if (separator != std::end(kSeparators)) {
            take(pos);
            pos += separator->size();
            start = pos;
        } else {
            pos += DecodeUtf8(meaning.substr(pos)).length;
        }
    }
    take(meaning.size());
    return meanings;
}

} // namespace term_check

std::string TermCheckResult::summary() const
{
    return "术语 " + std::to_string(rows.size()) + " 条，译文缺 " + std::to_string(missing) + " 条";
}

TermCheckResult CheckTerms(std::string_view source, std::string_view translation, TermLookup& lookup,
                           std::stop_token stop, const EverydayWords* everyday)
{
    // A null everyday falls back to the built-in list.
    const EverydayWords& everydayWords = everyday ? *everyday : EverydayWords::BuiltIn();
    TermCheckResult result;
    const PhraseTable table(source);
    // With no candidates the lookup is never called, and the result stays Done with no rows.
    if (table.keys.empty()) {
        return result;
    }
    std::optional<std::vector<TermEntry>> entries = lookup.lookUp(table.keys, stop);
    // Checked before the entries, so a stop during the lookup reports Stopped even when rows came
    // back.
    if (stop.stop_requested()) {
        result.status = TermCheckResult::Status::Stopped;
        return result;
    }
    if (!entries) {
        result.status = TermCheckResult::Status::QueryFailed;
        return result;
    }

    // A phrase's rows, by its number in the table, and whether one of them is a term.
    std::vector<std::vector<const TermEntry*>> rowsOf(table.keys.size());
    std::vector<char> isTerm(table.keys.size(), 0);
    std::string key;
    for (const TermEntry& entry : *entries) {
        key.clear();
        // Entry words are folded the way keys were. Rows whose word is not a source phrase are
        // dropped.
        AppendLowerAscii(key, entry.word);
        if (const int number = table.numberOf(key); number >= 0) {
            rowsOf[static_cast<std::size_t>(number)].push_back(&entry);
            // One row counting as a term makes the phrase a term. rowsOf still keeps every row, so
            // the meanings of non-term rows count too.
            if (CountsAsTerm(entry, everydayWords)) {
                isTerm[static_cast<std::size_t>(number)] = 1;
            }
        }
    }

    std::vector<int> rowOfNumber(table.keys.size(), -1);
    std::vector<TermCheckRow> rows;
    std::vector<int> numberOfRow;
    for (const Match& match :
         table.longestMatches([&](int number) { return isTerm[static_cast<std::size_t>(number)] != 0; })) {
        // Each phrase gets one row, in order of first match; later matches only raise its
        // occurrences.
        int& row = rowOfNumber[static_cast<std::size_t>(match.number)];
        if (row < 0) {
            row = static_cast<int>(rows.size());
            rows.emplace_back();
            numberOfRow.push_back(match.number);
        }
        ++rows[static_cast<std::size_t>(row)].occurrences;
    }

    const MeaningIndex index(translation);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        TermCheckRow& row = rows[r];
        const auto& found = rowsOf[static_cast<std::size_t>(numberOfRow[r])];
        // isTerm is set only after an entry was pushed into rowsOf, so front() has a row.
        row.term = found.front()->word;
        std::vector<std::string> categories;
        for (const TermEntry* entry : found) {
            for (std::string& meaning : term_check::SplitMeanings(entry->meaning)) {
                appendDistinct(row.meanings, std::move(meaning));
            }
            if (const std::string_view category = Trim(entry->category); !category.empty()) {
                appendDistinct(categories, std::string(category));
            }
        }
        for (const std::string& category : categories) {
            // Joins the distinct categories with "/", e.g. "法律/经济".
            row.category += (row.category.empty() ? "" : "/") + category;
        }
        row.found = std::any_of(row.meanings.begin(), row.meanings.end(),
                                [&](const std::string& meaning) { return index.contains(meaning); });
    }
    // stable_partition keeps the order of first use within the missing group and within the found
    // group.
    std::stable_partition(rows.begin(), rows.end(), [](const TermCheckRow& row) { return !row.found; });
    result.missing = static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [](const TermCheckRow& row) { return !row.found; }));
    result.rows = std::move(rows);
    return result;
}

TermMarks MarkTerm(std::string_view source, std::string_view translation, const TermCheckResult& result,
                   std::size_t row)
{
    TermMarks marks;
    // A row out of range gives empty marks.
    if (row >= result.rows.size()) {
        return marks;
    }
    // All of the result's terms are known, not just this row's, so the greedy matching takes the
    // same longest phrases as the check. A shorter term inside a longer one is therefore not
    // marked.
    std::unordered_set<std::string> known;
    for (const TermCheckRow& each : result.rows) {
        known.insert(lowerAscii(each.term));
    }
    const std::string key = lowerAscii(result.rows[row].term);
    std::vector<std::pair<std::size_t, std::size_t>> bytes;
    for (const Phrase& match : term_check::LongestMatches(source, known)) {
        if (match.key == key) {
            bytes.emplace_back(match.begin, match.end);
        }
    }
    marks.source = utf16Ranges(source, bytes);

    bytes.clear();
    for (const std::string& meaning : result.rows[row].meanings) {
        // Each meaning's occurrences do not overlap one another, but different meanings can
        // overlap, hence the sort below.
        for (std::size_t at = translation.find(meaning); at != std::string_view::npos;
             at = translation.find(meaning, at + meaning.size())) {
            bytes.emplace_back(at, at + meaning.size());
        }
    }
    // Pairs sort by begin, so the ranges come in text order; the panel's mark stops at the first
    // range past the text's end.
    std::sort(bytes.begin(), bytes.end());
    marks.translation = utf16Ranges(translation, bytes);
    return marks;
}

} // namespace lindora
