#pragma once

#include "Translator.h"

#include <optional>
#include <string>
#include <string_view>

namespace lindora::translated {

// Passes each text on to a LibreTranslate-compatible server: POST {url}/translate
// with the JSON fields q, source, target "zh" and format "text", and answers its
// "translatedText". The program's language codes become the upstream's: "lienzh"
// -> "en", "dezh" -> "de", "eszh" -> "es"; any other code is passed on as it is.
class UpstreamTranslator final : public Translator {
public:
    // url: "http://host:port" or "https://host[:port]", optionally with a path
    // prefix. apiKey, when not empty, is sent as the "api_key" field and never
    // logged. timeoutSeconds bounds each phase of the upstream exchange.
    UpstreamTranslator(std::string url, std::string apiKey, int timeoutSeconds);

    // False and a reason when the URL is not one of the forms above.
    bool valid(std::string* error) const;

    TranslationResult translate(std::string_view text, std::string_view languageCode) const override;
    std::string describe() const override;

    static std::string upstreamLanguage(std::string_view languageCode);
    // The string member name of the JSON object in a reply; nothing when the reply
    // is not JSON, has no such member or the member is not a string.
    static std::optional<std::string> stringMember(std::string_view json, std::string_view name);

private:
    std::string m_url;
    std::string m_origin; // scheme://host[:port]
    std::string m_path;   // path prefix without a trailing "/"
    std::string m_apiKey;
    int m_timeoutSeconds;
};

} // namespace lindora::translated
