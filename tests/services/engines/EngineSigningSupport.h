#pragma once

// The request signatures of the four services, written for the tests from the
// services' public documentation alone (not from the stand-ins' code), and
// checked against the documentation's own examples in EngineSigningTest.cpp.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lindora::test {

using FieldList = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: names and values percent-encoded, joined.
std::string FormEncode(const FieldList& fields);

// Youdao open API. v3: sign = SHA-256 hex of appKey + input + salt + curtime +
// appSecret, where input is q up to 20 characters, else its first 10 characters,
// its length and its last 10. The older v1 (no signType): MD5 hex of appKey + q +
// salt + appSecret.
std::string YoudaoInput(std::string_view q);
std::string YoudaoSignV3(std::string_view appKey, std::string_view q, std::string_view salt,
                         std::string_view curtime, std::string_view appSecret);
std::string YoudaoSignV1(std::string_view appKey, std::string_view q, std::string_view salt,
                         std::string_view appSecret);

// iFlytek machine translation: the JSON body and the headers of a signed request.
struct IflytekRequest {
    std::string body;
    std::string digest;    // "SHA-256=" + Base64 SHA-256 of the body
    std::string origin;    // the signature origin: host, date, request line, digest lines
    std::string signature; // Base64 HMAC-SHA256 of origin with the API secret
    std::map<std::string, std::string> headers;
};
IflytekRequest SignIflytek(std::string_view host, std::string_view date, std::string_view appId,
                           std::string_view apiKey, std::string_view apiSecret, std::string_view from,
                           std::string_view to, std::string_view text);
std::string HttpDate(long long unixSeconds);

// Tencent Cloud signature v1: method + host + path + "?" + the fields sorted by
// name as name=value with raw values, HMAC-SHA1 with the secret key, Base64.
std::string TencentStringToSign(std::string_view method, std::string_view host, std::string_view path,
                                const std::map<std::string, std::string>& fields);
std::string TencentSign(std::string_view stringToSign, std::string_view secretKey);

// Baidu general translation: sign = lower-case MD5 hex of appid + q + salt + key.
std::string BaiduSign(std::string_view appId, std::string_view q, std::string_view salt,
                      std::string_view secretKey);

// A throwaway self-signed certificate for 127.0.0.1 and localhost, made with the
// openssl program in folder. False (and openssl's words in error) when it fails.
bool MakeThrowawayCertificate(const std::string& folder, std::string* certificate, std::string* key,
                              std::string* error);

} // namespace lindora::test
