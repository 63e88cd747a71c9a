/*
 * Stands in for Tencent Cloud TextTranslate. It merges the query fields with the body fields of a
 * POST and authenticates by SecretId, Timestamp and an HMAC over the sorted fields. Only then does
 * it check action, version, region, languages and length before translating. Errors share one JSON
 * shape with a fresh RequestId and a message in English, or in Chinese when Language is "zh-CN".
 * The error code alone is the logged outcome. Because authentication comes first, an
 * unauthenticated caller learns nothing about its other parameters.
 */
#include "TencentService.h"

#include "EngineTranslator.h"
#include "StandInCredentials.h"
#include "support/Digest.h"
#include "support/Encoding.h"
#include "support/JsonDocument.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace lindora::engines {

namespace {

// The same list serves for targets, where "auto" is refused separately.
constexpr std::string_view kSourceLanguages[] = {"auto", "zh", "zh-TW", "en", "ja", "ko", "fr",
                                                 "es",   "it", "de",    "tr", "ru", "pt", "vi",
                                                 "id",   "th", "ms",    "ar", "hi"};

constexpr std::string_view kRegions[] = {
    "ap-beijing",       "ap-shanghai", "ap-guangzhou", "ap-chengdu", "ap-chongqing",    "ap-hongkong",
    "ap-singapore",     "ap-bangkok",  "ap-seoul",     "ap-tokyo",   "ap-mumbai",       "na-ashburn",
    "na-siliconvalley", "na-toronto",  "eu-frankfurt", "eu-moscow",  "ap-shanghai-fsi", "ap-shenzhen-fsi"};

constexpr std::size_t kMaxTextCharacters = 6000;

struct ErrorText {
    std::string_view code;
    std::string_view english;
    std::string_view chinese;
};

constexpr ErrorText kErrors[] = {
    {"MissingParameter", "The request is missing a required parameter.", "缺少参数错误。"},
    {"InvalidAction", "The API does not exist.", "接口不存在。"},
    {"NoSuchVersion", "The API version does not exist.", "接口版本不存在。"},
    {"UnsupportedRegion", "The API does not support the region.", "接口不支持所传地域。"},
    {"InvalidParameter", "Invalid parameter.", "参数错误。"},
    {"AuthFailure.SecretIdNotFound",
     "Key does not exist. Check if the key has been deleted or disabled in the console, and if not, check if "
     "the key is correctly entered. Note that whitespaces should not exist before or after the key.",
     "密钥不存在。请在控制台检查密钥是否已被删除或者禁用，如状态正常，请检查密钥是否填写正确，注意前后不得有"
     "空格。"},
    {"AuthFailure.SignatureExpire",
     "Signature expired. Timestamp and server time cannot differ by more than five minutes. Please ensure "
     "your current local time matches the standard time.",
     "签名过期。Timestamp 和服务器时间相差不得超过五分钟，请检查本地时间是否和标准时间同步。"},
    {"AuthFailure.SignatureFailure",
     "The provided credentials could not be validated. Please check your signature is correct.",
     "签名错误。签名计算错误，请对照调用方式中的签名方法文档检查签名计算过程。"},
    {"UnsupportedOperation.UnsupportedSourceLanguage", "The source language is not supported.",
     "不支持的源语言，请参照语言列表。"},
    {"UnsupportedOperation.UnSupportedTargetLanguage", "The target language is not supported.",
     "不支持的目标语言，请参照语言列表。"},
    {"UnsupportedOperation.TextTooLong", "The text of one request exceeds the length limit.",
     "单次请求text超过长度限制，请保证单次请求长度低于6000。"},
};

// An unknown code becomes its own message. A detail is appended in parentheses, e.g.
// MissingParameter with "Nonce" gives "The request is missing a required parameter. (Nonce)". No
// status is set.
EngineReply errorReply(std::string_view code, bool chinese, std::string_view detail = {})
{
    std::string message = std::string(code);
    for (const auto& error : kErrors) {
        if (error.code == code) {
            message = std::string(chinese ? error.chinese : error.english);
        }
    }
    if (!detail.empty()) {
        message += " (" + std::string(detail) + ")";
    }
    EngineReply reply;
    reply.body = "{\"Response\":{\"Error\":{\"Code\":" + JsonQuote(code) +
                 ",\"Message\":" + JsonQuote(message) + "},\"RequestId\":" + JsonQuote(RandomUuid()) + "}}";
    reply.outcome = std::string(code);
    return reply;
}

template <std::size_t N> bool contains(const std::string_view (&list)[N], std::string_view value)
{
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

std::size_t characterCount(std::string_view text)
{
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), i.e. code points, so "中a"
    // counts 2. The same count is reported as UsedAmount.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

EngineReply TencentService::handle(const EngineRequest& request) const
{
    FormFields fields(request.query);
    if (request.method == "POST") {
        fields.append(request.body);
    }
    const bool chinese = fields.value("Language") == "zh-CN";
    // the fields that authenticate a request come first; the rest is checked once
    // the caller is known
    for (const char* name : {"Action", "Region", "Timestamp", "Nonce", "SecretId", "Signature"}) {
        // Here an empty value counts as missing.
        if (fields.value(name).empty()) {
            return errorReply("MissingParameter", chinese, name);
        }
    }

    const std::vector<std::string> keys = m_credentials.tencentKeysFor(fields.value("SecretId"));
    if (keys.empty()) {
        return errorReply("AuthFailure.SecretIdNotFound", chinese);
    }
    const std::string timestamp = fields.value("Timestamp");
    std::int64_t seconds = 0;
    // The whole value must parse as an integer, so "12x" or an overflowing number is
    // InvalidParameter. A leading minus is accepted.
    const auto [end, error] = std::from_chars(timestamp.data(), timestamp.data() + timestamp.size(), seconds);
    if (error != std::errc() || end != timestamp.data() + timestamp.size()) {
        return errorReply("InvalidParameter", chinese, "Timestamp");
    }
    // With a skew of 300, a Timestamp 301 seconds away from now is SignatureExpire, while one
    // exactly 300 away passes.
    if (std::llabs(request.now - seconds) > m_credentials.maxClockSkewSeconds) {
        return errorReply("AuthFailure.SignatureExpire", chinese);
    }

    // The signing string is method, Host, path, "?" and then the sorted name=value pairs joined by
    // "&" without Signature, e.g. "GEThost/?Action=TextTranslate&Nonce=1…".
    std::string source = request.method + request.header("Host") + request.path + "?";
    bool first = true;
    for (const auto& [name, value] : fields.sorted()) {
        if (name == "Signature") {
            continue;
        }
        source += (first ? "" : "&") + name + "=" + value;
        first = false;
    }
    // Any other SignatureMethod, including none, means HMAC-SHA1.
    const bool sha256 = fields.value("SignatureMethod") == "HmacSHA256";
    const HashService hash;
    const std::string signature = fields.value("Signature");
    // Each candidate key from tencentKeysFor is tried, and a match with any one accepts the
    // request.
    const bool signatureMatches = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return signature ==
               (sha256 ? hash.hmacSha256Base64(key, source) : Base64Encode(HmacSha1(source, key)));
    });
    if (!signatureMatches) {
        return errorReply("AuthFailure.SignatureFailure", chinese);
    }

