#pragma once

#include "documents/DocumentConverter.h"

#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

namespace lindora {

// Converts legacy Word and RTF files to text with LibreOffice in headless mode:
// LibreOffice writes the document as .docx, which our .docx reader reads. It runs with a profile of its own
// in a temporary folder, so it never clashes with a LibreOffice the user has open; the profile is made on
// first use (which takes a few seconds) and kept until the converter is destroyed. Conversions through one
// converter run one at a time, since a profile serves one process.
class LibreOfficeConverter final : public DocumentConverter {
public:
    // `program`: the soffice executable; by default the one found in PATH.
    explicit LibreOfficeConverter(std::string program = {},
                                  std::chrono::milliseconds timeout = std::chrono::seconds(120));
    ~LibreOfficeConverter() override;
    LibreOfficeConverter(const LibreOfficeConverter&) = delete;
    LibreOfficeConverter& operator=(const LibreOfficeConverter&) = delete;

    std::string name() const override { return "LibreOffice"; }
    bool isAvailable() const override { return !m_program.empty(); }
    bool handles(ConvertedFormat) const override { return true; }
    using DocumentConverter::convert;
    DocumentText convert(const std::string& path, ConvertedFormat format, std::stop_token stop) override;

    // Converts several files of one format in one LibreOffice call. Starting
    // LibreOffice is most of a call's time (about 3 s here, against some 20 ms
    // for each further small file), so a batch of legacy Word files goes much
    // faster this way. The results follow the order of `paths`; a file that gave
    // no text gets a failure with the reason, as convert() would. A stop request
    // ends the call; the files not yet converted then fail.
    std::vector<DocumentText> convertGroup(const std::vector<std::string>& paths, ConvertedFormat format,
                                           std::stop_token stop = {});

private:
    std::string m_program;
    std::chrono::milliseconds m_timeout;
    std::mutex m_mutex;
    std::string m_workDir; // made on first use
    unsigned m_jobCounter = 0;
};

} // namespace lindora
