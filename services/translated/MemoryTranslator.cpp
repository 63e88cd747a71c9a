#include "MemoryTranslator.h"

#include "ServerLanguages.h"
#include "support/Text.h"

namespace lindora::translated {

TranslationResult MemoryTranslator::translate(std::string_view text, std::string_view languageCode) const
{
    // Only the program's own language codes are kept: anything else a client sends
    // goes to the backend as it is, and is forgotten.
    if (!IsServerLanguage(languageCode)) {
        return m_backend.translate(text, languageCode);
    }
    const std::string source = RepairUtf8(text);
    const bool storable = IsStorableSegment(source);
    if (storable) {
        bool failed = false;
        if (auto match = m_memory.find(languageCode, source, m_backendLearns, &failed)) {
            return {true, std::move(match->target), {}, false};
        }
        if (failed) {
            // a reviewed translation may be there: the backend's answer could contradict it
            return {false, {}, "translation memory out of reach", true};
        }
    }
    TranslationResult result = m_backend.translate(text, languageCode);
    if (result.ok && storable && m_backendLearns && IsStorableSegment(result.text)) {
        m_memory.learn(std::string(languageCode), source, result.text);
    }
    return result;
}

std::string MemoryTranslator::describe() const
{
    return m_backend.describe() + ", translation memory " + m_memory.describe();
}

} // namespace lindora::translated
