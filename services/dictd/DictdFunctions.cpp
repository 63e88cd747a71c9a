/*
 * Replaces SQLite's like, glob, instr, replace, trim, ltrim, rtrim, printf and format with
 * versions that give the built-ins' results but bound their cost. Pattern matching checks a watch
 * (the owner's keepGoing) every few thousand steps and fails with "interrupted". instr and replace
 * use a linear Knuth-Morris-Pratt search, and trim checks the watch as its comparisons add up.
 * printf is refused when its widths and precisions ask for too much work, and is otherwise run on
 * a private in-memory connection whose statements are prepared once per argument count and
 * finalized in the destructor. install registers the callbacks with the DictdFunctions object as
 * user data, which each callback reads back through self().
 */
#include "DictdFunctions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#include <string>

namespace lindora {

namespace {

// Where pattern length times value length stays below this, SQLite's own matcher (at
// most a few milliseconds) does the work.
constexpr std::uint64_t kCheapMatch = 1u << 22;
// How many steps a long call takes between two looks at the watch.
constexpr std::uint64_t kStepsPerLook = 4096;

// Results of PatternMatcher::compare. kNoWildcardMatch tells a recursive caller that no later
// starting point in the string can match either, so it stops scanning instead of retrying;
// verdict() folds it into No.
constexpr int kMatch = 0;
constexpr int kNoMatch = 1;
constexpr int kNoWildcardMatch = 2;
constexpr int kEnded = 3;

// Which code points act as wildcards; a zero turns that wildcard off, as when the LIKE escape
// equals it. A nonzero matchSet means "[" opens a character class and there is no escape; zero
// means LIKE, where the matcher's other character is the escape.
struct CompareInfo {
    std::uint32_t matchAll; // "*" or "%"
    std::uint32_t matchOne; // "?" or "_"
    std::uint32_t matchSet; // "[" or 0
    // Only ASCII letters are folded when this is set.
    bool noCase;
};

constexpr CompareInfo kGlobInfo{'*', '?', '[', false};
constexpr CompareInfo kLikeInfo{'%', '_', 0, true};

// SQLite's reading of one UTF-8 character, malformed sequences included.
std::uint32_t readUtf8(const unsigned char*& z)
{
    // Indexed by the lead byte minus 0xC0; the entry is the starting value that each following
    // continuation byte extends by six bits.
    static constexpr std::array<unsigned char, 64> kLead = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
    };
    // Bytes below 0xC0, stray continuation bytes included, come back as themselves.
    std::uint32_t c = *z++;
    if (c >= 0xC0) {
        c = kLead[c - 0xC0];
        // Any number of continuation bytes is consumed; the NUL terminator stops the loop because
        // it is not of the form 10xxxxxx.
        while ((*z & 0xC0) == 0x80) {
            c = (c << 6) + (0x3F & *z++);
        }
        // Overlong forms, surrogates and U+FFFE/U+FFFF all become U+FFFD, so a malformed sequence
        // can never read as the terminator or as an ASCII wildcard.
        if (c < 0x80 || (c & 0xFFFFF800u) == 0xD800 || (c & 0xFFFFFFFEu) == 0xFFFE) {
            c = 0xFFFD;
        }
    }
    return c;
}

// ASCII fast path. At the terminator it returns 0 and still advances, so every caller stops
// reading once it sees 0.
std::uint32_t readChar(const unsigned char*& z)
{
    return z[0] < 0x80 ? *z++ : readUtf8(z);
}

// Moves past one character without decoding it, for callers that need only positions.
void skipUtf8(const unsigned char*& z)
{
    if (*z++ >= 0xC0) {
        while ((*z & 0xC0) == 0x80) {
            ++z;
        }
    }
}

// ASCII only; every other code point passes through unchanged.
std::uint32_t lowerAscii(std::uint32_t c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

std::uint32_t upperAscii(std::uint32_t c)
{
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// SQLite's patternCompare, step for step, with a look at the watch every few thousand
// steps; kEnded when the watch says stop.
class PatternMatcher final {
public:
    // Keeps references, so the CompareInfo and the watch must outlive the matcher; every caller
    // here builds all three in one scope. matchOther is the LIKE escape, or "[" for GLOB.
    PatternMatcher(const CompareInfo& info, std::uint32_t matchOther, const DictdFunctions::Watch& watch)
        : m_info(info), m_matchOther(matchOther), m_watch(watch)
    {}

    int compare(const unsigned char* zPattern, const unsigned char* zString)
    {
        const std::uint32_t matchOne = m_info.matchOne;
        const std::uint32_t matchAll = m_info.matchAll;
        const unsigned char* zEscaped = nullptr;
        std::uint32_t c = 0;
        std::uint32_t c2 = 0;
        // Each pass consumes one pattern character. Recursive calls share m_steps, so the watch
        // sees the total work of the whole search.
        while ((c = readChar(zPattern)) != 0) {
            if (!step()) {
                return kEnded;
            }
            if (c == matchAll) {
                // A run of stars and single-character wildcards collapses into one star; each
                // single wildcard eats one string character first. For "%__x" against "a", the
                // second "_" meets the end and no alignment can match.
                while ((c = readChar(zPattern)) == matchAll || (c == matchOne && matchOne != 0)) {
                    if (c == matchOne && readUtf8(zString) == 0) {
                        return kNoWildcardMatch;
                    }
                }
                // A trailing star matches whatever is left.
                if (c == 0) {
                    return kMatch;
                }
                if (c == m_matchOther) {
                    if (m_info.matchSet == 0) {
                        // LIKE escape after a star: the escaped character becomes the literal to
                        // search for. An escape at the very end of the pattern can match nowhere.
                        c = readUtf8(zPattern);
                        if (c == 0) {
                            return kNoWildcardMatch;
                        }
                    } else {
                        // "[...]" right after the "*": try every position
                        while (*zString) {
                            // The "[" is one byte, so zPattern - 1 points back at it, and the
                            // class is retried at every position of the string.
                            const int match = compare(zPattern - 1, zString);
                            if (match != kNoMatch) {
                                return match;
                            }
                            skipUtf8(zString);
                        }
                        return kNoWildcardMatch;
                    }
                }
                // ASCII literal after a star: strcspn jumps straight to the next byte that could
                // match, both cases for LIKE. The rest of the pattern is then tried just past that
                // byte; for "%b%" with LIKE the stop set is "Bb".
                if (c < 0x80) {
                    char stop[3] = {static_cast<char>(c), 0, 0};
                    if (m_info.noCase) {
                        stop[0] = static_cast<char>(upperAscii(c));
                        stop[1] = static_cast<char>(lowerAscii(c));
                    }
                    while (true) {
                        zString += std::strcspn(reinterpret_cast<const char*>(zString), stop);
                        if (zString[0] == 0) {
                            break;
                        }
                        ++zString;
                        const int match = compare(zPattern, zString);
                        if (match != kNoMatch) {
                            return match;
                        }
                    }
                } else {
                    // Non-ASCII literal: code points are compared exactly, one character at a
                    // time, with no case folding.
                    while ((c2 = readChar(zString)) != 0) {
                        if (c2 != c) {
                            continue;
                        }
                        const int match = compare(zPattern, zString);
                        if (match != kNoMatch) {
                            return match;
                        }
                    }
                }
                // The string ran out without a match, so an outer star need not try later
                // positions.
                return kNoWildcardMatch;
            }
            if (c == m_matchOther) {
                if (m_info.matchSet == 0) {
                    c = readUtf8(zPattern);
                    if (c == 0) {
                        return kNoMatch;
                    }
                    // Marks the escaped character so the check below treats an escaped single
                    // wildcard as a plain literal.
                    zEscaped = zPattern;
                } else {
                    // prior holds the last literal seen, the possible start of a range. It is
                    // reset to 0 after a range, so in "[a-c-e]" the second "-" is taken literally.
                    std::uint32_t prior = 0;
                    bool seen = false;
                    bool invert = false;
                    // A class must consume one string character, so an ended string fails it.
                    c = readUtf8(zString);
                    if (c == 0) {
                        return kNoMatch;
                    }
                    c2 = readUtf8(zPattern);
                    if (c2 == '^') {
                        invert = true;
                        c2 = readUtf8(zPattern);
                    }
                    // A "]" first in the class, after any "^", is a literal rather than the end of
                    // the class.
                    if (c2 == ']') {
                        seen = c == ']';
                        c2 = readUtf8(zPattern);
                    }
                    while (c2 && c2 != ']') {
                        // "-" makes a range only between a prior character and a following
                        // character that is not "]"; otherwise it is literal. For "[a-c]" against
                        // "b", prior is "a", c2 becomes "c", and "b" lies between them.
                        if (c2 == '-' && zPattern[0] != ']' && zPattern[0] != 0 && prior > 0) {
                            c2 = readUtf8(zPattern);
                            if (c >= prior && c <= c2) {
                                seen = true;
                            }
                            prior = 0;
                        } else {
                            if (c == c2) {
                                seen = true;
                            }
                            prior = c2;
                        }
                        c2 = readUtf8(zPattern);
                    }
                    // An unterminated class never matches. seen == invert covers both "not found,
                    // not inverted" and "found, inverted".
                    if (c2 == 0 || seen == invert) {
                        return kNoMatch;
                    }
                    // The class has consumed its one string character; go on with the pattern.
                    continue;
                }
            }
            c2 = readChar(zString);
            if (c == c2) {
                continue;
            }
            // Case folding under LIKE applies only when both characters are ASCII.
            if (m_info.noCase && c < 0x80 && c2 < 0x80 && lowerAscii(c) == lowerAscii(c2)) {
                continue;
            }
            // A single wildcard accepts any character but the terminator, unless it was escaped.
            if (c == matchOne && zPattern != zEscaped && c2 != 0) {
                continue;
            }
            return kNoMatch;
        }
        // The pattern is used up, so it matches only if the string is too.
        return *zString == 0 ? kMatch : kNoMatch;
    }

private:
    // The watch is asked only on every kStepsPerLook-th step. An empty watch never stops the
    // match.
    bool step()
    {
        if (++m_steps % kStepsPerLook != 0) {
            return true;
        }
        return !m_watch || m_watch();
    }

    const CompareInfo& m_info;
    std::uint32_t m_matchOther;
    const DictdFunctions::Watch& m_watch;
    std::uint64_t m_steps = 0;
};

// Finds a needle in time linear in the needle and the text (Knuth-Morris-Pratt), match
// after match: replace() looks for the next match from the end of the last one, so a
// search whose cost depends on the rest of the text (as memmem's does under the
// address sanitizer) would make it quadratic.
class Searcher final {
public:
    // m_border[i] is the length of the longest proper prefix of needle[0..i] that is also its
    // suffix; for "abab" it is 0, 0, 1, 2. The needle is not copied and must outlive the searcher.
    // Callers never pass an empty needle.
    Searcher(const unsigned char* needle, std::size_t size)
        : m_needle(needle), m_size(size), m_border(size, 0)
    {
        for (std::size_t i = 1, k = 0; i < size; ++i) {
            while (k > 0 && needle[i] != needle[k]) {
                k = m_border[k - 1];
            }
            k += needle[i] == needle[k] ? 1 : 0;
            m_border[i] = k;
        }
    }

    // Where the first match at or after from starts; size when there is none.
    std::size_t find(const unsigned char* text, std::size_t size, std::size_t from) const
    {
        // k starts at 0 at from, so a match overlapping the bytes before from is never found;
        // replace() relies on this for matches that do not overlap. For "aa" in "aaaa", from 0
        // gives 0, and from 2 gives 2.
        for (std::size_t i = from, k = 0; i < size; ++i) {
            while (k > 0 && text[i] != m_needle[k]) {
                k = m_border[k - 1];
            }
            // On a mismatch, k falls back along the border table, so each text byte is examined a
            // bounded number of times overall.
            if (text[i] == m_needle[k] && ++k == m_size) {
                return i + 1 - m_size;
            }
        }
        return size;
    }

private:
    const unsigned char* m_needle;
    std::size_t m_size;
    std::vector<std::size_t> m_border; // longest proper border of each prefix
};

// kNoWildcardMatch and kNoMatch both mean no match to the caller.
DictdFunctions::Match verdict(int compared)
{
    return compared == kMatch   ? DictdFunctions::Match::Yes
           : compared == kEnded ? DictdFunctions::Match::Ended
                                : DictdFunctions::Match::No;
}

DictdFunctions& self(sqlite3_context* context)
{
    // The user data is the DictdFunctions passed as this in install(), so that object must outlive
    // every use of the functions on the connection.
    return *static_cast<DictdFunctions*>(sqlite3_user_data(context));
}

// The statement's owner knows why (time limit or client gone) and reports it.
void ended(sqlite3_context* context)
{
    sqlite3_result_error(context, "interrupted", -1);
}

// like(pattern, text [, escape]) and glob(pattern, text): LIKE and GLOB as the built-in
// has them (blobs, pattern length limit, escape rules, NULL handling).
void patternFunction(sqlite3_context* context, int argc, sqlite3_value** argv, bool isLike)
{
    // Debian's SQLite is built so that LIKE and GLOB never match a blob
    static const bool blobsNeverMatch = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
    // The compile option is checked once per process; when it is set, a blob on either side gives
    // 0 before any other check.
    if (blobsNeverMatch &&
        (sqlite3_value_type(argv[0]) == SQLITE_BLOB || sqlite3_value_type(argv[1]) == SQLITE_BLOB)) {
        sqlite3_result_int(context, 0);
        return;
    }
    sqlite3* db = sqlite3_context_db_handle(context);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    // The limit is measured in bytes of the pattern as given and read from the calling connection,
    // as the built-in's "too complex" error is.
    if (patternBytes > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    CompareInfo info = isLike ? kLikeInfo : kGlobInfo;
    // For GLOB this is "[", which becomes the matcher's class character. For LIKE without ESCAPE
    // it is 0, and no pattern character can then equal it.
    std::uint32_t escape = info.matchSet;
    if (argc == 3) {
        const unsigned char* zEscape = sqlite3_value_text(argv[2]);
        // A NULL escape sets no result, which makes the call return NULL.
        if (!zEscape) {
            return;
        }
        const unsigned char* z = zEscape;
        int characters = 0;
        // Characters are counted, not bytes, so a multi-byte escape is accepted.
        while (*z) {
            skipUtf8(z);
            ++characters;
        }
        if (characters != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        z = zEscape;
        escape = readUtf8(z);
        // An escape equal to a wildcard switches that wildcard off; the character is then handled
        // only as the escape.
        if (escape == info.matchAll) {
            info.matchAll = 0;
        }
        if (escape == info.matchOne) {
            info.matchOne = 0;
        }
    }
    const unsigned char* pattern = sqlite3_value_text(argv[0]);
    const unsigned char* text = sqlite3_value_text(argv[1]);
    // NULL pattern or text gives NULL.
    if (!pattern || !text) {
        return;
    }
    const auto textBytes = static_cast<std::uint64_t>(sqlite3_value_bytes(argv[1]));
    const bool plainEscape = argc < 3 || (info.matchAll != 0 && info.matchOne != 0);
    // The fast path is taken only when the escape left both wildcards active and the size product
    // is small. A 2048-byte pattern against a 2048-byte text gives 4,194,304, exactly kCheapMatch,
    // so it still takes this path.
    if (plainEscape && static_cast<std::uint64_t>(patternBytes) * textBytes <= kCheapMatch) {
        const char* p = reinterpret_cast<const char*>(pattern);
        const char* t = reinterpret_cast<const char*>(text);
        // Both library calls return 0 on a match, so comparing with 0 gives SQL's 1 or 0.
        sqlite3_result_int(context, (isLike ? sqlite3_strlike(p, t, escape) : sqlite3_strglob(p, t)) == 0);
        return;
    }
    DictdFunctions& functions = self(context);
    // Captures the owner by reference; the watch lives only for this call.
    const DictdFunctions::Watch watch = [&functions] { return functions.keepGoing(); };
    PatternMatcher matcher(info, escape, watch);
    const DictdFunctions::Match match = verdict(matcher.compare(pattern, text));
    if (match == DictdFunctions::Match::Ended) {
        ended(context);
        return;
    }
    sqlite3_result_int(context, match == DictdFunctions::Match::Yes);
}

void likeFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    patternFunction(context, argc, argv, true);
}

void globFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    patternFunction(context, argc, argv, false);
}

// instr(haystack, needle): the built-in's result (characters before the first match plus
// one for text, bytes for two blobs, 0 when absent, 1 for an empty needle), found with
// a linear search. The built-in steps through text a character at a time, so a match can only
// start where a character does; a needle that starts with a continuation byte can
// therefore only match at the very start.
void instrFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // NULL on either side gives NULL before any conversion.
    const int typeHaystack = sqlite3_value_type(argv[0]);
    const int typeNeedle = sqlite3_value_type(argv[1]);
    if (typeHaystack == SQLITE_NULL || typeNeedle == SQLITE_NULL) {
        return;
    }
    int haystackBytes = sqlite3_value_bytes(argv[0]);
    int needleBytes = sqlite3_value_bytes(argv[1]);
    // An empty needle is found at 1, even in an empty haystack.
    if (needleBytes <= 0) {
        sqlite3_result_int(context, 1);
        return;
    }
    const unsigned char* haystack = nullptr;
    const unsigned char* needle = nullptr;
    sqlite3_value* copy1 = nullptr;
    sqlite3_value* copy2 = nullptr;
    bool isText = true;
    // Two blobs are searched as raw bytes, and the position counts bytes.
    if (typeHaystack == SQLITE_BLOB && typeNeedle == SQLITE_BLOB) {
        haystack = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
        needle = static_cast<const unsigned char*>(sqlite3_value_blob(argv[1]));
        isText = false;
    } else if (typeHaystack != SQLITE_BLOB && typeNeedle != SQLITE_BLOB) {
        haystack = sqlite3_value_text(argv[0]);
        needle = sqlite3_value_text(argv[1]);
    } else {
        // One blob and one other value: both are read as text from duplicates, so the conversion
        // happens on the copies and not on the arguments. Byte counts are taken again after the
        // conversion.
        copy1 = sqlite3_value_dup(argv[0]);
        haystack = sqlite3_value_text(copy1);
        haystackBytes = sqlite3_value_bytes(copy1);
        copy2 = sqlite3_value_dup(argv[1]);
        needle = sqlite3_value_text(copy2);
        needleBytes = sqlite3_value_bytes(copy2);
    }
    // A null needle, or a null haystack with bytes, means a copy or a conversion failed for lack
    // of memory.
    if (!needle || (haystackBytes && !haystack)) {
        sqlite3_result_error_nomem(context);
    } else {
        int position = 0;
        if (needleBytes <= haystackBytes) {
            // A needle that starts with a continuation byte is compared only at the very start.
            // needleBytes <= haystackBytes keeps memcmp inside the haystack.
            if (isText && (needle[0] & 0xC0) == 0x80) {
                position = std::memcmp(haystack, needle, static_cast<std::size_t>(needleBytes)) == 0 ? 1 : 0;
            } else {
                const auto size = static_cast<std::size_t>(haystackBytes);
                const std::size_t at =
                    Searcher(needle, static_cast<std::size_t>(needleBytes)).find(haystack, size, 0);
                const unsigned char* found = at < size ? haystack + at : nullptr;
                if (found) {
                    position = 1;
                    // Counts the character starts after the first byte, up to and including the
                    // match. For "aéb" (61 C3 A9 62) and needle "b" at byte 3, C3 and 62 count and
                    // A9 does not, giving 3.
                    for (const unsigned char* p = haystack + 1; p <= found; ++p) {
                        position += !isText || (*p & 0xC0) != 0x80 ? 1 : 0;
                    }
                }
            }
        }
        sqlite3_result_int(context, position);
    }
    sqlite3_value_free(copy1);
    sqlite3_value_free(copy2);
}

// replace(text, pattern, replacement): the built-in's result (byte-wise, leftmost
// matches that do not overlap, always text; an empty pattern, or one that starts with a
// NUL byte, gives the first argument back), found by a linear search, and the same length
// limit.
void replaceFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // NULL text, NULL pattern or NULL replacement gives NULL.
    const unsigned char* text = sqlite3_value_text(argv[0]);
    if (!text) {
        return;
    }
    const auto textBytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    const unsigned char* pattern = sqlite3_value_text(argv[1]);
    if (!pattern) {
        return;
    }
    // An empty pattern, or one whose first byte is NUL, returns the first argument itself.
    if (pattern[0] == 0) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    const auto patternBytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[1]));
    const unsigned char* replacement = sqlite3_value_text(argv[2]);
    if (!replacement) {
        return;
    }
    const auto replacementBytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[2]));
    const auto limit = static_cast<std::uint64_t>(
        sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1));
    // The text alone, with its terminator, must fit the length limit before any search is done.
    if (textBytes + 1 > limit) {
        sqlite3_result_error_toobig(context);
        return;
    }
    const Searcher searcher(pattern, patternBytes);
    auto next = [&](std::size_t from) { return searcher.find(text, textBytes, from); };
    std::uint64_t matches = 0;
    // The first pass only counts matches, so the exact output size is known before allocating.
    // Each search starts at the end of the last match, so matches never overlap.
    for (std::size_t at = next(0); at < textBytes; at = next(at + patternBytes)) {
        ++matches;
    }
    std::uint64_t size = textBytes;
    // Both byte counts came from int values, so the product cannot overflow 64 bits. For 10 bytes
    // of text, a 1-byte pattern, 3 matches and a 3-byte replacement, the size is 10 + 3 * 2 = 16.
    if (replacementBytes > patternBytes) {
        size += matches * (replacementBytes - patternBytes);
        if (size > limit) {
            sqlite3_result_error_toobig(context);
            return;
        }
    } else {
        // Each match removes at most patternBytes, so the subtraction cannot go below zero.
        size -= matches * (patternBytes - replacementBytes);
    }
    // One extra byte for the NUL terminator.
    auto* out = static_cast<unsigned char*>(sqlite3_malloc64(size + 1));
    if (!out) {
        sqlite3_result_error_nomem(context);
        return;
    }
    std::size_t written = 0;
    std::size_t from = 0;
    // The second pass repeats the same search sequence, so written ends exactly at size.
    for (std::size_t at = next(0); at < textBytes; at = next(from)) {
        std::memcpy(out + written, text + from, at - from);
        written += at - from;
        std::memcpy(out + written, replacement, replacementBytes);
        written += replacementBytes;
        from = at + patternBytes;
    }
    std::memcpy(out + written, text + from, textBytes - from);
    written += textBytes - from;
    out[written] = 0;
    // The buffer passes to SQLite, which frees it with sqlite3_free.
    sqlite3_result_text64(context, reinterpret_cast<char*>(out), written, sqlite3_free, SQLITE_UTF8);
}

