#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// text without the ASCII white space (blank, tab, CR, LF, form feed, vertical tab)
// at its two ends.
std::string_view Trim(std::string_view text);

// The pieces of text between the separators, in order, empty ones included: an
// empty text gives one empty piece, a separator at the end an empty last piece.
// The separator must not be empty.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator);

// The text with its ASCII letters in lower case; other bytes stay as they are.
std::string LowerAscii(std::string_view text);
// Appends text with its ASCII letters in lower case.
void AppendLowerAscii(std::string& out, std::string_view text);

// ASCII letters compared without regard to case; other bytes exactly.
bool EqualsNoCase(std::string_view a, std::string_view b);
// Whether text begins with prefix, ASCII case ignored.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// The first position from `from` on where needle stands, ASCII case ignored; npos
// when it does not (an empty needle stands at `from`).
std::size_t FindNoCase(std::string_view text, std::string_view needle, std::size_t from = 0);

} // namespace lindora
