#pragma once

#include "TranslationMemory.h"
#include "Translator.h"

namespace lindora::translated {

// A backend with the translation memory in front of it. A segment the memory
// holds a reviewed translation for is answered with it, whatever the backend would
// say. With a backend whose answers cost (the upstream: backendLearns), each of its
// answers is kept and a repeated segment is answered from the memory without
// asking it again; the answers of a cheap backend (the glossary) are not kept, as
// they must follow the terms.
class MemoryTranslator final : public Translator {
public:
    MemoryTranslator(const Translator& backend, TranslationMemory& memory, bool backendLearns)
        : m_backend(backend), m_memory(memory), m_backendLearns(backendLearns)
    {}

    TranslationResult translate(std::string_view text, std::string_view languageCode) const override;
    std::string describe() const override;

private:
    const Translator& m_backend;
    TranslationMemory& m_memory;
    bool m_backendLearns;
};

} // namespace lindora::translated
