#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lindora::translated {

// The little JSON the upstream exchange needs: quoting a UTF-8 text as a JSON
// string, and reading one string member of a top-level object.

// The text as a JSON string literal, quotes included. Control characters are
// escaped; other characters are written as they are (the text must be UTF-8).
std::string JsonQuote(std::string_view utf8);

// The value of the string member `name` of the top-level object in json, decoded
// to UTF-8 (\uXXXX escapes and surrogate pairs included). Nothing when json is
// not a well-formed object, has no such member, or the member is not a string.
std::optional<std::string> JsonStringMember(std::string_view json, std::string_view name);

} // namespace lindora::translated
