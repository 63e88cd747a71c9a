/*
 * Keeps a map from each lower-case word to the meanings listed for it, and uses it to decide
 * whether a dictionary row counts as a term. BuiltIn parses the embedded list on first use, and
 * CountsAsTerm consults that list or any other parsed one.
 */
#include "translate/EverydayWords.h"

#include "support/Strings.h"
#include "support/TermWords.h"

#include <algorithm>

namespace lindora {

namespace {

// The raw text of data/everyday-words.inc.
constexpr std::string_view kBuiltInList =
#include "everyday-words.inc"
    ;

constexpr std::string_view kGeneralCategory = "通用";

} // namespace

const EverydayWords& EverydayWords::BuiltIn()
{
    // A function-local static, so the list is parsed on the first call only, and its
    // initialization is thread-safe.
    static const EverydayWords words = Parse(kBuiltInList);
    return words;
}

EverydayWords EverydayWords::Parse(std::string_view text)
{
    EverydayWords words;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::vector<std::string> fields;
        while (!line.empty()) {
            const std::size_t tab = std::min(line.find('\t'), line.size());
            // Fields are trimmed and empty ones dropped, so doubled or trailing tabs add nothing
            // and a blank line adds no entry.
            if (const std::string_view field = Trim(line.substr(0, tab)); !field.empty()) {
                fields.emplace_back(field);
            }
            line.remove_prefix(std::min(tab + 1, line.size()));
        }
        if (fields.empty()) {
            continue;
        }
        std::string word;
        AppendLowerAscii(word, fields.front());
        // Repeated words merge: a later line for the same word appends its meanings to those
        // already stored.
        auto& meanings = words.m_words[word];
        meanings.insert(meanings.end(), fields.begin() + 1, fields.end());
    }
    return words;
}

bool EverydayWords::isFamiliar(std::string_view lowerWord) const
{
    return m_words.contains(std::string(lowerWord));
}

bool EverydayWords::isEveryday(std::string_view lowerWord, std::string_view meaning) const
{
    const auto found = m_words.find(std::string(lowerWord));
    if (found == m_words.end()) {
        return false;
    }
    const std::string_view trimmed = Trim(meaning);
    return std::find(found->second.begin(), found->second.end(), trimmed) != found->second.end();
}

bool CountsAsTerm(const TermEntry& entry, const EverydayWords& everyday)
{
    const std::string_view category = Trim(entry.category);
    if (!category.empty() && category != kGeneralCategory) {
        return true;
    }
    // Zero words counts as a term, just as two or more do. Only a single word goes on to the
    // everyday test.
    if (SplitTermWords(entry.word).size() != 1) {
        return true;
    }
    std::string word;
    AppendLowerAscii(word, Trim(entry.word));
    return !everyday.isEveryday(word, entry.meaning);
}

} // namespace lindora
