#include "documents/TextDecoding.h"

#include "support/Iconv.h"
#include "support/Strings.h"
#include "support/Text.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstring>
#include <functional>
#include <uchardet.h>

namespace lindora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Converts, replacing each invalid sequence by U+FFFD. Returns the number of
// replacements made.
std::size_t Convert(IconvConverter& cd, std::string_view bytes, std::string& out)
{
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    const std::size_t replaced = cd.append(bytes, out, kReplacement).replaced;
    cd.finish(out);
    return replaced;
}

// UTF-16 without a mark: most of the text is ASCII, so one byte of each pair
// is zero. Returns "UTF-16LE", "UTF-16BE" or empty.
std::string_view GuessUnmarkedUtf16(std::string_view bytes)
{
    if (bytes.size() < 4 || bytes.size() % 2 != 0)
        return {};
    std::size_t evenZero = 0, oddZero = 0;
    const std::size_t n = std::min<std::size_t>(bytes.size(), 8192);
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        evenZero += bytes[i] == '\0';
        oddZero += bytes[i + 1] == '\0';
    }
    const std::size_t pairs = n / 2;
    if (oddZero * 4 >= pairs && evenZero * 20 < pairs)
        return "UTF-16LE";
    if (evenZero * 4 >= pairs && oddZero * 20 < pairs)
        return "UTF-16BE";
    return {};
}

std::string DetectWithUchardet(std::string_view bytes)
{
    uchardet_t detector = uchardet_new();
    if (!detector)
        return {};
    uchardet_handle_data(detector, bytes.data(), std::min<std::size_t>(bytes.size(), 256 * 1024));
    uchardet_data_end(detector);
    const char* name = uchardet_get_charset(detector);
    std::string result = name ? name : "";
    uchardet_delete(detector);
    return result;
}

// Characters that everyday Chinese prose is made of: the first level of GB2312
// (3,755 simplified characters, rows 0xB0-0xD7) and Big5's frequently used block
// (5,401 traditional characters, 0xA440-0xC67E). Read with the wrong one of the
// two code pages, prose turns into rare characters, private-use characters and
// invalid sequences instead.
class CommonHan final {
public:
    static const CommonHan& instance()
    {
        static const CommonHan table;
        return table;
    }
    bool contains(char32_t c) const { return c < m_set.size() && m_set.test(c); }

private:
    CommonHan()
    {
        add("GB18030", 0xB0, 0xD7, 0xA1, 0xFE, 0xD7F9);
        add("BIG5", 0xA4, 0xC6, 0x40, 0x7E, 0xC67E);
        add("BIG5", 0xA4, 0xC5, 0xA1, 0xFE, 0xC67E);
    }
    void add(const char* charset, int leadFrom, int leadTo, int trailFrom, int trailTo, int last)
    {
        IconvConverter cd("UTF-32LE", charset);
        if (!cd.ok())
            return;
        std::string out;
        for (int lead = leadFrom; lead <= leadTo; ++lead) {
            for (int trail = trailFrom; trail <= trailTo; ++trail) {
                if (lead * 256 + trail > last)
                    return;
                const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                out.clear();
                const IconvConverter::Result result = cd.append(
                    std::string_view(in, 2), out, "", [](std::size_t) { return IconvConverter::kStop; });
                if (result.left != 0 || out.size() != 4)
                    continue;
                const auto* u = reinterpret_cast<const unsigned char*>(out.data());
                const char32_t c = u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<char32_t>(u[3]) << 24);
                if (c < m_set.size())
                    m_set.set(c);
            }
        }
    }
    std::bitset<0x10000> m_set;
};

// How much a decoding looks like Chinese prose: the share of common characters
// among its Han characters, with every invalid sequence and private-use character
// counted as a rare one three times over. -1 when the text has no Han character.
double ProseScore(const std::string& utf8, std::size_t invalid)
{
    const CommonHan& common = CommonHan::instance();
    std::size_t han = 0, hits = 0, privateUse = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        std::size_t len = 1;
        if (b >= 0xF0 && i + 3 < utf8.size()) {
            c = ((b & 0x07u) << 18) | ((utf8[i + 1] & 0x3Fu) << 12) | ((utf8[i + 2] & 0x3Fu) << 6) |
                (utf8[i + 3] & 0x3Fu);
            len = 4;
        } else if (b >= 0xE0 && i + 2 < utf8.size()) {
            c = ((b & 0x0Fu) << 12) | ((utf8[i + 1] & 0x3Fu) << 6) | (utf8[i + 2] & 0x3Fu);
            len = 3;
        } else if (b >= 0xC0 && i + 1 < utf8.size()) {
            c = ((b & 0x1Fu) << 6) | (utf8[i + 1] & 0x3Fu);
            len = 2;
        }
        i += len;
        if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF)) {
            ++han;
            hits += common.contains(c);
        } else if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0x10FFFF)) {
            ++privateUse;
        }
    }
    if (han == 0 && privateUse == 0 && invalid == 0)
        return -1;
    return static_cast<double>(hits) / static_cast<double>(han + 3 * (privateUse + invalid));
}

