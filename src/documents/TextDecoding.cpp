#include "documents/TextDecoding.h"

#include "support/Text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iconv.h>
#include <uchardet.h>

namespace lindora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

class Iconv final {
public:
    Iconv(const std::string& to, const std::string& from) : m_cd(::iconv_open(to.c_str(), from.c_str())) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    ~Iconv()
    {
        if (ok())
            ::iconv_close(m_cd);
    }
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Converts, replacing each invalid sequence by U+FFFD. Returns the number of
// replacements made.
std::size_t Convert(Iconv& cd, std::string_view bytes, std::string& out)
{
    std::size_t replaced = 0;
    out.clear();
    out.reserve(bytes.size() + bytes.size() / 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::string chunk(std::max<std::size_t>(4096, std::min<std::size_t>(bytes.size() * 2, 1 << 20)), '\0');
    while (inLeft > 0) {
        char* dst = chunk.data();
        std::size_t dstLeft = chunk.size();
        const std::size_t rc = ::iconv(cd.get(), &in, &inLeft, &dst, &dstLeft);
        out.append(chunk.data(), chunk.size() - dstLeft);
        if (rc != static_cast<std::size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut off at the end): skip one byte.
        out.append(kReplacement);
        ++replaced;
        ++in;
        --inLeft;
        ::iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    // Flush a pending shift state.
    char* dst = chunk.data();
    std::size_t dstLeft = chunk.size();
    ::iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(chunk.data(), chunk.size() - dstLeft);
    return replaced;
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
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
    Iconv cd("UTF-8", name);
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
    Iconv cd("UTF-8", CanonicalCharset(charset));
    if (!cd.ok())
        return false;
    std::string out;
    return Convert(cd, bytes, out) == 0;
}

std::string CanonicalCharset(std::string_view declared)
{
    std::string name = Lower(declared);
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
    if (DecodesCleanly(bytes, "GB18030"))
        return ConvertToUtf8(bytes, "GB18030");
    const std::string detected = DetectWithUchardet(bytes);
    if (!detected.empty() && CanonicalCharset(detected) != "GB18030" && DecodesCleanly(bytes, detected))
        return ConvertToUtf8(bytes, detected);
    return ConvertToUtf8(bytes, "GB18030");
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
