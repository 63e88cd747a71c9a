#pragma once

#include <string>
#include <string_view>

namespace lindora::translated {
class Translator;
}

namespace lindora::engines {

// The translations the stand-ins answer with. With a glossary (the terminology
// table of lindora-translated) a text into Chinese is translated term by term
// from the table of its source language; anything else, or everything without a
// glossary, comes back as it stands. The services map their own language codes
// to the plain ones used here: "auto", "zh", "en", "fr", "de", "ru", "ja", "ko",
// "it", "es", "pt", "ar", "el", ...
class EngineTranslator final {
public:
    explicit EngineTranslator(const translated::Translator* glossary) : m_glossary(glossary) {}

    // UTF-8 in, valid UTF-8 out; never fails.
    std::string translate(std::string_view text, std::string_view source, std::string_view target) const;

    // What "auto" stands for: "zh" when the text holds a CJK ideograph, else "en".
    static std::string detect(std::string_view text);

private:
    const translated::Translator* m_glossary;
};

} // namespace lindora::engines