struct Decoding {
    std::string text;
    std::size_t invalid = 0;
};

Decoding Decode(std::string_view bytes, const char* charset)
{
    Decoding d;
    IconvConverter cd("UTF-8", charset);
    if (cd.ok())
        d.invalid = Convert(cd, bytes, d.text);
    else
        d.invalid = bytes.size();
    return d;
}

} // namespace

std::string ConvertToUtf8(std::string_view bytes, std::string_view charset, bool* known)
{
    const std::string name = CanonicalCharset(charset);
    if (name == "UTF-8") {
        if (known)
            *known = true;
        if (IsValidUtf8(bytes))
            return std::string(bytes);
    }
    IconvConverter cd("UTF-8", name);
    if (known)
        *known = cd.ok();
    if (!cd.ok())
        return {};
    std::string out;
    Convert(cd, bytes, out);
    return out;
}

bool DecodesCleanly(std::string_view bytes, std::string_view charset)
{
    IconvConverter cd("UTF-8", CanonicalCharset(charset));
    if (!cd.ok())
        return false;
    std::string out;
    return Convert(cd, bytes, out) == 0;
}

std::string CanonicalCharset(std::string_view declared)
{
    std::string name = LowerAscii(declared);
    name.erase(std::remove_if(name.begin(), name.end(),
                              [](char c) {
                                  return std::isspace(static_cast<unsigned char>(c)) || c == '"' || c == '\'';
                              }),
               name.end());
    if (name == "gb2312" || name == "gbk" || name == "cp936" || name == "x-gbk" || name == "gb18030" ||
        name == "euc-cn" || name == "ms936" || name == "windows-936" || name == "csgb2312" || name == "936")
        return "GB18030";
    if (name == "utf8" || name == "utf-8" || name == "unicode-1-1-utf-8")
        return "UTF-8";
    if (name == "unicode" || name == "utf-16")
        return "UTF-16";
    if (name == "big5" || name == "big5-hkscs" || name == "cp950")
        return "BIG5-HKSCS";
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii")
        return "WINDOWS-1252"; // what browsers do, and a superset
    return std::string(declared);
}

namespace {

// Beyond this size a file is judged on its first kSampleBytes.
constexpr std::size_t kWholeJudgement = std::size_t(4) << 20;
constexpr std::size_t kSampleBytes = std::size_t(1) << 20;

// GBK and Big5 share most byte pairs, so "decodes without error" cannot tell
// them apart: Big5 prose decodes as GBK too, into nonsense. The decoding that
// reads as prose wins; GBK (which also holds traditional characters) keeps the
// benefit of the doubt. The winner's decoding of these bytes comes along.
struct ChineseChoice {
    std::string charset;
    std::string decoded; // of the bytes judged, when the charset is GBK or Big5
};

ChineseChoice ChooseChinese(std::string_view bytes)
{
    const std::string detected = DetectWithUchardet(bytes);
    const std::string detectedName = detected.empty() ? std::string() : CanonicalCharset(detected);
    Decoding gbk = Decode(bytes, "GB18030");
    Decoding big5 = Decode(bytes, "BIG5-HKSCS");
    const double gbkScore = ProseScore(gbk.text, gbk.invalid);
    const double big5Score = ProseScore(big5.text, big5.invalid);
    const bool big5Named = detectedName == "BIG5-HKSCS";
    if (big5Score >= 0 && (big5Score > gbkScore + 0.15 || (big5Named && big5Score > gbkScore)))
        return {"BIG5-HKSCS", std::move(big5.text)};
    if (gbk.invalid == 0)
        return {"GB18030", std::move(gbk.text)};
    if (!detectedName.empty() && detectedName != "GB18030" && DecodesCleanly(bytes, detected))
        return {detected, {}};
    return {"GB18030", std::move(gbk.text)};
}

// The bytes judged for a file beyond a few megabytes: its first megabyte, ending
// after a line break, which is never part of a two-byte character in GBK or
// Big5, so it cuts none in half.
std::string_view JudgedPart(std::string_view bytes)
{
    if (bytes.size() <= kWholeJudgement)
        return bytes;
    std::string_view sample = bytes.substr(0, kSampleBytes);
    if (const std::size_t lastBreak = sample.rfind('\n'); lastBreak != std::string_view::npos)
        sample = sample.substr(0, lastBreak + 1);
    return sample;
}

std::string DecodeUnmarked(std::string_view bytes)
{
    const std::string_view judged = JudgedPart(bytes);
    ChineseChoice choice = ChooseChinese(judged);
    if (judged.size() == bytes.size() && !choice.decoded.empty())
        return std::move(choice.decoded);
    return ConvertToUtf8(bytes, choice.charset);
}

} // namespace

