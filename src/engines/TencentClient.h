#pragma once

#include <string>
#include <string_view>

namespace lindora {

class EngineContext;

// The values of one TextTranslate request that change between requests.
struct TencentRequest {
    std::string nonce;
    std::string secretId;
    std::string source;
    std::string sourceText;
    std::string target;
    std::string timestamp;
};

// Engine choices 3 and 7: the current segment through Tencent Cloud's
// TextTranslate (API version 2018-03-21), signed with HMAC-SHA1 over the sorted
// parameters. While a reply carries an error code the request is sent again, up
// to twenty times, signed with the retry key and a time stamp one second
// further back each time. Without a translation the Baidu client takes over.
class TencentClient final {
public:
    static constexpr int kMaxRetries = 20;

    explicit TencentClient(EngineContext& context) : m_context(context) {}

    // Runs in a guarded block: a fault inside ends this segment's work silently.
    void translateSegment();

private:
    EngineContext& m_context;
};

// "Action=TextTranslate&Language=zh-CN&Nonce=...&ProjectId=0&Region=ap-guangzhou
// &SecretId=...&Source=...&SourceText=...&Target=...&Timestamp=...&Version=2018-03-21":
// names in ASCII order, values as they are.
std::string TencentParameterString(const TencentRequest& request);
// method + host and path + "?" + parameters, e.g. "POSTtmt.tencentcloudapi.com/?Action=...".
std::string TencentStringToSign(std::string_view method, std::string_view hostAndPath,
                                std::string_view parameters);
// Base64 of HMAC-SHA1 of the string to sign, keyed with the secret key.
std::string TencentSignature(std::string_view stringToSign, std::string_view secretKey);
// The form body: the parameters in the same order with Signature between
// SecretId and Source. Each value is form-encoded, so that the service reads
// back exactly the values that were signed (a "+" or "=" of a Base64 signature,
// a "%" of the text).
std::string TencentBody(const TencentRequest& request, std::string_view signature);
// The nonce for a time stamp: a generator of its own, seeded with the time
// stamp, draws 1000..9999 (the engine and label draws are left alone).
std::string TencentNonce(long long timestamp);

} // namespace lindora
