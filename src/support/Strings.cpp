/*
 * ASCII-only text helpers over string_view: trimming, splitting, and comparison and search that
 * ignore case. Every case fold goes through lowerAscii, so bytes of 0x80 and above, such as UTF-8
 * sequences, are never changed or matched loosely.
 */
#include "support/Strings.h"

#include <algorithm>

namespace lindora {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::string_view Trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\f\v";
    // Text that is empty or all blanks gives an empty view; otherwise the last non-blank is found
    // too, so " ab\n" gives "ab".
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        // Each pass takes the piece before the next separator, so "a,,b" on "," gives "a", "",
        // "b"; start only advances by the separator's size, which is why the separator must not be
        // empty.
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string LowerAscii(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendLowerAscii(out, text);
    return out;
}

void AppendLowerAscii(std::string& out, std::string_view text)
{
    for (const char c : text)
        out += lowerAscii(c);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from)
{
    if (needle.empty() || text.size() < needle.size())
        return needle.empty() ? from : std::string_view::npos;
    // Tries each start whose window still fits inside the text: "Hello" searched for "LL" stops at
    // i = 2.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (EqualsNoCase(text.substr(i, needle.size()), needle))
            return i;
    }
    return std::string_view::npos;
}

} // namespace lindora
