#pragma once

#include <string>

namespace lindora {

class EngineContext;

// Youdao's public web demo: engine choice 5 and the fallback of the iFlytek and
// Baidu clients. Returns the translation and writes nothing itself.
class YoudaoWebClient final {
public:
    explicit YoudaoWebClient(EngineContext& context) : m_context(context) {}

    // The translation of the current segment, or the empty text (no answer, an
    // error reply, a fault inside its guarded block).
    std::string translate();

private:
    EngineContext& m_context;
};

} // namespace lindora