// trim(), ltrim() and rtrim() as the built-in has them (each character of the set
// compared in turn at either end), with a look at the watch as the comparisons add up.
constexpr int kTrimLeft = 1;
// Bit flags for the ends to trim; trimBoth passes both.
constexpr int kTrimRight = 2;

void trimFunction(sqlite3_context* context, int argc, sqlite3_value** argv, int ends)
{
    // NULL input gives NULL.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        return;
    }
    const unsigned char* in = sqlite3_value_text(argv[0]);
    if (!in) {
        return;
    }
    auto inBytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    std::vector<std::pair<const unsigned char*, std::size_t>> set;
    // Without a second argument, the set is a single space.
    if (argc == 1) {
        set.emplace_back(reinterpret_cast<const unsigned char*>(" "), 1);
    } else {
        const unsigned char* characters = sqlite3_value_text(argv[1]);
        if (!characters) {
            return;
        }
        // The set is split into whole UTF-8 characters kept as byte ranges, in order and with
        // duplicates, so a multi-byte character is only ever removed whole.
        for (const unsigned char* z = characters; *z;) {
            const unsigned char* start = z;
            skipUtf8(z);
            set.emplace_back(start, static_cast<std::size_t>(z - start));
        }
    }
    DictdFunctions& functions = self(context);
    std::uint64_t work = 0;
    // the length of the set's first character found at this end, or 0
    auto found = [&](bool left) -> std::size_t {
        // Returns the byte length of the first set entry, in set order, that sits at the chosen
        // end. For the set "ab" on "bba" at the left, "a" fails and "b" matches, giving 1.
        for (const auto& [bytes, length] : set) {
            if (length <= inBytes && std::memcmp(left ? in : in + inBytes - length, bytes, length) == 0) {
                return length;
            }
        }
        return 0;
    };
    // The left end is trimmed first, and the right end then works on what remains.
    for (const bool left : {true, false}) {
        // An empty set, from an empty second argument, leaves the input unchanged.
        if (!(ends & (left ? kTrimLeft : kTrimRight)) || set.empty()) {
            continue;
        }
        while (inBytes > 0) {
            // Each pass costs up to one comparison per set entry. Once the total reaches
            // kStepsPerLook, the owner is asked whether to go on.
            work += set.size();
            if (work >= kStepsPerLook) {
                work = 0;
                if (!functions.keepGoing()) {
                    ended(context);
                    return;
                }
            }
            const std::size_t length = found(left);
            if (length == 0) {
                break;
            }
            if (left) {
                in += length;
            }
            inBytes -= length;
        }
    }
    // SQLITE_TRANSIENT makes SQLite copy the range, since in points into the argument's own
    // buffer.
    sqlite3_result_text64(context, reinterpret_cast<const char*>(in), inBytes, SQLITE_TRANSIENT, SQLITE_UTF8);
}

