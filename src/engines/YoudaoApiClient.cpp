/*
 * Translates the current segment through a signed GET request and writes the result, or hands the
 * segment to IflytekClient. YoudaoApiSign hashes the raw text with the key, a millisecond salt and
 * the secret. translateSegment sends the encoded text with that salt and sign as query parameters.
 * It reads the reply with YoudaoApiTranslation, a plain text search rather than a JSON parse.
 */
#include "engines/YoudaoApiClient.h"

#include "engines/EngineContext.h"
#include "engines/EngineHttpExchange.h"
#include "engines/IflytekClient.h"
#include "support/Digest.h"
#include "support/Encoding.h"
#include "support/Guarded.h"
#include "support/HttpRequest.h"
#include "support/TimeText.h"

namespace lindora {

std::string YoudaoApiSign(std::string_view appKey, std::string_view text, std::string_view salt,
                          std::string_view appSecret)
{
    std::string joined;
    joined.reserve(appKey.size() + text.size() + salt.size() + appSecret.size());
    joined.append(appKey).append(text).append(salt).append(appSecret);
    return Md5Hex(joined, true);
}

std::string YoudaoApiTranslation(std::string_view reply)
{
    constexpr std::string_view marker = "translation\":[";
    const auto start = reply.find(marker);
    if (start == std::string_view::npos) {
        return {};
    }
    const auto from = start + marker.size();
    const auto end = reply.find(']', from);
    if (end == std::string_view::npos) {
        return {};
    }
    std::string text;
    // E.g. the array content "a","b\nc" becomes a,b\nc here, and the loop below turns it into
    // "a,b", CR LF, four blanks and "c"; commas between items stay.
    for (const char c : reply.substr(from, end - from)) {
        if (c != '"') {
            text += c;
        }
    }
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bounds check copies a final lone backslash as it is.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            result += "\r\n    ";
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

namespace {

// The open API knows simplified Chinese only as "zh-CHS"; "zh" is refused as an
// unsupported language. The other codes of the map are its own.
std::string openApiCode(std::string code)
{
    return code == "zh" ? std::string("zh-CHS") : code;
}

} // namespace

void YoudaoApiClient::translateSegment()
{
    guarded(
        [this] {
            const int label = m_context.drawLabel();
            const std::string text = m_context.segmentText();
            const EngineSettings& settings = m_context.settings();
            // Only the URL carries the encoded text; the sign below is computed over the text
            // before encoding.
            const std::string q = PercentEncode(text, false);
            // The salt goes into both the sign and the query, so both must use this one value.
            const std::string salt = UnixMillisecondsText(m_context.clock().now());
            const std::string sign =
                YoudaoApiSign(settings.youdaoAppKey, text, salt, settings.youdaoAppSecret);
            const Endpoint endpoint = ParseEndpoint(settings.youdaoApiUrl, "/api");

            std::string reply;
            // Without credentials nothing is sent, as if the request was refused.
            if (endpoint.valid() && !settings.youdaoAppKey.empty() && !settings.youdaoAppSecret.empty() &&
                !m_context.stopped()) {
                HttpRequestArgs args;
                // Only q is encoded; the language codes, key, salt and sign are appended as they
                // are.
                args.url = endpoint.url() + "?q=" + q + "&from=" + openApiCode(m_context.sourceCode()) +
                           "&to=" + openApiCode(m_context.targetCode()) + "&appKey=" + settings.youdaoAppKey +
                           "&salt=" + salt + "&sign=" + sign;
                args.method = HttpMethod::Get;
                reply = ReplyText(HttpRequest(args, m_context.stop()).body);
            }
            // When nothing was sent the reply is empty, which gives an empty translation and so
            // the iFlytek fallback.
            const std::string translation = YoudaoApiTranslation(reply);
            if (!translation.empty()) {
                m_context.appendResultLine(label, translation);
            } else {
                IflytekClient(m_context).translateSegment();
            }
        },
        [] {});
}

} // namespace lindora
