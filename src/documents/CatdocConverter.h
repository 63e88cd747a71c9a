#pragma once

#include "documents/DocumentConverter.h"

#include <chrono>
#include <string>

namespace lindora {

// Reads legacy Word files with catdoc (UTF-8 output, no line wrapping), for
// machines without LibreOffice.
class CatdocConverter final : public DocumentConverter {
public:
    // `program`: the catdoc executable; by default the one found in PATH.
    explicit CatdocConverter(std::string program = {},
                             std::chrono::milliseconds timeout = std::chrono::seconds(60));

    std::string name() const override { return "catdoc"; }
    bool isAvailable() const override { return !m_program.empty(); }
    bool handles(ConvertedFormat format) const override { return format == ConvertedFormat::LegacyWord; }
    using DocumentConverter::convert;
    DocumentText convert(const std::string& path, ConvertedFormat format, std::stop_token stop) override;

private:
    std::string m_program;
    std::chrono::milliseconds m_timeout;
};

} // namespace lindora