void trimBoth(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    trimFunction(context, argc, argv, kTrimLeft | kTrimRight);
}

void trimLeft(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    trimFunction(context, argc, argv, kTrimLeft);
}

void trimRight(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    trimFunction(context, argc, argv, kTrimRight);
}

// printf() and format(): refused when the widths and precisions ask for more work than
// any result could hold, else formatted by the built-in on the private connection.
void printfFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    // No arguments or a NULL format gives NULL.
    if (argc < 1) {
        return;
    }
    const auto* format = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!format) {
        return;
    }
    DictdFunctions& functions = self(context);
    // Every argument is read as a 64-bit integer, since only the values of "*" widths and
    // precisions feed the estimate.
    std::vector<std::int64_t> arguments;
    arguments.reserve(static_cast<std::size_t>(argc - 1));
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(sqlite3_value_int64(argv[i]));
    }
    // Work beyond twice the value limit is refused before anything is formatted.
    if (DictdFunctions::printfWork(format, arguments) >
        2 * static_cast<std::int64_t>(functions.maxValueBytes())) {
        sqlite3_result_error_toobig(context);
        return;
    }
    // One cached statement per argument count, prepared on the private connection on first use.
    sqlite3_stmt* stmt = functions.printfStatement(argc);
    if (!stmt) {
        sqlite3_result_error_nomem(context);
        return;
    }
    for (int i = 0; i < argc; ++i) {
        // The format itself is bound as parameter 1, followed by the other arguments in order.
        sqlite3_bind_value(stmt, i + 1, argv[i]);
    }
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        sqlite3_result_value(context, sqlite3_column_value(stmt, 0));
    } else {
        // A failure's error code is passed through from the private connection.
        sqlite3_result_error_code(context, sqlite3_errcode(sqlite3_db_handle(stmt)));
    }
    // Reset and clear bindings so the cached statement is ready for the next call and holds none
    // of this call's values.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

