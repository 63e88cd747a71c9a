/*
 * Translates one segment through iFlytek: the text goes Base64-encoded into a fixed JSON body. The
 * host, date, request line and the body's SHA-256 digest are signed with HMAC-SHA256 under the API
 * secret, and the signature goes into an Authorization header next to the same date and digest.
 * translateSegment uses the free functions in that order, so the signed text and the sent headers
 * carry identical strings. When there is no reply or no translation, the Youdao web client writes
 * the segment's line.
 */
#include "engines/IflytekClient.h"

#include "engines/EngineContext.h"
#include "engines/EngineHttpExchange.h"
#include "engines/YoudaoWebClient.h"
#include "support/Digest.h"
#include "support/Encoding.h"
#include "support/Guarded.h"
#include "support/HttpRequest.h"
#include "support/JsonDocument.h"
#include "support/Text.h"
#include "support/TimeText.h"

#include <algorithm>

namespace lindora {

namespace {

// The spaces after the colons of from, to and text are part of the body bytes the digest covers,
// so changing them changes the signature as well.
constexpr std::string_view kBodyTemplate =
    R"({"common":{"app_id":"APPID"},"business":{"from": "xunfeifrom","to": "xunfeito"},"data":{"text": "xunfeitext"}})";

// The header block around the host; its three placeholders are filled in order.
std::string headerTemplate(std::string_view host)
{
    std::string headers = "Content-Type:application/json\r\nAccept:application/json,version=1.0\r\nHost:";
    headers.append(host);
    headers.append("\r\nDate:替换1\r\nDigest:替换2\r\nAuthorization:替换3");
    return headers;
}

// iFlytek's own code for Chinese.
std::string iflytekCode(std::string code)
{
    // Only "zh" is renamed; every other code, "auto" included, passes unchanged.
    return code == "zh" ? std::string("cn") : code;
}

} // namespace

std::string IflytekBody(std::string_view appId, std::string_view from, std::string_view to,
                        std::string_view textBase64)
{
    std::string body(kBodyTemplate);
    // The application id goes in first, so a placeholder word inside it stays
    // as it is; the three replacements follow in their fixed order.
    body.replace(body.find("APPID"), 5, appId);
    body = ReplaceAll(body, "xunfeifrom", from);
    body = ReplaceAll(body, "xunfeito", to);
    body = ReplaceAll(body, "xunfeitext", textBase64);
    return body;
}

std::string IflytekSignatureOrigin(std::string_view host, std::string_view date, std::string_view requestLine,
                                   std::string_view digest)
{
    std::string origin;
    origin.append("host: ").append(host).append("\r\n");
    origin.append("date: ").append(date).append("\r\n");
    origin.append(requestLine).append("\r\n");
    origin.append("digest: ").append(digest);
    // Removing CR after the join leaves LF-only separators. It also strips any CR inside the host,
    // date, request line or digest.
    std::erase(origin, '\r');
    return origin;
}

std::string IflytekSignature(std::string_view apiSecret, std::string_view origin)
{
    return HashService().hmacSha256Base64(apiSecret, origin);
}

std::string IflytekAuthorization(std::string_view apiKey, std::string_view signature)
{
    std::string value = "api_key=\"";
    value.append(apiKey);
    value.append("\", algorithm=\"hmac-sha256\", headers=\"host date request-line digest\", signature=\"");
    value.append(signature);
    value.append("\"");
    return value;
}

std::string IflytekClient::translateSegment()
{
    std::string replyText;
    guarded(
        [&] {
            // The label is drawn before anything else, so each segment uses one draw whether or
            // not a request is sent.
            const int label = m_context.drawLabel();
            const std::string from = iflytekCode(m_context.sourceCode());
            const std::string to = iflytekCode(m_context.targetCode());
            const EngineSettings& settings = m_context.settings();
            const std::string text = Base64Encode(m_context.segmentText());
            const std::string body = IflytekBody(settings.iflytekAppId, from, to, text);
            const std::string date = HttpDateText(m_context.clock().now());
            // The digest covers the exact body posted below, so the body must not change after
            // this line.
            const std::string digest = "SHA-256=" + HashService().sha256Base64(body);
            const Endpoint endpoint = ParseEndpoint(settings.iflytekUrl, "/v2/its");
            // The request line uses the parsed path, so a configured URL with a query signs and
            // posts the path alone, e.g. "POST /v2/its HTTP/1.1".
            const std::string origin = IflytekSignatureOrigin(endpoint.authority, date,
                                                              "POST " + endpoint.path + " HTTP/1.1", digest);
            const std::string signature = IflytekSignature(settings.iflytekApiSecret, origin);
            const std::string authorization = IflytekAuthorization(settings.iflytekApiKey, signature);

            std::string headers = headerTemplate(endpoint.authority);
            // Date, digest and authorization are the same strings that went into the signed
            // origin.
            headers = ReplaceAll(headers, "替换1", date);
            headers = ReplaceAll(headers, "替换2", digest);
            headers = ReplaceAll(headers, "替换3", authorization);

            // Without credentials nothing is sent, as if the request was refused.
            if (endpoint.valid() && !settings.iflytekAppId.empty() && !settings.iflytekApiKey.empty() &&
                !settings.iflytekApiSecret.empty() && !m_context.stopped()) {
                HttpRequestArgs args;
                args.url = endpoint.url();
                args.method = HttpMethod::Post;
                args.body = body;
                args.extraHeaders = headers;
                replyText = ReplyText(HttpRequest(args, m_context.stop()).body);
            }
            JsonDocument reply;
            std::string translation;
            // A skipped or failed request leaves the reply empty or without dst. The translation
            // then stays empty and the Youdao web fallback writes the line.
            if (reply.parse(replyText)) {
                translation = reply.getScalarText("data.result.trans_result.dst");
            }
            // The result is reported even when empty, before the result line is written.
            m_context.reportIflytekResult(translation);
            if (!translation.empty()) {
                m_context.appendResultLine(label, translation);
            } else {
                m_context.appendResultLine(label, YoudaoWebClient(m_context).translate());
            }
        },
        [] {});
    return replyText;
}

} // namespace lindora
