#pragma once

#include "documents/DocumentConverter.h"

#include <chrono>
#include <mutex>
#include <string>

namespace lindora {

// Reads legacy Word files with wvWare, a converter made for Word 97-2003 files
// that takes milliseconds where LibreOffice takes seconds. It runs as a child
// process (a malformed file can only fail that process), writes HTML in UTF-8
// through an output description of our own (no layout, deleted revisions
// hidden, no picture references, an end mark that tells a finished run from
// one that died), and the HTML is read with our own HTML reader, so tables come
// out as they do for .docx and web pages. Like Word's own files, the text of
// the other stories (footnotes, headers and footers, comments) follows the body.
// Every run works in a folder of its own under the converter's temporary
// folder, so pictures it writes land there and go with it; runs may overlap.
class WvWareConverter final : public DocumentConverter {
public:
    // `program`: the wvWare executable; by default the one found in PATH.
    explicit WvWareConverter(std::string program = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~WvWareConverter() override;
    WvWareConverter(const WvWareConverter&) = delete;
    WvWareConverter& operator=(const WvWareConverter&) = delete;

    std::string name() const override { return "wvWare"; }
    bool isAvailable() const override { return !m_program.empty(); }
    bool handles(ConvertedFormat format) const override { return format == ConvertedFormat::LegacyWord; }
    using DocumentConverter::convert;
    DocumentText convert(const std::string& path, ConvertedFormat format, std::stop_token stop) override;

private:
    // The temporary folder with the output description in it, made on first
    // use and made again when something removed it; empty when it cannot be made.
    std::string workDir();

    std::string m_program;
    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex; // guards m_workDir
    std::string m_workDir;
};

} // namespace lindora