// One digit run of a printf() specification, saturated.
std::int64_t readNumber(const char*& p)
{
    // Once the value passes a sixteenth of the int64 maximum, it stays at the maximum, so a long
    // digit run cannot overflow.
    std::int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value > std::numeric_limits<std::int64_t>::max() / 16
                    ? std::numeric_limits<std::int64_t>::max()
                    : value * 10 + (*p - '0');
        ++p;
    }
    return value;
}

std::int64_t magnitude(std::int64_t value)
{
    // The minimum int64 cannot be negated, so it maps to the maximum.
    return value == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max()
                                                             : (value < 0 ? -value : value);
}

std::int64_t saturatedSum(std::int64_t a, std::int64_t b)
{
    // Every caller passes non-negative values, so only overflow upward is checked.
    return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max()
                                                            : a + b;
}

} // namespace

DictdFunctions::~DictdFunctions()
{
    // Statements are finalized before their connection is closed.
    for (auto& [count, stmt] : m_printfStatements) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close(m_printf);
}

sqlite3_stmt* DictdFunctions::printfStatement(int arguments)
{
    const auto it = m_printfStatements.find(arguments);
    if (it != m_printfStatements.end()) {
        return it->second;
    }
    if (!m_printf) {
        // A failed open can still hand back a handle, which is closed before giving up. The
        // connection stays null, so the next call tries again.
        if (sqlite3_open_v2(":memory:", &m_printf,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(m_printf);
            m_printf = nullptr;
            return nullptr;
        }
        // Results from the private connection can be no longer than the limit set on install.
        sqlite3_limit(m_printf, SQLITE_LIMIT_LENGTH, m_maxValueBytes);
    }
    // For three arguments this builds "SELECT printf(?1,?2,?3)".
    std::string sql = "SELECT printf(";
    for (int i = 1; i <= arguments; ++i) {
        sql += (i > 1 ? ",?" : "?") + std::to_string(i);
    }
    sql += ")";
    sqlite3_stmt* stmt = nullptr;
    // A failed prepare is not cached, so a later call with the same count tries again.
    if (sqlite3_prepare_v2(m_printf, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        return nullptr;
    }
    m_printfStatements.emplace(arguments, stmt);
    return stmt;
}

// Also updates the length limit of a private connection that is already open. Registration stops
// at the first failure and returns false; entries already registered stay in place. printf and
// format take any number of arguments (-1).
bool DictdFunctions::install(sqlite3* db, int maxValueBytes)
{
    m_maxValueBytes = maxValueBytes;
    if (m_printf) {
        sqlite3_limit(m_printf, SQLITE_LIMIT_LENGTH, maxValueBytes);
    }
    using Function = void (*)(sqlite3_context*, int, sqlite3_value**);
    struct Entry {
        const char* name;
        int arguments;
        Function function;
    };
    static constexpr Entry kEntries[] = {
        {"like", 2, likeFunction},      {"like", 3, likeFunction},       {"glob", 2, globFunction},
        {"instr", 2, instrFunction},    {"replace", 3, replaceFunction}, {"trim", 1, trimBoth},
        {"trim", 2, trimBoth},          {"ltrim", 1, trimLeft},          {"ltrim", 2, trimLeft},
        {"rtrim", 1, trimRight},        {"rtrim", 2, trimRight},         {"printf", -1, printfFunction},
        {"format", -1, printfFunction},
    };
    for (const Entry& e : kEntries) {
        if (sqlite3_create_function_v2(db, e.name, e.arguments,
                                       SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, this,
                                       e.function, nullptr, nullptr, nullptr) != SQLITE_OK) {
            return false;
        }
    }
    return true;
}

// Matching ignores case; a null name is never allowed.
bool DictdFunctions::isAllowed(const char* name)
{
    static constexpr const char* kAllowed[] = {
        // text and values
        "abs",
        "char",
        "coalesce",
        "glob",
        "hex",
        "ifnull",
        "iif",
        "instr",
        "length",
        "like",
        "likelihood",
        "likely",
        "lower",
        "ltrim",
        "nullif",
        "quote",
        "random",
        "randomblob",
        "replace",
        "round",
        "rtrim",
        "soundex",
        "substr",
        "substring",
        "trim",
        "typeof",
        "unicode",
        "unlikely",
        "upper",
        "zeroblob",
        "printf",
        "format",
        "changes",
        "last_insert_rowid",
        "total_changes",
        "max",
        "min",
        "sign",
        // aggregates and windows
        "avg",
        "count",
        "group_concat",
        "sum",
        "total",
        "row_number",
        "rank",
        "dense_rank",
        "percent_rank",
        "cume_dist",
        "ntile",
        "lag",
        "lead",
        "first_value",
        "last_value",
        "nth_value",
        // dates
        "date",
        "time",
        "datetime",
        "julianday",
        "unixepoch",
        "strftime",
        "current_date",
        "current_time",
        "current_timestamp",
        // numbers
        "acos",
        "acosh",
        "asin",
        "asinh",
        "atan",
        "atan2",
        "atanh",
        "ceil",
        "ceiling",
        "cos",
        "cosh",
        "degrees",
        "exp",
        "floor",
        "ln",
        "log",
        "log10",
        "log2",
        "mod",
        "pi",
        "pow",
        "power",
        "radians",
        "sin",
        "sinh",
        "sqrt",
        "tan",
        "tanh",
        "trunc",
    };
    if (!name) {
        return false;
    }
    return std::any_of(std::begin(kAllowed), std::end(kAllowed),
                       [name](const char* allowed) { return sqlite3_stricmp(name, allowed) == 0; });
}

// The same escape handling as SQL's like(), without the blob, length and escape checks. An escape
// of 0 means no escape.
DictdFunctions::Match DictdFunctions::like(const unsigned char* pattern, const unsigned char* text,
                                           std::uint32_t escape, const Watch& watch)
{
    CompareInfo info = kLikeInfo;
    if (escape == info.matchAll) {
        info.matchAll = 0;
    }
    if (escape == info.matchOne) {
        info.matchOne = 0;
    }
    PatternMatcher matcher(info, escape, watch);
    return verdict(matcher.compare(pattern, text));
}

DictdFunctions::Match DictdFunctions::glob(const unsigned char* pattern, const unsigned char* text,
                                           const Watch& watch)
{
    // "[" as the other character switches character classes on.
    PatternMatcher matcher(kGlobInfo, '[', watch);
    return verdict(matcher.compare(pattern, text));
}

// Adds up every width and precision written as digits, plus the magnitude of each "*" argument.
// For "%*.*s" with arguments 10 and -20, the work is 30, and the "s" consumes the third argument.
std::int64_t DictdFunctions::printfWork(const char* format, const std::vector<std::int64_t>& arguments)
{
    // Flags, width, precision and length may come in any order here; SQLite takes fewer
    // orders and stops formatting at the first it does not take, so reading more of them
    // never misses work it does.
    std::size_t next = 0;
    // Missing arguments count as 0, and a negative width counts by its magnitude.
    auto argument = [&]() { return next < arguments.size() ? magnitude(arguments[next++]) : 0; };
    std::int64_t work = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            continue;
        }
        ++p;
        if (*p == 0) {
            break;
        }
        // "%%" is a literal percent and takes no argument.
        if (*p == '%') {
            continue;
        }
        bool precision = false;
        while (true) {
            const char c = *p;
            if (c == '-' || c == '+' || c == ' ' || c == '#' || c == '!' || c == ',' || c == 'l' ||
                (c == '0' && !precision)) {
                ++p;
            } else if (c >= '0' && c <= '9') {
                work = saturatedSum(work, readNumber(p));
            } else if (c == '*') {
                work = saturatedSum(work, argument());
                ++p;
            } else if (c == '.') {
                precision = true;
                ++p;
            } else {
                break;
            }
        }
        // Each known conversion consumes one argument and "n" takes none; the end of the string
        // ends the count.
        switch (*p) {
        case 0:
            return work;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'p':
        case 'r':
        case 'f':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'c':
        case 's':
        case 'z':
        case 'q':
        case 'Q':
        case 'w':
            argument();
            break;
        case 'n':
            break;
        default:
            // SQLite formats nothing past a conversion it does not know
            return work;
        }
    }
    return work;
}

} // namespace lindora
