#pragma once

#include <string>
#include <string_view>

namespace lindora {

// The core keeps text as UTF-8 in std::string. GBK (code page 936) appears only
// where bytes leave the program: exported files, the dictionary wire, and the few
// rules that are defined on GBK bytes.

// UTF-8 to GBK. Input stops at the first zero byte; every character that GBK
// cannot hold (and every invalid UTF-8 sequence) becomes one "?".
std::string Utf8ToGbk(std::string_view utf8);

// GBK to UTF-8. Input stops at the first zero byte; an invalid byte becomes "?".
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 <-> UTF-16. Invalid UTF-8 becomes U+FFFD; a lone surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

bool IsValidUtf8(std::string_view bytes);

// Appends one code point as UTF-8. Surrogates and values above U+10FFFF give
// U+FFFD; zero gives a zero byte (callers that must not hold one filter it).
void AppendUtf8(std::string& out, char32_t codePoint);

// The text with every occurrence of what (left to right, not overlapping)
// replaced by with, in one pass; an empty what changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

} // namespace lindora
