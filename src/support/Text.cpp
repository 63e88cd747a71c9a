#include "support/Text.h"

#include "support/Iconv.h"

#include <algorithm>
#include <cstring>

namespace lindora {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t codePoint; // kReplacement when the bytes are not UTF-8
    size_t length;      // bytes consumed: the sequence, or the maximal bad prefix (at least 1)
    bool valid;
};

// Decodes one UTF-8 sequence at the start of s (s is not empty). A bad sequence
// consumes its longest prefix that could still have started a valid one, so each
// broken sequence gives exactly one replacement.
Decoded decodeUtf8(const unsigned char* s, size_t size)
{
    const unsigned char b0 = s[0];
    if (b0 < 0x80)
        return {b0, 1, true};
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    size_t i = 1;
    for (; i <= need; ++i) {
        if (i >= size)
            return {kReplacement, i, false};
        const unsigned char b = s[i];
        const unsigned char low = i == 1 ? lo : 0x80;
        const unsigned char high = i == 1 ? hi : 0xBF;
        if (b < low || b > high)
            return {kReplacement, i, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

std::string_view untilZero(std::string_view s)
{
    const void* zero = std::memchr(s.data(), 0, s.size());
    return zero ? s.substr(0, static_cast<const char*>(zero) - s.data()) : s;
}

// One conversion descriptor per direction and thread: opening one costs far more
// than converting a short text, and a descriptor must not be shared between threads.
// Converts input from a fresh state; at each sequence that cannot be converted,
// skip(position) tells how many input bytes to drop, and one "?" is written instead.
template <typename SkipFn>
std::string convert(IconvConverter& converter, std::string_view input, size_t outputGuess, SkipFn skip)
{
    std::string out;
    if (input.empty())
        return out;
    converter.reset();
    out.reserve(outputGuess + 16);
    converter.append(input, out, "?", skip);
    return out;
}

IconvConverter& utf8ToGbkConverter()
{
    thread_local IconvConverter converter("CP936", "UTF-8");
    return converter;
}

IconvConverter& gbkToUtf8Converter()
{
    thread_local IconvConverter converter("UTF-8", "CP936");
    return converter;
}

IconvConverter& utf8ToGb18030Converter()
{
    thread_local IconvConverter converter("GB18030", "UTF-8");
    return converter;
}

IconvConverter& gb18030ToUtf8Converter()
{
    thread_local IconvConverter converter("UTF-8", "GB18030");
    return converter;
}

// The euro sign is the one character whose GBK bytes (0x80, as Windows writes it)
// differ from its GB18030 bytes (A2 E3); the wire keeps the GBK byte.
constexpr std::string_view kEuroUtf8 = "\xE2\x82\xAC";
constexpr char kEuroGbk = '\x80';

// Calls piece(text) for each run of GB18030 bytes between the single bytes 0x80
// (the euro sign of GBK, which GB18030 lacks) and euro() for each of those. A lead
// byte takes the byte after it along, so a 0x80 that trails a lead byte stays in
// its run.
template <typename PieceFn, typename EuroFn>
void forEachGb18030Run(std::string_view bytes, PieceFn piece, EuroFn euro)
{
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 0x81 && b <= 0xFE) {
            const bool fourBytes = i + 1 < bytes.size() && bytes[i + 1] >= '0' && bytes[i + 1] <= '9';
            i += fourBytes ? 4 : 2;
            continue;
        }
        if (b == 0x80) {
            piece(bytes.substr(start, i - start));
            euro();
            start = ++i;
            continue;
        }
        ++i;
    }
    if (start < bytes.size()) {
        piece(bytes.substr(start));
    }
}

// Writes a code point of U+0080 or above as UTF-8.
char* writeUtf8(char* w, char32_t cp)
{
    if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
    } else {
        if (cp < 0x10000) {
            *w++ = static_cast<char>(0xE0 | (cp >> 12));
        } else {
            *w++ = static_cast<char>(0xF0 | (cp >> 18));
            *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        }
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    return w;
}

} // namespace

