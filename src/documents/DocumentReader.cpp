#include "documents/DocumentReader.h"

#include "documents/CatdocConverter.h"
#include "documents/DocxText.h"
#include "documents/HtmlText.h"
#include "documents/LibreOfficeConverter.h"
#include "documents/RtfText.h"
#include "documents/TextDecoding.h"
#include "documents/WvWareConverter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace lindora {

namespace fs = std::filesystem;

namespace {

// Text and web pages beyond this size are not documents a person translates;
// refusing them keeps the program's memory in bounds.
constexpr std::uintmax_t kMaxTextFileBytes = std::uintmax_t(1) << 30;

std::string LowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool LooksLikeHtml(std::string_view head)
{
    if (head.starts_with("\xEF\xBB\xBF"))
        head.remove_prefix(3);
    std::string lower(head.substr(0, 1024));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t first = lower.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || lower[first] != '<')
        return false;
    return lower.find("<html") != std::string::npos || lower.find("<!doctype html") != std::string::npos;
}

// Reads at most `limit` bytes; `complete` tells whether that was the whole file.
bool ReadBytes(const std::string& path, std::size_t limit, std::string& out, std::string& why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = std::strerror(errno);
        return false;
    }
    out.clear();
    char buffer[1 << 16];
    while (out.size() < limit && in) {
        in.read(buffer,
                static_cast<std::streamsize>(std::min<std::size_t>(sizeof buffer, limit - out.size())));
        out.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

// True when the line holds nothing but blanks: spaces, tabs, no-break and
// ideographic spaces.
bool IsBlankLine(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t')
            i += 1;
        else if (line.substr(i, 2) == "\xC2\xA0")
            i += 2;
        else if (line.substr(i, 3) == "\xE3\x80\x80")
            i += 3;
        else
            return false;
    }
    return true;
}

} // namespace

std::string LegacyWordText(std::string_view text)
{
    const std::string normalized = NormalizeLineBreaks(text);
    std::string out;
    out.reserve(normalized.size());
    std::size_t start = 0;
    while (start < normalized.size()) {
        std::size_t end = normalized.find("\r\n", start);
        if (end == std::string::npos)
            end = normalized.size();
        const std::string_view line(normalized.data() + start, end - start);
        if (!IsBlankLine(line)) {
            // An optional hyphen shows only where a line wraps on paper.
            for (std::size_t at = 0; at < line.size();) {
                const std::size_t hyphen = line.find("\xC2\xAD", at);
                out.append(line.substr(at, hyphen == std::string_view::npos ? line.npos : hyphen - at));
                at = hyphen == std::string_view::npos ? line.size() : hyphen + 2;
            }
            out.append("\r\n");
        }
        start = end + 2;
    }
    return out;
}

DocumentReader::DocumentReader(Converters converters) : m_converters(std::move(converters)) {}

const DocumentReader::Converters& DocumentReader::SystemConverters()
{
    static const Converters converters = {std::make_shared<WvWareConverter>(),
                                          std::make_shared<LibreOfficeConverter>(),
                                          std::make_shared<CatdocConverter>()};
    return converters;
}

DocumentKind DocumentReader::DetectKind(const std::string& path, std::string_view head)
{
    const std::string ext = LowerExtension(path);
    if (ext == ".html" || ext == ".htm" || ext == ".xhtml" || ext == ".shtml")
        return DocumentKind::Html;
    if (ext == ".txt")
        return DocumentKind::PlainText;
    if (head.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return DocumentKind::LegacyWord;
    if (head.starts_with("{\\rtf"))
        return DocumentKind::Rtf;
    if (ext == ".docx" || ext == ".docm" || ext == ".dotx" || head.starts_with("PK\x03\x04"))
        return DocumentKind::Docx;
    if (ext == ".rtf")
        return DocumentKind::Rtf;
    if (LooksLikeHtml(head))
        return DocumentKind::Html;
    return DocumentKind::PlainText;
}

bool DocumentReader::canReadLegacyWord() const
{
    return std::any_of(m_converters.begin(), m_converters.end(), [](const auto& c) {
        return c && c->isAvailable() && c->handles(ConvertedFormat::LegacyWord);
    });
}

DocumentText DocumentReader::convert(const std::string& path, ConvertedFormat format,
                                     std::stop_token stop) const
{
    std::string reasons;
    for (const auto& converter : m_converters) {
        if (!converter || !converter->isAvailable() || !converter->handles(format))
            continue;
        if (stop.stop_requested())
            return DocumentText::Failure("已停止：" + path);
        DocumentText text = converter->convert(path, format, stop);
        if (text.ok()) {
            if (format == ConvertedFormat::LegacyWord)
                text.text = LegacyWordText(text.text);
            return text;
        }
        if (!reasons.empty())
            reasons += "；";
        reasons += text.reason;
    }
    if (reasons.empty())
        return DocumentText::Failure(
            "未安装读取 Word 97-2003 文档（.doc）所需的 wvWare、LibreOffice 或 catdoc：" + path);
    return DocumentText::Failure(reasons);
}

DocumentText DocumentReader::read(const std::string& path, std::stop_token stop) const
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (path.empty() || !fs::exists(status))
        return DocumentText::Failure("文件不存在：" + path);
    if (!fs::is_regular_file(status))
        return DocumentText::Failure("不是文件：" + path);

    std::string head, why;
    if (!ReadBytes(path, 4096, head, why))
        return DocumentText::Failure("无法打开文件：" + path + "（" + why + "）");

    switch (DetectKind(path, head)) {
    case DocumentKind::Docx:
        return ReadDocxText(path);
    case DocumentKind::LegacyWord:
        return convert(path, ConvertedFormat::LegacyWord, stop);
    case DocumentKind::Rtf: {
        const bool external = std::any_of(m_converters.begin(), m_converters.end(), [](const auto& c) {
            return c && c->isAvailable() && c->handles(ConvertedFormat::Rtf);
        });
        if (external) {
            DocumentText text = convert(path, ConvertedFormat::Rtf, stop);
            if (text.ok())
                return text;
        }
        break; // read it ourselves below
    }
    case DocumentKind::Html:
    case DocumentKind::PlainText:
        break;
    }

    const std::uintmax_t size = fs::file_size(path, ec);
    if (!ec && size > kMaxTextFileBytes)
        return DocumentText::Failure("文件过大，无法读取：" + path);
    std::string bytes;
    if (!ReadBytes(path, static_cast<std::size_t>(kMaxTextFileBytes), bytes, why))
        return DocumentText::Failure("无法读取文件：" + path + "（" + why + "）");

    switch (DetectKind(path, head)) {
    case DocumentKind::Rtf:
        return DocumentText{RtfToText(bytes), {}};
    case DocumentKind::Html: {
        DocumentText text = HtmlToText(bytes);
        if (text.ok())
            text.text = NormalizeLineBreaks(text.text);
        return text;
    }
    default:
        return DocumentText{NormalizeLineBreaks(DecodePlainText(bytes)), {}};
    }
}

} // namespace lindora
