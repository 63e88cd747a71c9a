/*
 * Sends the current segment to a signed text-translation service and writes the result, or hands
 * the segment on. parameters() lists the request values in name order. TencentParameterString
 * joins them unencoded for the string to sign, and TencentBody adds the signature and form-encodes
 * them for the POST body. translateSegment flattens the text, then sends it once with the main
 * credentials and again with the retry credentials while the reply carries an error code.
 */
#include "engines/TencentClient.h"

#include "engines/BaiduClient.h"
#include "engines/EngineContext.h"
#include "engines/EngineHttpExchange.h"
#include "support/Digest.h"
#include "support/Encoding.h"
#include "support/Guarded.h"
#include "support/JsonDocument.h"

#include <chrono>
#include <random>
#include <utility>
#include <vector>

namespace lindora {

namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// The views point into request's strings and into literals, so the result is valid only while
// request lives; each caller here joins it at once.
Pairs parameters(const TencentRequest& request)
{
    // Already sorted by name, so nothing sorts them; a new parameter must go in its ASCII place,
    // and the Signature index in TencentBody moves with it.
    return {{"Action", "TextTranslate"}, {"Language", "zh-CN"},
            {"Nonce", request.nonce},    {"ProjectId", "0"},
            {"Region", "ap-guangzhou"},  {"SecretId", request.secretId},
            {"Source", request.source},  {"SourceText", request.sourceText},
            {"Target", request.target},  {"Timestamp", request.timestamp},
            {"Version", "2018-03-21"}};
}

// Names go out as written and only values are encoded; e.g. {Action, TextTranslate}, {Nonce, 1234}
// joins to "Action=TextTranslate&Nonce=1234".
std::string join(const Pairs& pairs, bool formEncode)
{
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) {
            out += '&';
        }
        out.append(name).append("=");
        out += formEncode ? PercentEncode(value, true) : std::string(value);
    }
    return out;
}

long long secondsOf(std::chrono::system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

} // namespace

std::string TencentParameterString(const TencentRequest& request)
{
    return join(parameters(request), false);
}

std::string TencentStringToSign(std::string_view method, std::string_view hostAndPath,
                                std::string_view parameters)
{
    std::string text(method);
    text.append(hostAndPath).append("?").append(parameters);
    return text;
}

std::string TencentSignature(std::string_view stringToSign, std::string_view secretKey)
{
    return Base64Encode(HmacSha1(stringToSign, secretKey));
}

std::string TencentBody(const TencentRequest& request, std::string_view signature)
{
    Pairs pairs = parameters(request);
    // After SecretId, so the names stay in ASCII order.
    pairs.insert(pairs.begin() + 6, {"Signature", signature});
    return join(pairs, true);
}

std::string TencentNonce(long long timestamp)
{
    // The same time stamp always gives the same nonce, so the retries, each stamped one second
    // further back, get seeds of their own.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(timestamp));
    return std::to_string(std::uniform_int_distribution<int>(1000, 9999)(generator));
}

void TencentClient::translateSegment()
{
    guarded(
        [this] {
            const int label = m_context.drawLabel();
            std::string text = m_context.segmentText();
            // One line: line breaks go, and "&" (the pair separator) becomes a blank.
            for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
                // The search resumes at the erase point, where the following text now starts; only
                // CR LF pairs are removed, so a bare LF is kept.
                text.erase(at, 2);
            }
            for (char& c : text) {
                if (c == '&') {
                    c = ' ';
                }
            }
            const EngineSettings& settings = m_context.settings();
            const Endpoint endpoint = ParseEndpoint(settings.tencentUrl, "/");
            // With no retry id set the main id is reused; the retry key has no such fallback, so
            // an empty retry key means the retries send nothing.
            const std::string retryId = settings.tencentRetrySecretId.empty() ? settings.tencentSecretId
                                                                              : settings.tencentRetrySecretId;

            TencentRequest request;
            request.source = m_context.sourceCode();
            request.target = m_context.targetCode();
            request.sourceText = text;

            EngineHttpExchange http(m_context.stop());
            JsonDocument reply;
            // The lambda shares one request, HTTP exchange and reply across attempts. Each call
            // rewrites the time stamp, nonce and id before signing, because all three are signed;
            // the signed host and path are the endpoint's authority and path.
            auto exchange = [&](long long timestamp, const std::string& secretId, const std::string& key) {
                request.timestamp = std::to_string(timestamp);
                request.nonce = TencentNonce(timestamp);
                request.secretId = secretId;
                const std::string signature =
                    TencentSignature(TencentStringToSign("POST", endpoint.authority + endpoint.path,
                                                         TencentParameterString(request)),
                                     key);
                http.open("POST", endpoint.url());
                // Without credentials nothing is sent, as if the request was refused.
                if (endpoint.valid() && !secretId.empty() && !key.empty() && !m_context.stopped()) {
                    http.send(TencentBody(request, signature));
                }
                // Resetting keeps a reply from an earlier attempt from being read again when this
                // one cannot be parsed.
                if (!reply.parse(http.responseText())) {
                    reply = JsonDocument();
                }
            };

            exchange(secondsOf(m_context.clock().now()), settings.tencentSecretId, settings.tencentSecretKey);
            // At most kMaxRetries attempts after the first, ending at the first reply without an
            // error code; retry r stamps the current second minus r, e.g. 999 and then 998 while
            // the clock reads 1000.
            for (int r = 1; r <= kMaxRetries; ++r) {
                if (reply.getScalarText("Response.Error.Code").empty()) {
                    break;
                }
                exchange(secondsOf(m_context.clock().now()) - r, retryId, settings.tencentRetrySecretKey);
            }

            const std::string translation = reply.getScalarText("Response.TargetText");
            if (!translation.empty()) {
                m_context.appendResultLine(label, translation);
            } else {
                // An empty translation passes the segment to BaiduClient, which works on the same
                // context.
                BaiduClient(m_context).translateSegment();
            }
        },
        [] {});
}

} // namespace lindora
