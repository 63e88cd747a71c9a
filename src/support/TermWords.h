#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// How terminology reads a text: the reference glossary of the translation server and
// the terminology check of the text page both find terms with these pieces, so a term
// one of them sees the other sees too.

// Where a word stands in a UTF-8 text: bytes [begin, end).
struct WordSpan {
    std::size_t begin = 0;
    std::size_t end = 0;

    bool operator==(const WordSpan&) const = default;
};

// The words of a UTF-8 text: runs of letters and digits (of any script; CJK and
// full-width punctuation, symbols and broken sequences separate words), with an
// apostrophe or hyphen between two word characters kept inside the word ("don't",
// "ice-cream").
std::vector<WordSpan> SplitTermWords(std::string_view text);

// The blanks that may stand between the words of a phrase: ASCII blank, tab, CR, LF,
// no-break space and the ideographic space.
bool IsTermBlank(char32_t codePoint);

// English function words ("the", "of", "in", ...), given in lower case: a terminology
// gives them a meaning ("the" -> 那), but taking them alone as terms turns a sentence
// into noise. They still start and end longer terms ("in vitro").
bool IsEnglishFunctionWord(std::string_view lowerWord);

} // namespace lindora