std::string Utf8ToGbk(std::string_view utf8)
{
    const std::string_view input = untilZero(utf8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    // A character GBK lacks and a broken UTF-8 sequence are both skipped whole.
    return convert(utf8ToGbkConverter(), input, input.size(), [&](size_t position) {
        return decodeUtf8(bytes + position, input.size() - position).length;
    });
}

std::string GbkToUtf8(std::string_view gbk)
{
    const std::string_view input = untilZero(gbk);
    return convert(gbkToUtf8Converter(), input, input.size() + input.size() / 2,
                   [](size_t) { return size_t{1}; });
}

std::string Utf8ToGb18030(std::string_view utf8)
{
    const std::string_view input = untilZero(utf8);
    std::string out;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t euro = input.find(kEuroUtf8, start);
        const std::string_view run =
            input.substr(start, euro == std::string_view::npos ? euro : euro - start);
        const auto* bytes = reinterpret_cast<const unsigned char*>(run.data());
        // only broken UTF-8 can fail: GB18030 holds every character
        out += convert(utf8ToGb18030Converter(), run, run.size() + run.size() / 2, [&](size_t position) {
            return decodeUtf8(bytes + position, run.size() - position).length;
        });
        if (euro == std::string_view::npos) {
            break;
        }
        out += kEuroGbk;
        start = euro + kEuroUtf8.size();
    }
    return out;
}

namespace {

std::string decodeGb18030(std::string_view input, bool& exact)
{
    std::string out;
    forEachGb18030Run(
        input,
        [&](std::string_view run) {
            out += convert(gb18030ToUtf8Converter(), run, run.size() + run.size() / 2, [&](size_t) {
                exact = false;
                return size_t{1};
            });
        },
        [&] { out += kEuroUtf8; });
    return out;
}

} // namespace

std::string Gb18030ToUtf8(std::string_view bytes)
{
    bool exact = true;
    return decodeGb18030(untilZero(bytes), exact);
}

bool DecodeGb18030Exactly(std::string_view bytes, std::string& utf8)
{
    if (untilZero(bytes).size() != bytes.size()) {
        return false;
    }
    bool exact = true;
    utf8 = decodeGb18030(bytes, exact);
    return exact;
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t size = utf8.size();
    // Count first, so a large text gets exactly the memory it needs.
    size_t units = 0;
    for (size_t i = 0; i < size;) {
        if (s[i] < 0x80) {
            ++i;
            ++units;
            continue;
        }
        const Decoded d = decodeUtf8(s + i, size - i);
        i += d.length;
        units += d.codePoint >= 0x10000 ? 2 : 1;
    }
    std::u16string out(units, u'\0');
    char16_t* w = out.data();
    size_t i = 0;
    while (i < size) {
        if (s[i] < 0x80) {
            *w++ = s[i++];
            continue;
        }
        const Decoded d = decodeUtf8(s + i, size - i);
        i += d.length;
        if (d.codePoint >= 0x10000) {
            *w++ = static_cast<char16_t>(0xD800 + ((d.codePoint - 0x10000) >> 10));
            *w++ = static_cast<char16_t>(0xDC00 + ((d.codePoint - 0x10000) & 0x3FF));
        } else {
            *w++ = static_cast<char16_t>(d.codePoint);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    const size_t size = utf16.size();
    // Count first, so a large text gets exactly the memory it needs. A pair gives
    // four bytes (two per unit), a lone surrogate three (U+FFFD).
    size_t bytes = 0;
    for (size_t i = 0; i < size; ++i) {
        const char16_t unit = utf16[i];
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < size && utf16[i + 1] >= 0xDC00 &&
                   utf16[i + 1] <= 0xDFFF) {
            bytes += 4;
            ++i;
        } else {
            bytes += 3;
        }
    }
    std::string out(bytes, '\0');
    char* w = out.data();
    for (size_t i = 0; i < size; ++i) {
        char32_t cp = utf16[i];
        if (cp < 0x80) {
            *w++ = static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < size && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        w = writeUtf8(w, cp);
    }
    return out;
}

Utf8Char DecodeUtf8(std::string_view bytes)
{
    const Decoded d = decodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return {d.codePoint, d.length, d.valid};
}

std::string RepairUtf8(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    std::string out;
    out.reserve(size + size / 2);
    size_t i = 0;
    while (i < size) {
        const Decoded d = decodeUtf8(s + i, size - i);
        if (d.valid)
            out.append(bytes.substr(i, d.length));
        else
            out.append("\xEF\xBF\xBD");
        i += d.length;
    }
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decodeUtf8(s + i, size - i);
        if (!d.valid)
            return false;
        i += d.length;
    }
    return true;
}

std::size_t EncodeUtf8(char32_t codePoint, char* out)
{
    if ((codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        codePoint = kReplacement;
    if (codePoint < 0x80) {
        *out = static_cast<char>(codePoint);
        return 1;
    }
    return static_cast<std::size_t>(writeUtf8(out, codePoint) - out);
}

void AppendUtf8(std::string& out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
        return;
    }
    char buffer[4];
    out.append(buffer, EncodeUtf8(codePoint, buffer));
}

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with)
{
    if (what.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, start)) {
        out.append(text.substr(start, at - start));
        out.append(with);
        start = at + what.size();
    }
    out.append(text.substr(start));
    return out;
}

} // namespace lindora