std::string DecodePlainText(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return ConvertToUtf8(bytes.substr(3), "UTF-8");
    if (bytes.starts_with("\xFF\xFE"))
        return ConvertToUtf8(bytes.substr(2), "UTF-16LE");
    if (bytes.starts_with("\xFE\xFF"))
        return ConvertToUtf8(bytes.substr(2), "UTF-16BE");
    if (bytes.find('\0') != std::string_view::npos) {
        const std::string_view utf16 = GuessUnmarkedUtf16(bytes);
        if (!utf16.empty())
            return ConvertToUtf8(bytes, utf16);
    }
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return DecodeUnmarked(bytes);
}

std::string DecodePlainText(std::string&& bytes)
{
    const std::string_view view = bytes;
    const bool markedUtf8 = view.starts_with("\xEF\xBB\xBF");
    const bool utf16 = view.starts_with("\xFF\xFE") || view.starts_with("\xFE\xFF") ||
                       (view.find('\0') != std::string_view::npos && !GuessUnmarkedUtf16(view).empty());
    if (!utf16 && IsValidUtf8(markedUtf8 ? view.substr(3) : view)) {
        if (markedUtf8)
            bytes.erase(0, 3);
        return std::move(bytes);
    }
    return DecodePlainText(view);
}

PlainTextEncoding DetectPlainTextEncoding(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return {IsValidUtf8(bytes.substr(3)) ? "" : "UTF-8", 3};
    if (bytes.starts_with("\xFF\xFE"))
        return {"UTF-16LE", 2};
    if (bytes.starts_with("\xFE\xFF"))
        return {"UTF-16BE", 2};
    if (bytes.find('\0') != std::string_view::npos) {
        const std::string_view utf16 = GuessUnmarkedUtf16(bytes);
        if (!utf16.empty())
            return {std::string(utf16), 0};
    }
    if (IsValidUtf8(bytes))
        return {};
    return {ChooseChinese(JudgedPart(bytes)).charset, 0};
}

std::string ConvertStreamToUtf8(const std::function<long long(char* buffer, std::size_t size)>& read,
                                std::string_view charset, std::size_t expectedSize)
{
    IconvConverter cd("UTF-8", CanonicalCharset(charset));
    if (!cd.ok())
        return {};
    std::string out;
    out.reserve(expectedSize);
    constexpr std::size_t kChunk = std::size_t(1) << 20;
    std::string in(kChunk + 16, '\0');
    std::size_t kept = 0; // a character cut at the end of the last piece, moved to the front
    for (;;) {
        const long long got = read(in.data() + kept, kChunk);
        const std::size_t size = kept + static_cast<std::size_t>(std::max<long long>(got, 0));
        const bool atEnd = got <= 0;
        const std::size_t left =
            cd.append(std::string_view(in.data(), size), out, kReplacement, {}, !atEnd).left;
        if (atEnd)
            break;
        std::memmove(in.data(), in.data() + size - left, left);
        kept = left;
    }
    cd.finish(out);
    return out;
}

void NormalizeLineBreaksInPlace(std::string& utf8)
{
    // Breaks that are all CR LF only lose the NUL characters, which shrinks the
    // text where it stands; any other break makes it longer, and it is rebuilt.
    const std::size_t n = utf8.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = utf8[i];
        if ((c == '\r' && (i + 1 == n || utf8[i + 1] != '\n')) ||
            (c == '\n' && (i == 0 || utf8[i - 1] != '\r'))) {
            utf8 = NormalizeLineBreaks(utf8);
            return;
        }
    }
    std::erase(utf8, '\0');
}

std::string NormalizeLineBreaks(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() + utf8.size() / 32);
    const std::size_t n = utf8.size();
    std::size_t i = 0;
    while (i < n) {
        // Copy plain runs in one go; the text is mostly free of CR, LF and NUL.
        std::size_t j = i;
        while (j < n && utf8[j] != '\r' && utf8[j] != '\n' && utf8[j] != '\0')
            ++j;
        out.append(utf8.data() + i, j - i);
        if (j == n)
            break;
        const char c = utf8[j];
        if (c == '\r') {
            out.append("\r\n");
            j += (j + 1 < n && utf8[j + 1] == '\n') ? 2 : 1;
        } else if (c == '\n') {
            out.append("\r\n");
            ++j;
        } else {
            ++j;
        }
        i = j;
    }
    return out;
}

} // namespace lindora
