/*
 * Converts bytes for URLs and text transport: form-style percent escaping, the encodeURIComponent
 * form of UTF-16 or UTF-8 text, and standard Base64 with "=" padding. The URI path joins surrogate
 * pairs into code points, writes them as UTF-8 and escapes each byte outside the unreserved set
 * through appendEscaped(), which always uses upper-case hex. PercentDecode copies a malformed
 * escape as it stands, while Base64Decode refuses any text without exactly one decoding.
 */
#include "support/Encoding.h"

#include "support/Text.h"

#include <cstdint>

namespace lindora {

namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char byte)
{
    out.push_back('%');
    out.push_back(kHexUpper[byte >> 4]);
    out.push_back(kHexUpper[byte & 0x0F]);
}

bool isAsciiAlnum(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Both cases are accepted when decoding; -1 marks anything that is not a hex digit.
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The characters encodeURIComponent leaves as they are.
bool isUriUnreserved(unsigned char c)
{
    if (isAsciiAlnum(c))
        return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

void appendUriByte(std::string& out, unsigned char byte)
{
    if (isUriUnreserved(byte))
        out.push_back(static_cast<char>(byte));
    else
        appendEscaped(out, byte);
}

void appendUriCodePoint(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        appendUriByte(out, static_cast<unsigned char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 gives 0xC3 0xA9, written "%C3%A9"; every byte of a multi-byte character is
        // escaped.
        appendEscaped(out, static_cast<unsigned char>(0xC0 | (cp >> 6)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        appendEscaped(out, static_cast<unsigned char>(0xE0 | (cp >> 12)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    } else {
        appendEscaped(out, static_cast<unsigned char>(0xF0 | (cp >> 18)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
        appendEscaped(out, static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::string PercentEncode(std::string_view bytes, bool keepUnreserved)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // NUL bytes are dropped, not written as "%00".
        if (c == 0)
            continue;
        // A narrower set than isUriUnreserved, so "!" and "~" are escaped here. With
        // keepUnreserved false even letters and digits are escaped: "a b" becomes "%61+%62".
        if (keepUnreserved && (isAsciiAlnum(c) || c == '-' || c == '_' || c == '.' || c == '\'' || c == '(' ||
                               c == ')' || c == '*')) {
            out.push_back(ch);
        } else if (c == ' ') {
            // A space is always "+", form style, whichever keepUnreserved is.
            out.push_back('+');
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

std::string PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // Only "%" with two hex digits after it is decoded; "%zz", or "%4" at the end, is copied
        // as it stands.
        if (ch == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (ch == '+') {
            // So a literal plus has to arrive as "%2B".
            out.push_back(' ');
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string UriComponentEncode(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, written
            // "%F0%9F%98%80".
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate has no UTF-8 form
        }
        appendUriCodePoint(out, cp);
    }
    return out;
}

std::string UriComponentEncode(std::string_view utf8)
{
    // Through UTF-16, so broken UTF-8 gives the same replacement characters as
    // everywhere else in the program.
    return UriComponentEncode(std::u16string_view(Utf8ToUtf16(utf8)));
}

std::string Base64Encode(std::string_view bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes gives four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                               (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                               static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(kAlphabet[(group >> 6) & 0x3F]);
        out.push_back(kAlphabet[group & 0x3F]);
    }
    const size_t rest = bytes.size() - i;
    // A short last group is filled with zero bits and "=": the one byte "M" (0x4D) gives "TQ==",
    // and two bytes give three characters and one "=".
    if (rest > 0) {
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2)
            group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text)
{
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    // Padding is required, so the length must be a multiple of four; empty text decodes to empty
    // bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Only the last group may hold padding, as "xx==" or "xxx="; "=" anywhere else reaches
        // value() and is refused.
        const size_t padding = last ? (text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 1) : 0) : 0;
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k) {
            const int v = k < 4 - padding ? value(text[i + k]) : 0;
            if (v < 0)
                return std::nullopt; // includes "=" anywhere but the padding
            group = (group << 6) | static_cast<uint32_t>(v);
        }
        // "QQ==" packs to 0x410000 and yields the one byte 0x41; "QR==" leaves 0x1000 in the
        // dropped bits and is refused below.
        out.push_back(static_cast<char>((group >> 16) & 0xFF));
        if (padding < 2)
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(group & 0xFF));
        // the bits that padding leaves over must be zero, so every text has one decoding
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
            return std::nullopt;
    }
    return out;
}

} // namespace lindora
