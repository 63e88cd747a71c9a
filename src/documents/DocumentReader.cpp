#include "documents/DocumentReader.h"

#include "documents/CatdocConverter.h"
#include "documents/DocxText.h"
#include "documents/HtmlText.h"
#include "documents/LibreOfficeConverter.h"
#include "documents/RtfText.h"
#include "documents/TextDecoding.h"
#include "documents/WvWareConverter.h"
#include "support/RegularFile.h"
#include "support/Strings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <unistd.h>

namespace lindora {

namespace fs = std::filesystem;

namespace {

// Text and web pages beyond this size are not documents a person translates;
// refusing them keeps the program's memory in bounds.
constexpr std::uintmax_t kMaxTextFileBytes = std::uintmax_t(1) << 30;
// Text files beyond this size that are not UTF-8 are decoded from the file a
// piece at a time.
constexpr std::size_t kStreamedDecoding = std::size_t(4) << 20;

std::string LowerExtension(const std::string& path)
{
    return LowerAscii(fs::path(path).extension().string());
}

bool LooksLikeHtml(std::string_view head)
{
    if (head.starts_with("\xEF\xBB\xBF"))
        head.remove_prefix(3);
    const std::string lower = LowerAscii(head.substr(0, 1024));
    const std::size_t first = lower.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || lower[first] != '<')
        return false;
    return lower.find("<html") != std::string::npos || lower.find("<!doctype html") != std::string::npos;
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
    // Only a regular file (or a link to one) is opened: a FIFO, a device or a
    // socket under a document's name is reported, never waited on.
    RegularFile file(path);
    if (!file.ok())
        return DocumentText::Failure(file.why() + "：" + path);

    std::string head(4096, '\0');
    std::size_t got = 0;
    while (got < head.size()) {
        const long long n = file.read(head.data() + got, head.size() - got);
        if (n < 0)
            return DocumentText::Failure("无法读取文件：" + path + "（" + file.why() + "）");
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);

    const DocumentKind kind = DetectKind(path, head);
    switch (kind) {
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

    if (file.size() > kMaxTextFileBytes)
        return DocumentText::Failure("文件过大，无法读取：" + path);
    // The rest follows the first bytes in one buffer of the file's size.
    std::string bytes = std::move(head);
    std::string why;
    if (got == 4096 && !ReadToEnd(file, bytes, static_cast<std::size_t>(kMaxTextFileBytes), &why))
        return DocumentText::Failure("无法读取文件：" + path + "（" + why + "）");

    switch (kind) {
    case DocumentKind::Rtf:
        return DocumentText{RtfToText(bytes), {}};
    case DocumentKind::Html: {
        DocumentText text = HtmlToText(bytes);
        if (text.ok())
            text.text = NormalizeLineBreaks(text.text);
        return text;
    }
    default: {
        // A text file is the one kind that may be huge. UTF-8 is decoded where
        // it stands; a large file in another charset is decoded a piece at a
        // time from the file once the charset is known, so the bytes and their
        // decoding are never held at once.
        std::string text;
        const PlainTextEncoding encoding =
            bytes.size() > kStreamedDecoding ? DetectPlainTextEncoding(bytes) : PlainTextEncoding{};
        if (encoding.charset.empty()) {
            text = DecodePlainText(std::move(bytes));
        } else {
            const std::size_t size = bytes.size();
            // Assigning an empty string would keep the buffer.
            std::string().swap(bytes);
            if (::lseek(file.fd(), static_cast<off_t>(encoding.skip), SEEK_SET) < 0)
                return DocumentText::Failure("无法读取文件：" + path);
            std::size_t remaining = size - encoding.skip;
            text = ConvertStreamToUtf8(
                [&](char* buffer, std::size_t want) -> long long {
                    const long long got = file.read(buffer, std::min(want, remaining));
                    if (got > 0)
                        remaining -= static_cast<std::size_t>(got);
                    return got;
                },
                encoding.charset, size + size / 2);
        }
        NormalizeLineBreaksInPlace(text);
        return DocumentText{std::move(text), {}};
    }
    }
}

} // namespace lindora
