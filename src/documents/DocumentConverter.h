#pragma once

#include "documents/DocumentText.h"

#include <stop_token>
#include <string>

namespace lindora {

// The formats that need a program outside ours.
enum class ConvertedFormat {
    LegacyWord, // binary Word 97-2003 (an OLE2 compound file)
    Rtf,
};

// An external converter (wvWare, LibreOffice, catdoc). The reader holds them behind this
// interface so tests can stand in for a missing or failing program.
class DocumentConverter {
public:
    virtual ~DocumentConverter() = default;

    // A short name for messages ("LibreOffice").
    virtual std::string name() const = 0;
    // True when the program is installed and can be run.
    virtual bool isAvailable() const = 0;
    virtual bool handles(ConvertedFormat format) const = 0;
    // The document's text (UTF-8, CR LF), or an empty text and the reason. A stop
    // requested on the token ends the program at once (the result is then a failure).
    virtual DocumentText convert(const std::string& path, ConvertedFormat format, std::stop_token stop) = 0;
    DocumentText convert(const std::string& path, ConvertedFormat format)
    {
        return convert(path, format, {});
    }
};

} // namespace lindora
