#pragma once

#include <string>
#include <string_view>

namespace lindora {

class EngineContext;

// Engine choice 2: the current segment through Youdao's signed open API (which
// names simplified Chinese "zh-CHS"; the other codes go as the map has them). Writes
// its own result line; without a translation the iFlytek client takes over.
class YoudaoApiClient final {
public:
    explicit YoudaoApiClient(EngineContext& context) : m_context(context) {}

    // Runs in a guarded block: a fault inside ends this segment's work silently.
    void translateSegment();

private:
    EngineContext& m_context;
};

// Upper-case MD5 of the application key, the text's UTF-8 bytes, the salt and
// the application secret, joined without separators.
std::string YoudaoApiSign(std::string_view appKey, std::string_view text, std::string_view salt,
                          std::string_view appSecret);

// The translation in an open-API reply, taken as text: what lies between the
// first `translation":[` and the next "]", without double quotes, with every
// backslash-n written as CR LF and four blanks. Empty when either mark is missing.
std::string YoudaoApiTranslation(std::string_view reply);

} // namespace lindora
