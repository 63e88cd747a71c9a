/*
 * Turns cookie text into the lists a request sends and keeps: removing "Cookie:" prefixes, pulling
 * name=value pairs out of Set-Cookie lines, and merging an old list with a new one. The merge
 * splits both lists with cookieItems and compares cookies by cookieName.
 */
#include "support/HttpCookies.h"

#include "support/Strings.h"

#include <algorithm>
#include <vector>

namespace lindora {

namespace {

// Splits a cookie list at "; " after the trailing-";" fix-up, dropping empty
// items (an empty list holds no cookie, not one nameless one).
std::vector<std::string> cookieItems(std::string_view list)
{
    std::string text(Trim(list));
    // Example: "a=1; b=2;" becomes "a=1; b=2; ", so the last item is split off cleanly and the
    // trailing empty item is dropped.
    if (text.ends_with(";"))
        text += " ";
    std::vector<std::string> items;
    for (std::string_view item : Split(text, "; ")) {
        if (!item.empty())
            items.emplace_back(item);
    }
    return items;
}

std::string_view cookieName(std::string_view item)
{
    const auto eq = item.find('=');
    // An item without "=" counts as its whole trimmed text for a name.
    return Trim(eq == std::string_view::npos ? item : item.substr(0, eq));
}

} // namespace

std::string CookieHeaderValue(std::string_view cookies)
{
    constexpr std::string_view prefix = "Cookie:";
    std::string value(cookies);
    // The search resumes where the text was removed; a space after the prefix stays, so "Cookie:
    // a=1" gives " a=1".
    for (auto at = FindNoCase(value, prefix); at != std::string::npos; at = FindNoCase(value, prefix, at))
        value.erase(at, prefix.size());
    return value;
}

std::string ResponseCookies(std::string_view headerLines)
{
    constexpr std::string_view marker = "Set-Cookie:";
    std::string out;
    for (std::string_view line : Split(headerLines, "\r\n")) {
        const auto sep = line.find(": ");
        // Only a header name of exactly "Set-Cookie" (case-sensitive) followed by ": " counts.
        if (sep == std::string_view::npos || line.substr(0, sep) != "Set-Cookie")
            continue;
        const auto from = marker.size();
        // Example: "Set-Cookie: sid=9; Path=/" gives "sid=9"; the attributes after the first ";"
        // are dropped.
        const auto end = line.find(';', from);
        out.append(Trim(end == std::string_view::npos ? line.substr(from) : line.substr(from, end - from)));
        out += "; ";
    }
    if (out.ends_with("; "))
        out.resize(out.size() - 2);
    return out;
}

std::string MergeCookies(const std::string& oldList, const std::string& newList)
{
    std::vector<std::string> result = cookieItems(newList);
    // Example: old "a=1; b=2" with new "a=3; b=deleted" keeps neither old item, because both names
    // are set again. Dropping "b=deleted" below then leaves "a=3", so a deleted cookie also
    // removes its old value.
    for (auto& old : cookieItems(oldList)) {
        const auto name = cookieName(old);
        const bool setAgain = std::any_of(result.begin(), result.end(),
                                          [&](const std::string& r) { return cookieName(r) == name; });
        if (!setAgain)
            result.push_back(std::move(old));
    }

    std::vector<std::string> kept;
    for (auto& item : result) {
        if (item.ends_with("=deleted"))
            continue;
        // Exact duplicates keep their first occurrence only.
        if (std::find(kept.begin(), kept.end(), item) == kept.end())
            kept.push_back(std::move(item));
    }
    std::string out;
    for (const auto& item : kept) {
        if (!out.empty())
            out += "; ";
        out += item;
    }
    return out;
}

} // namespace lindora
