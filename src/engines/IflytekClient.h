#pragma once

#include <string>
#include <string_view>

namespace lindora {

class EngineContext;

// Engine choice 4 and the Youdao open API's fallback: the current segment
// through iFlytek's machine translation, a JSON body with the text in Base64,
// signed with HMAC-SHA256 over the host, date, request line and body digest.
// Writes one result line; without a translation the line carries the Youdao
// web demo's translation instead.
class IflytekClient final {
public:
    explicit IflytekClient(EngineContext& context) : m_context(context) {}

    // Runs in a guarded block: a fault inside ends this segment's work silently.
    // Returns the reply text (callers discard it).
    std::string translateSegment();

private:
    EngineContext& m_context;
};

// The request body: {"common":{"app_id":"<id>"},"business":{"from": "<from>","to": "<to>"},
// "data":{"text": "<text>"}} on one line, one blank after the three colons
// before the values filled in.
std::string IflytekBody(std::string_view appId, std::string_view from, std::string_view to,
                        std::string_view textBase64);
// The text the signature covers: the host, date, request line and digest lines,
// separated by single LF characters (no CR).
std::string IflytekSignatureOrigin(std::string_view host, std::string_view date, std::string_view requestLine,
                                   std::string_view digest);
// Base64 of HMAC-SHA256 of the origin, keyed with the API secret.
std::string IflytekSignature(std::string_view apiSecret, std::string_view origin);
// The Authorization value for the API key and signature.
std::string IflytekAuthorization(std::string_view apiKey, std::string_view signature);

} // namespace lindora
