#pragma once

#include <string>
#include <string_view>

namespace lindora::translated {

struct TranslationResult {
    bool ok = false;
    std::string text;  // the translation (UTF-8) when ok
    std::string error; // one line for the log when not ok
    // not ok because the data the answer depends on is out of reach for now (the
    // database is away): 503, and the client may try again
    bool unavailable = false;
};

// A translation backend of the server. translate() is called from many request
// threads at once and must not throw.
class Translator {
public:
    virtual ~Translator() = default;
    // text: the decoded form field (any bytes); languageCode: the "lan" field as
    // the program sends it ("lienzh", "fr", "dezh", ...).
    virtual TranslationResult translate(std::string_view text, std::string_view languageCode) const = 0;
    // Shown in the start-up line, e.g. "glossary, 124263 terms".
    virtual std::string describe() const = 0;
};

} // namespace lindora::translated
