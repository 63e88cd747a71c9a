#pragma once

#include "translate/TermCheck.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lindora {

// The everyday English words that the terminology check does not take for terms: the
// New Dale-Chall list of familiar words, each with the meanings (词义) that the seed
// terminology gives it in its general rows (data/everyday-words.inc, built by
// data/build-everyday-words.mjs).
class EverydayWords final {
public:
    // The list built into the program.
    static const EverydayWords& BuiltIn();
    // From lines "word TAB meaning TAB meaning ...", the form of the built-in list.
    static EverydayWords Parse(std::string_view text);

    // The word (in lower case) is a familiar one.
    bool isFamiliar(std::string_view lowerWord) const;
    // A row of the word (in lower case) with this meaning is everyday vocabulary: the
    // word is familiar and the seed gives it this meaning.
    bool isEveryday(std::string_view lowerWord, std::string_view meaning) const;
    std::size_t size() const { return m_words.size(); }

private:
    std::unordered_map<std::string, std::vector<std::string>> m_words;
};

// Whether a row of 词汇表 counts as a term for the check: a row of a specialist 类别
// (anything but 通用), a row of several words, and any row that is not everyday
// vocabulary (an unfamiliar word, or a meaning the seed does not give: a row the team
// added or changed). A single familiar word with a meaning the seed gives it in a
// general row is not a term.
bool CountsAsTerm(const TermEntry& entry, const EverydayWords& everyday);

} // namespace lindora
