/*
 * Answers iFlytek-style translation requests in the gateway's order: Authorization present, Date
 * within the skew, Authorization fields and api_key, HMAC signature over the listed headers, then
 * the body Digest. After that it validates the JSON body and replies with the translator's result.
 * Gateway failures come from gatewayReply with an HTTP status. Later failures come from
 * serviceError, which sets no status and carries an iFlytek code. The first failed check decides
 * the reply, so reordering the checks changes which error a client sees.
 */
#include "IflytekService.h"

#include "EngineTranslator.h"
#include "StandInCredentials.h"
#include "support/Digest.h"
#include "support/Encoding.h"
#include "support/JsonDocument.h"
#include "support/Text.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>
#include <vector>

namespace lindora::engines {

namespace {

// iFlytek's language codes (Chinese is "cn"); "auto" is not one of them.
constexpr std::string_view kLanguages[] = {"cn", "en", "ja", "ko", "ru", "fr", "es", "ar",  "de", "it",
                                           "pt", "th", "vi", "id", "ms", "tr", "hi", "yue", "ii", "uk",
                                           "pl", "nl", "el", "cs", "hu", "ro", "bg", "fa",  "ur", "kk"};

// Base64 of the text may not exceed this.
constexpr std::size_t kMaxTextBytes = 4096;

constexpr std::string_view kCannotVerify = "HMAC signature cannot be verified";
constexpr std::string_view kDoesNotMatch = "HMAC signature does not match";
constexpr std::string_view kBadDate =
    "HMAC signature cannot be verified, a valid date or x-date header is required for HMAC Authentication";

EngineReply gatewayReply(int status, std::string_view message)
{
    EngineReply reply;
    reply.status = status;
    // The outcome, e.g. "401 Unauthorized", is what the log line records, while the body carries
    // only the quoted message.
    reply.body = "{\"message\":" + JsonQuote(message) + "}";
    reply.outcome = std::to_string(status) + " " + std::string(message);
    return reply;
}

EngineReply serviceError(int code, std::string_view message)
{
    EngineReply reply;
    // The sid is "its" plus 24 random hex characters, new for each reply, and the outcome records
    // only the code, e.g. "code 10163".
    reply.body = "{\"code\":" + std::to_string(code) + ",\"message\":" + JsonQuote(message) +
                 ",\"sid\":" + JsonQuote("its" + RandomHex(24)) + "}";
    reply.outcome = "code " + std::to_string(code);
    return reply;
}

std::string_view trim(std::string_view text)
{
    // Only spaces and tabs are trimmed, so a field written as ` api_key` still parses as
    // "api_key".
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// api_key="...", algorithm="...", headers="...", signature="..." (the order free,
// every value quoted). Nothing when the text does not have that form.
std::optional<std::map<std::string, std::string>> parseAuthorization(std::string_view text)
{
    std::map<std::string, std::string> fields;
    std::size_t pos = 0;
    // Trace of `api_key="k", algorithm="hmac-sha256"`: the name runs up to '=', the value runs
    // from the opening quote to the next quote, and spaces then an optional comma follow. Values
    // cannot hold a quote. A trailing comma is accepted. emplace keeps the first of duplicate
    // names. Empty text yields an empty map, which handle then rejects for missing fields.
    while (pos < text.size()) {
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string name(trim(text.substr(pos, eq - pos)));
        std::size_t open = eq + 1;
        while (open < text.size() && text[open] == ' ') {
            ++open;
        }
        if (name.empty() || open >= text.size() || text[open] != '"') {
            return std::nullopt;
        }
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        fields.emplace(name, std::string(text.substr(open + 1, close - open - 1)));
        pos = close + 1;
        while (pos < text.size() && text[pos] == ' ') {
            ++pos;
        }
        if (pos < text.size()) {
            if (text[pos] != ',') {
                return std::nullopt;
            }
            ++pos;
        }
    }
    return fields;
}

bool contains(std::string_view code)
{
    return std::find(std::begin(kLanguages), std::end(kLanguages), code) != std::end(kLanguages);
}

std::string plainLanguage(std::string_view code)
{
    // Both "cn" and "yue" become "zh" so the translator sees Chinese, and other codes such as "ja"
    // pass unchanged.
    return code == "cn" || code == "yue" ? "zh" : std::string(code);
}

} // namespace

std::optional<std::int64_t> IflytekService::parseHttpDate(std::string_view text)
{
    static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // "Www, DD Mon YYYY HH:MM:SS GMT"
    if (text.size() != 29 || text[3] != ',' || text[4] != ' ' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    // A non-digit yields -1, which the range checks below reject.
    auto number = [&text](std::size_t at, std::size_t length) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    std::tm tm{};
    tm.tm_mday = number(5, 2);
    const auto month = std::find(std::begin(kMonths), std::end(kMonths), text.substr(8, 3));
    tm.tm_year = number(12, 4) - 1900;
    tm.tm_hour = number(17, 2);
    tm.tm_min = number(20, 2);
    tm.tm_sec = number(23, 2);
    // A seconds value of 60 allows a leap second. The day is checked only against 31, not against
    // the month's length.
    if (month == std::end(kMonths) || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_year < 70 ||
        tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 ||
        tm.tm_sec > 60) {
        return std::nullopt;
    }
    tm.tm_mon = static_cast<int>(month - std::begin(kMonths));
    // timegm reads the fields as UTC, matching the GMT suffix, whereas mktime would apply the
    // local zone.
    return static_cast<std::int64_t>(timegm(&tm));
}

EngineReply IflytekService::handle(const EngineRequest& request) const
{
    const std::string authorization = request.header("Authorization");
    if (authorization.empty()) {
        return gatewayReply(401, "Unauthorized");
    }
    const std::optional<std::int64_t> date = parseHttpDate(request.header("Date"));
    // An empty or malformed Date gives 403. With now 1000, a Date of 1400 and a skew of 300,
    // |−400| exceeds 300 and is refused, while a difference of exactly 300 passes.
    if (!date || std::llabs(request.now - *date) > m_credentials.maxClockSkewSeconds) {
        return gatewayReply(403, kBadDate);
    }
    const auto fields = parseAuthorization(authorization);
    if (!fields || !fields->contains("api_key") || !fields->contains("signature") ||
        !fields->contains("headers") || !fields->contains("algorithm") ||
        fields->at("algorithm") != "hmac-sha256") {
        return gatewayReply(401, kCannotVerify);
    }
    std::vector<std::string> signedHeaders;
    // The headers value splits on whitespace, e.g. "host date request-line" gives three names, and
    // their order is the order of the signing string.
    std::istringstream names(fields->at("headers"));
    for (std::string name; names >> name;) {
        signedHeaders.push_back(name);
    }
    // Requiring "date" among the signed headers ties the checked timestamp to the signature.
    if (std::find(signedHeaders.begin(), signedHeaders.end(), "date") == signedHeaders.end()) {
        return gatewayReply(401, kCannotVerify);
    }
    // An unconfigured api key refuses every request, as an unknown key would.
    if (m_credentials.iflytekApiKey.empty() || fields->at("api_key") != m_credentials.iflytekApiKey) {
        return gatewayReply(401, kCannotVerify);
    }
    std::string origin;
    // Each listed name adds one line, "name: value" or the request line for "request-line", joined
    // by LF with no trailing newline.
    for (const std::string& name : signedHeaders) {
        if (!origin.empty()) {
            origin += '\n';
        }
        if (name == "request-line") {
            origin += request.requestLine();
        } else {
            if (!request.headers.contains(name)) {
                return gatewayReply(401, kCannotVerify);
            }
            origin += name + ": " + request.header(name);
        }
    }
    const HashService hash;
    // The comparison is exact, so any difference in Base64 text, even padding, is a mismatch.
    if (fields->at("signature") != hash.hmacSha256Base64(m_credentials.iflytekApiSecret, origin)) {
        return gatewayReply(401, kDoesNotMatch);
    }
    // The Digest covers the raw body bytes. It is checked after the signature, and both failures
    // give the same message.
    if (request.header("Digest") != "SHA-256=" + hash.sha256Base64(request.body)) {
        return gatewayReply(401, kDoesNotMatch);
    }

    JsonDocument json;
    if (!json.parse(request.body)) {
        return serviceError(10160, "parse request json error");
    }
    const std::string appId = json.getText("common.app_id");
    if (appId.empty()) {
        return serviceError(10163, "param validate error:/common 'app_id' is required");
    }
    if (appId != m_credentials.iflytekAppId) {
        return serviceError(10313, "invalid appid");
    }
    const std::string from = json.getText("business.from");
    const std::string to = json.getText("business.to");
    if (!contains(from)) {
        return serviceError(10163, "param validate error:/business/from value is not supported");
    }
    if (!contains(to)) {
        return serviceError(10163, "param validate error:/business/to value is not supported");
    }
    const std::string text = json.getText("data.text");
    if (text.empty()) {
        return serviceError(10163, "param validate error:/data 'text' is required");
    }
    // The limit applies to the Base64 text, so a decoded text holds at most 3072 bytes.
    if (text.size() > kMaxTextBytes) {
        return serviceError(10163, "param validate error:/data/text length must be <= 4096");
    }
    const std::optional<std::string> source = Base64Decode(text);
    if (!source) {
        return serviceError(10161, "parse base64 string error");
    }
    std::string trimmed = *source;
    // Trailing CR and LF are dropped before translating. src repeats that trimmed text, repaired,
    // so the JSON stays valid UTF-8 even when the decoded bytes are not.
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) {
        trimmed.pop_back();
    }
    const std::string translation = m_translator.translate(trimmed, plainLanguage(from), plainLanguage(to));
    EngineReply reply;
    // from and to are echoed in iFlytek's codes, not the plain ones given to the translator.
    reply.body = "{\"code\":0,\"message\":\"success\",\"sid\":" + JsonQuote("its" + RandomHex(24)) +
                 ",\"data\":{\"result\":{\"from\":" + JsonQuote(from) + ",\"to\":" + JsonQuote(to) +
                 ",\"trans_result\":{\"dst\":" + JsonQuote(translation) +
                 ",\"src\":" + JsonQuote(RepairUtf8(trimmed)) + "}}}}";
    reply.outcome = "ok";
    return reply;
}

} // namespace lindora::engines
