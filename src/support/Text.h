#pragma once

#include <cstddef>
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

// UTF-8 to GB18030, the code page of the dictionary wire. For every character GBK
// holds the bytes are exactly those of Utf8ToGbk (the euro sign too, as 0x80);
// every other character gets its GB18030 bytes (two or four) instead of "?". Input
// stops at the first zero byte; each invalid UTF-8 sequence becomes one "?".
std::string Utf8ToGb18030(std::string_view utf8);

// GB18030 (GBK included, 0x80 as the euro sign) to UTF-8. Input stops at the
// first zero byte; each byte that starts no valid sequence becomes "?".
std::string Gb18030ToUtf8(std::string_view bytes);

// The same decoding for text that must be taken exactly as sent: false when the
// bytes hold a zero byte or anything that is not GB18030.
bool DecodeGb18030Exactly(std::string_view bytes, std::string& utf8);

// UTF-8 <-> UTF-16. Invalid UTF-8 becomes U+FFFD; a lone surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

bool IsValidUtf8(std::string_view bytes);

// One character read from the start of UTF-8 bytes (not empty): its code point
// and the bytes it takes. Bytes that do not start a well-formed sequence (a stray
// or cut sequence, an overlong form, a surrogate, a value above U+10FFFF) give
// U+FFFD, valid false, and the length of the broken start (at least 1), so that
// each broken sequence counts once.
struct Utf8Char {
    char32_t codePoint;
    std::size_t length;
    bool valid;
};
Utf8Char DecodeUtf8(std::string_view bytes);

// The bytes as valid UTF-8: each broken sequence (see DecodeUtf8) becomes one
// U+FFFD, everything else stays as it is.
std::string RepairUtf8(std::string_view bytes);

// The program's one UTF-8 encoder of a code point: writes its 1 to 4 bytes to out
// (room for 4) and returns their number. Surrogates and values above U+10FFFF
// give U+FFFD; zero gives a zero byte (callers that must not hold one filter it).
std::size_t EncodeUtf8(char32_t codePoint, char* out);
// Appends one code point as UTF-8, as EncodeUtf8 writes it.
void AppendUtf8(std::string& out, char32_t codePoint);

// The text with every occurrence of what (left to right, not overlapping)
// replaced by with, in one pass; an empty what changes nothing.
std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with);

} // namespace lindora
