#pragma once

#include <string>
#include <string_view>

namespace lindora {

// The cookie rules of HttpRequest. A cookie list is "a=1; b=2".

// The list a caller hands in, as the "Cookie" header carries it: every "Cookie:"
// (in any case) taken out, so a list copied with its header name still works.
std::string CookieHeaderValue(std::string_view cookies);

// The name=value part of each "Set-Cookie" line of a response's header lines
// ("Name: value" lines separated by "\r\n"), joined by "; ".
std::string ResponseCookies(std::string_view headerLines);

// The cookie merge of two lists: new values win, "=deleted" items are dropped,
// old cookies not set again follow the new ones.
std::string MergeCookies(const std::string& oldList, const std::string& newList);

} // namespace lindora
