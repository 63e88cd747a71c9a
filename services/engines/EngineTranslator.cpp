#include "EngineTranslator.h"

#include "Translator.h"
#include "Utf8Repair.h"

namespace lindora::engines {

namespace {

// The language codes of lindora-translated, whose glossary picks its table by them.
std::string_view glossaryCode(std::string_view source)
{
    struct Pair {
        std::string_view plain;
        std::string_view glossary;
    };
    static constexpr Pair kCodes[] = {{"en", "lienzh"}, {"fr", "fr"}, {"de", "dezh"}, {"ru", "ru"},
                                      {"ja", "ja"},     {"ko", "ko"}, {"it", "it"},   {"es", "eszh"},
                                      {"ar", "ar"},     {"el", "el"}};
    for (const auto& pair : kCodes) {
        if (pair.plain == source) {
            return pair.glossary;
        }
    }
    // Codes missing from the table fall back here, e.g. "pt" is looked up under "lienzh".
    return "lienzh"; // unknown sources are looked up as English
}

} // namespace

std::string EngineTranslator::translate(std::string_view text, std::string_view source,
                                        std::string_view target) const
{
    // Resolving "auto" first means the glossary never receives "auto"; e.g. "auto" with "hello"
    // becomes "en".
    const std::string from = source == "auto" ? detect(text) : std::string(source);
    if (m_glossary != nullptr && target == "zh" && from != "zh") {
        translated::TranslationResult result = m_glossary->translate(text, glossaryCode(from));
        if (result.ok) {
            return std::move(result.text);
        }
    }
    return translated::RepairUtf8(text);
}

std::string EngineTranslator::detect(std::string_view text)
{
    // U+3400..U+9FFF start with the bytes E3 90 .. E9 BF in UTF-8
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        // "中" is E4 B8 AD, so lead E4 gives "zh". The loop stops one byte early so text[i + 1]
        // stays in range, and a one-byte text is "en".
        if ((lead == 0xE3 && next >= 0x90) || (lead >= 0xE4 && lead <= 0xE9)) {
            return "zh";
        }
    }
    return "en";
}

} // namespace lindora::engines
