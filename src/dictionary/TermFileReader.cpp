/*
 * Reads a term file's bytes, decodes them, settles the format and hands the text to the TBX or
 * delimited reader, which fill one TermFileContent.
 */
#include "dictionary/TermFileReader.h"

#include "dictionary/TermFileSystem.h"
#include "support/Strings.h"

namespace lindora {

namespace {

TermFileFormat sniffFormat(const DecodedTermText& text)
{
    // Only the first 4096 bytes, trimmed, are looked at. "<martif…" gives TBX, "单词\t词义" gives TSV,
    // "word,翻译" gives CSV, and an empty file gives CSV.
    const std::string_view start = Trim(std::string_view(text.text).substr(0, 4096));
    if (!start.empty() && start.front() == '<') {
        return TermFileFormat::Tbx;
    }
    const std::size_t lf = start.find('\n');
    return start.substr(0, lf).find('\t') != std::string_view::npos ? TermFileFormat::Tsv
                                                                    : TermFileFormat::Csv;
}

TermFileContent readDecoded(const DecodedTermText& text, std::optional<TermFileFormat> format,
                            std::stop_token stop)
{
    TermFileContent content;
    content.encoding = text.encoding;
    content.format = format ? *format : sniffFormat(text);
    switch (content.format) {
    case TermFileFormat::Tbx:
        ReadTbxTerms(text, content, stop);
        break;
    case TermFileFormat::Csv:
        ReadDelimitedTerms(text, ',', content, stop);
        break;
    case TermFileFormat::Tsv:
        ReadDelimitedTerms(text, '\t', content, stop);
        break;
    }
    return content;
}

} // namespace

TermFileContent ReadTermBytes(std::string_view bytes, std::optional<TermFileFormat> format,
                              std::stop_token stop)
{
    return readDecoded(DecodeTermFileBytes(bytes), format, stop);
}

TermFileContent ReadTermFile(const std::string& path, std::optional<TermFileFormat> format,
                             std::stop_token stop)
{
    std::string bytes;
    std::string error;
    if (!ReadWholeFile(path, kMaxTermFileBytes, bytes, error)) {
        // A read failure sets only the error; format and encoding keep their defaults.
        TermFileContent content;
        content.error = error;
        return content;
    }
    if (!format) {
        // The extension is consulted only when the caller named no format; ReadTermBytes has no
        // name, so it goes straight to sniffing.
        format = TermFileFormatForPath(path);
    }
    // Moving the bytes lets a valid UTF-8 file become the text without a second copy.
    return readDecoded(DecodeTermFileBytes(std::move(bytes)), format, stop);
}

} // namespace lindora
