/*
 * Splits UTF-8 text into word spans and classifies code points for term matching. SplitTermWords
 * walks the text one decoded character at a time, letting isWordCodePoint open and close words and
 * isJoiner keep an apostrophe or hyphen inside one; blanks and function words are separate checks
 * applied to the words found.
 */
#include "support/TermWords.h"

#include "support/Text.h"

#include <algorithm>
#include <array>

namespace lindora {

namespace {

bool isWordCodePoint(char32_t cp)
{
    // In ASCII only digits and letters count, so "_" and every punctuation mark end a word.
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

bool isJoiner(char32_t cp)
{
    // These are not word characters themselves; a joiner only counts while a word is open and a
    // word character follows it.
    return cp == '\'' || cp == '-' || cp == 0x2019; // don't, ice-cream, don’t
}

// Sorted, so a lookup is a binary search.
constexpr auto kEnglishFunctionWords = [] {
    std::array<std::string_view, 72> words{
        "a",     "an",    "the",   "of",     "in",   "on",    "at",    "to",   "for",  "by",   "with",
        "from",  "and",   "or",    "but",    "as",   "is",    "are",   "was",  "were", "be",   "been",
        "am",    "it",    "its",   "this",   "that", "these", "those", "he",   "she",  "we",   "they",
        "you",   "i",     "me",    "him",    "her",  "us",    "them",  "my",   "our",  "your", "their",
        "his",   "not",   "no",    "do",     "does", "did",   "has",   "have", "had",  "will", "would",
        "can",   "could", "shall", "should", "may",  "might", "must",  "if",   "so",   "than", "then",
        "there", "here",  "which", "who",    "whom", "what",
    };
    // The sort runs while the constant is built, and binary_search needs exactly this order to
    // find anything.
    std::sort(words.begin(), words.end());
    return words;
}();

} // namespace

std::vector<WordSpan> SplitTermWords(std::string_view text)
{
    std::vector<WordSpan> spans;
    std::size_t pos = 0;
    bool inWord = false;
    std::size_t wordBegin = 0;
    while (pos < text.size()) {
        // A broken sequence reads as U+FFFD, which separates words.
        const Utf8Char c = DecodeUtf8(text.substr(pos));
        if (isWordCodePoint(c.codePoint)) {
            if (!inWord) {
                inWord = true;
                wordBegin = pos;
            }
        } else if (inWord) {
            const std::size_t next = pos + c.length;
            // Looks one character ahead: in "don't go" the apostrophe is followed by "t", so the
            // span {0, 5} ends only at the blank, while "ice-" at the very end of the text gives
            // {0, 3}.
            const bool joins = isJoiner(c.codePoint) && next < text.size() &&
                               isWordCodePoint(DecodeUtf8(text.substr(next)).codePoint);
            if (!joins) {
                spans.push_back({wordBegin, pos});
                inWord = false;
            }
        }
        pos += c.length;
    }
    if (inWord) {
        spans.push_back({wordBegin, text.size()});
    }
    return spans;
}

bool IsTermBlank(char32_t cp)
{
    return cp == ' ' || cp == '\t' || cp == '\r' || cp == '\n' || cp == 0xA0 || cp == 0x3000;
}

bool IsEnglishFunctionWord(std::string_view lowerWord)
{
    // The match is exact, so the caller must pass the word already in lower case.
    return std::binary_search(kEnglishFunctionWords.begin(), kEnglishFunctionWords.end(), lowerWord);
}

} // namespace lindora
