/*
 * Decides which names and folders the search accepts, and counts a keyword with one
 * Boyer–Moore–Horspool searcher per keyword.
 */
#include "search/SearchRules.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace lindora {

bool IsAcceptedDocumentName(std::string_view name)
{
    static constexpr std::array<std::string_view, 10> kExtensions = {
        ".doc", ".docx", ".txt", ".htm", ".html", ".DOC", ".DOCX", ".TXT", ".HTM", ".HTML"};
    for (std::string_view extension : kExtensions) {
        if (name.find(extension) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool IsRootDirectory(std::string_view directory)
{
    return !directory.empty() && directory.find_first_not_of('/') == std::string_view::npos;
}

// m_keyword is declared before m_searcher, so it is built first and the searcher points into the
// stored copy.
KeywordCounter::KeywordCounter(std::string keyword)
    : m_keyword(std::move(keyword)), m_searcher(m_keyword.begin(), m_keyword.end())
{}

std::int64_t KeywordCounter::count(std::string_view text) const
{
    // With an empty keyword the searcher returns an empty range at the start, and the loop would
    // never advance.
    if (text.empty() || m_keyword.empty()) {
        return 0;
    }
    std::int64_t found = 0;
    auto from = text.begin();
    for (;;) {
        const auto [first, last] = m_searcher(from, text.end());
        if (first == text.end()) {
            return found;
        }
        ++found;
        from = last;
    }
}

std::int64_t CountOccurrences(std::string_view text, std::string_view keyword)
{
    return KeywordCounter(std::string(keyword)).count(text);
}

} // namespace lindora