    if (fields.value("Action") != "TextTranslate") {
        return errorReply("InvalidAction", chinese);
    }
    if (fields.value("Version").empty()) {
        return errorReply("MissingParameter", chinese, "Version");
    }
    if (fields.value("Version") != "2018-03-21") {
        return errorReply("NoSuchVersion", chinese);
    }
    if (!contains(kRegions, fields.value("Region"))) {
        return errorReply("UnsupportedRegion", chinese);
    }
    for (const char* name : {"SourceText", "Source", "Target", "ProjectId"}) {
        // has() lets a present but empty value through, so an empty SourceText or ProjectId passes
        // here.
        if (!fields.has(name)) {
            return errorReply("MissingParameter", chinese, name);
        }
    }
    const std::string from = fields.value("Source");
    const std::string to = fields.value("Target");
    if (!contains(kSourceLanguages, from)) {
        return errorReply("UnsupportedOperation.UnsupportedSourceLanguage", chinese);
    }
    // "auto" is a valid source but never a target.
    if (to == "auto" || !contains(kSourceLanguages, to)) {
        return errorReply("UnsupportedOperation.UnSupportedTargetLanguage", chinese);
    }
    const std::string text = fields.value("SourceText");
    if (characterCount(text) > kMaxTextCharacters) {
        return errorReply("UnsupportedOperation.TextTooLong", chinese);
    }
    // The reply's Source is the detected code, e.g. "auto" with "你好" answers "zh". Codes starting
    // with "zh", such as "zh-TW", reach the translator as "zh".
    const std::string detected = from == "auto" ? EngineTranslator::detect(text) : from;
    const std::string translation = m_translator.translate(text, detected.starts_with("zh") ? "zh" : detected,
                                                           to.starts_with("zh") ? "zh" : to);
    EngineReply reply;
    reply.body = "{\"Response\":{\"TargetText\":" + JsonQuote(translation) +
                 ",\"Source\":" + JsonQuote(detected) + ",\"Target\":" + JsonQuote(to) +
                 ",\"UsedAmount\":" + std::to_string(characterCount(text)) +
                 ",\"RequestId\":" + JsonQuote(RandomUuid()) + "}}";
    reply.outcome = "ok";
    return reply;
}

} // namespace lindora::engines
