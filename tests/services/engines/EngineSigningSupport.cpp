/*
 * Computes the request signatures of four translation services for the tests, along with form
 * encoding, an HTTP date and a throwaway TLS certificate. Each signer is a pure function of its
 * string arguments. It joins them in a fixed order and hashes the result through the Digest and
 * Encoding helpers. The results can therefore be compared with published examples or used to sign
 * real requests to the program under test. SignIflytek chains its steps: the body feeds the
 * digest, the digest feeds the origin text, the origin feeds the signature, and all of them feed
 * the headers. Only MakeThrowawayCertificate reaches outside the process, by running the openssl
 * program.
 */
#include "EngineSigningSupport.h"

#include "support/ConsoleCommand.h"
#include "support/Digest.h"
#include "support/Encoding.h"
#include "support/Text.h"

#include <ctime>
#include <filesystem>

namespace lindora::test {

// Pairs are joined with "&" in list order and are not sorted; an empty list gives an empty string.
// Each pair adds at least "=", so out is non-empty after the first pair, and the separator test
// still works when a name is empty.
std::string FormEncode(const FieldList& fields)
{
    std::string out;
    for (const auto& [name, value] : fields) {
        out += (out.empty() ? "" : "&") + PercentEncode(name, true) + "=" + PercentEncode(value, true);
    }
    return out;
}

std::string YoudaoInput(std::string_view q)
{
    // the documentation counts characters; the tests use texts of the BMP only,
    // where UTF-16 units are characters
    const std::u16string text = Utf8ToUtf16(q);
    // Length is counted in UTF-16 units. Example: "0123456789abcdefghijk" has 21 units, so the
    // result is "0123456789" + "21" + "bcdefghijk". Exactly 20 units are returned unchanged.
    if (text.size() <= 20) {
        return std::string(q);
    }
    return Utf16ToUtf8(text.substr(0, 10)) + std::to_string(text.size()) +
           Utf16ToUtf8(text.substr(text.size() - 10));
}

std::string YoudaoSignV3(std::string_view appKey, std::string_view q, std::string_view salt,
                         std::string_view curtime, std::string_view appSecret)
{
    // Only this v3 form shortens q through YoudaoInput; the parts are concatenated with no
    // separators between them.
    return Sha256Hex(std::string(appKey) + YoudaoInput(q) + std::string(salt) + std::string(curtime) +
                     std::string(appSecret));
}

std::string YoudaoSignV1(std::string_view appKey, std::string_view q, std::string_view salt,
                         std::string_view appSecret)
{
    // v1 hashes q whole and passes true to Md5Hex, where BaiduSign passes nothing.
    return Md5Hex(std::string(appKey) + std::string(q) + std::string(salt) + std::string(appSecret), true);
}

std::string HttpDate(long long unixSeconds)
{
    const std::time_t when = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    // gmtime_r fills UTC fields, so the text ends in GMT whatever the local time zone is.
    gmtime_r(&when, &tm);
    // tm_wday counts from 0 for Sunday and tm_mon from 0 for January, which is how these two
    // tables are indexed.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buffer;
}

IflytekRequest SignIflytek(std::string_view host, std::string_view date, std::string_view appId,
                           std::string_view apiKey, std::string_view apiSecret, std::string_view from,
                           std::string_view to, std::string_view text)
{
    const HashService hash;
    IflytekRequest r;
    // Only text is Base64-encoded, so any character in it survives inside the JSON string; appId,
    // from and to are inserted as they are.
    r.body = "{\"common\":{\"app_id\":\"" + std::string(appId) + "\"},\"business\":{\"from\":\"" +
             std::string(from) + "\",\"to\":\"" + std::string(to) + "\"},\"data\":{\"text\":\"" +
             Base64Encode(text) + "\"}}";
    // The digest covers the exact body bytes, so the body must not change after this line or the
    // digest the server recomputes will differ.
    r.digest = "SHA-256=" + hash.sha256Base64(r.body);
    // The request line is fixed to POST /v2/its, and the order of the lines matches the headers
    // list named in Authorization below.
    r.origin = "host: " + std::string(host) + "\ndate: " + std::string(date) +
               "\nPOST /v2/its HTTP/1.1\ndigest: " + r.digest;
    r.signature = hash.hmacSha256Base64(apiSecret, r.origin);
    r.headers = {
        {"Content-Type", "application/json"},
        {"Accept", "application/json,version=1.0"},
        {"Host", std::string(host)},
        {"Date", std::string(date)},
        {"Digest", r.digest},
        {"Authorization", "api_key=\"" + std::string(apiKey) +
                              "\", algorithm=\"hmac-sha256\", headers=\"host date request-line digest\", "
                              "signature=\"" +
                              r.signature + "\""},
    };
    return r;
}

std::string TencentStringToSign(std::string_view method, std::string_view host, std::string_view path,
                                const std::map<std::string, std::string>& fields)
{
    // Values go in raw, without percent-encoding, and with no fields the string ends in "?".
    // Example: GET, host h, path /p and fields {b:2, a:1} give "GETh/p?a=1&b=2".
    std::string out = std::string(method) + std::string(host) + std::string(path) + "?";
    bool first = true;
    for (const auto& [name, value] : fields) { // std::map: sorted by name in byte order
        out += (first ? "" : "&") + name + "=" + value;
        first = false;
    }
    return out;
}

std::string TencentSign(std::string_view stringToSign, std::string_view secretKey)
{
    return Base64Encode(HmacSha1(stringToSign, secretKey));
}

std::string BaiduSign(std::string_view appId, std::string_view q, std::string_view salt,
                      std::string_view secretKey)
{
    return Md5Hex(std::string(appId) + std::string(q) + std::string(salt) + std::string(secretKey));
}

bool MakeThrowawayCertificate(const std::string& folder, std::string* certificate, std::string* key,
                              std::string* error)
{
    *certificate = folder + "/test-only-cert.pem";
    *key = folder + "/test-only-key.pem";
    // The paths are set before openssl runs, so the caller has them even on failure. -nodes leaves
    // the key unencrypted so a server can load it without a passphrase, and 2>&1 gathers openssl's
    // messages into output for the error text.
    const std::string output =
        RunConsoleCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                          *key + "' -out '" + *certificate + "' 2>&1");
    std::error_code ignored;
    // Success is judged by both files existing, not by openssl's exit status. The error_code
    // overload keeps exists from throwing.
    if (!std::filesystem::exists(*certificate, ignored) || !std::filesystem::exists(*key, ignored)) {
        *error = "openssl made no certificate: " + output;
        return false;
    }
    return true;
}

} // namespace lindora::test
