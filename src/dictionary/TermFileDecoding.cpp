#include "dictionary/TermFileDecoding.h"

#include "support/Iconv.h"
#include "support/Text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <uchardet.h>

namespace lindora {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Calls each(lineNumber, line) for the lines of bytes split at LF (the LF stays
// with its line). LF never occurs inside a character of UTF-8 or GB18030.
template <typename Each> void forEachLine(std::string_view bytes, Each each)
{
    int number = 1;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t lf = bytes.find('\n', start);
        const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        each(number, bytes.substr(start, end - start));
        ++number;
        start = end;
    }
}

bool hasZero(std::string_view bytes)
{
    return bytes.find('\0') != std::string_view::npos;
}

DecodedTermText decodeUtf8Lines(std::string_view bytes, std::string encoding)
{
    DecodedTermText out;
    out.encoding = std::move(encoding);
    out.text.reserve(bytes.size());
    forEachLine(bytes, [&](int number, std::string_view line) {
        if (!IsValidUtf8(line) || hasZero(line)) {
            out.badLines.push_back(number);
            std::string repaired = RepairUtf8(line);
            std::replace(repaired.begin(), repaired.end(), '\0', '?');
            out.text += repaired;
        } else {
            out.text += line;
        }
    });
    return out;
}

DecodedTermText decodeGb18030Lines(std::string_view bytes)
{
    DecodedTermText out;
    out.encoding = "GB18030";
    out.text.reserve(bytes.size() + bytes.size() / 2);
    std::string utf8;
    forEachLine(bytes, [&](int number, std::string_view line) {
        if (DecodeGb18030Exactly(line, utf8)) {
            out.text += utf8;
            return;
        }
        out.badLines.push_back(number);
        // Gb18030ToUtf8 stops at a zero byte; the rest of the line still counts
        std::string piece(line);
        std::replace(piece.begin(), piece.end(), '\0', '?');
        out.text += Gb18030ToUtf8(piece);
    });
    return out;
}

DecodedTermText decodeUtf16(std::string_view bytes, bool littleEndian, std::string encoding)
{
    DecodedTermText out;
    out.encoding = std::move(encoding);
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(littleEndian ? (a | (b << 8)) : ((a << 8) | b)));
    }
    int line = 1;
    bool lineBad = false;
    std::size_t i = 0;
    const auto flag = [&] {
        if (!lineBad) {
            out.badLines.push_back(line);
            lineBad = true;
        }
    };
    out.text.reserve(units.size() * 2);
    while (i < units.size()) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            AppendUtf8(out.text,
                       0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            i += 2;
            continue;
        }
        if ((u >= 0xD800 && u <= 0xDFFF) || u == 0) {
            flag();
            out.text += '?';
        } else {
            AppendUtf8(out.text, u);
        }
        if (u == u'\n') {
            ++line;
            lineBad = false;
        }
        ++i;
    }
    if (bytes.size() % 2 != 0) {
        flag();
    }
    return out;
}

// UTF-16 without a mark: most of a term file is ASCII (digits, commas, Latin terms),
// so one byte of each pair is zero.
int unmarkedUtf16(std::string_view bytes)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0) {
        return 0;
    }
    std::size_t evenZero = 0;
    std::size_t oddZero = 0;
    const std::size_t n = std::min<std::size_t>(bytes.size(), 8192);
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        evenZero += bytes[i] == '\0';
        oddZero += bytes[i + 1] == '\0';
    }
    const std::size_t pairs = n / 2;
    if (oddZero * 4 >= pairs && evenZero * 20 < pairs) {
        return 1; // little-endian
    }
    if (evenZero * 4 >= pairs && oddZero * 20 < pairs) {
        return 2; // big-endian
    }
    return 0;
}

// Lines with non-ASCII bytes that are UTF-8 against lines that are not: a UTF-8 file
// with a damaged line or two still has far more of the first, while a GBK line of
// Chinese text is almost never valid UTF-8 by chance.
bool nearlyUtf8(std::string_view bytes)
{
    std::size_t good = 0;
    std::size_t broken = 0;
    forEachLine(bytes, [&](int, std::string_view line) {
        const bool ascii = std::all_of(line.begin(), line.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) {
            (IsValidUtf8(line) ? good : broken) += 1;
        }
    });
    return good > 0 && good >= 2 * broken;
}

std::string detectedCharset(std::string_view bytes)
{
    uchardet_t detector = uchardet_new();
    if (!detector) {
        return {};
    }
    uchardet_handle_data(detector, bytes.data(), std::min<std::size_t>(bytes.size(), 1024 * 1024));
    uchardet_data_end(detector);
    const char* name = uchardet_get_charset(detector);
    std::string result = name ? name : "";
    uchardet_delete(detector);
    for (char& c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// The bytes converted from charset, or nothing when iconv does not know it or a byte
// sequence does not belong to it.
std::optional<std::string> convertExactly(std::string_view bytes, const std::string& charset)
{
    IconvConverter converter("UTF-8", charset);
    if (!converter.ok()) {
        return std::nullopt;
    }
    std::string out;
    out.reserve(bytes.size() * 3 + 16);
    if (converter.append(bytes, out, "", [](std::size_t) { return IconvConverter::kStop; }).left != 0) {
        return std::nullopt;
    }
    return out;
}

} // namespace

DecodedTermText DecodeTermFileBytes(std::string_view bytes)
{
    if (bytes.substr(0, 3) == kUtf8Bom) {
        return decodeUtf8Lines(bytes.substr(3), "UTF-8（带 BOM）");
    }
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        return decodeUtf16(bytes.substr(2), true, "UTF-16LE");
    }
    if (bytes.substr(0, 2) == "\xFE\xFF") {
        return decodeUtf16(bytes.substr(2), false, "UTF-16BE");
    }
    if (const int utf16 = unmarkedUtf16(bytes)) {
        return decodeUtf16(bytes, utf16 == 1, utf16 == 1 ? "UTF-16LE" : "UTF-16BE");
    }
    if (IsValidUtf8(bytes) || nearlyUtf8(bytes)) {
        return decodeUtf8Lines(bytes, "UTF-8");
    }
    std::string ignored;
    if (!hasZero(bytes) && DecodeGb18030Exactly(bytes, ignored)) {
        DecodedTermText out;
        out.text = std::move(ignored);
        out.encoding = "GB18030";
        return out;
    }
    // Not GB18030 either: a spreadsheet from elsewhere (Windows-1252, ISO-8859-x)
    // reads cleanly in the charset uchardet names.
    const std::string charset = detectedCharset(bytes);
    if (!charset.empty() && charset.find("GB") == std::string::npos && charset != "UTF-8" &&
        charset != "ASCII" && !hasZero(bytes)) {
        if (auto text = convertExactly(bytes, charset)) {
            DecodedTermText out;
            out.text = std::move(*text);
            out.encoding = charset;
            return out;
        }
    }
    return decodeGb18030Lines(bytes);
}

DecodedTermText DecodeTermFileBytes(std::string&& bytes)
{
    const bool bom = std::string_view(bytes).substr(0, 3) == kUtf8Bom;
    const std::string_view body = std::string_view(bytes).substr(bom ? 3 : 0);
    if (!IsValidUtf8(body) || hasZero(body) || (!bom && unmarkedUtf16(bytes))) {
        return DecodeTermFileBytes(std::string_view(bytes));
    }
    DecodedTermText out;
    out.encoding = bom ? "UTF-8（带 BOM）" : "UTF-8";
    if (bom) {
        bytes.erase(0, 3);
    }
    out.text = std::move(bytes);
    return out;
}

} // namespace lindora
