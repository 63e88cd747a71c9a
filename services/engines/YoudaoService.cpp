#include "YoudaoService.h"

#include "EngineTranslator.h"
#include "StandInCredentials.h"
#include "support/Digest.h"
#include "support/JsonDocument.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace lindora::engines {

namespace {

// Youdao's language codes (the open API's list; Chinese is "zh-CHS"/"zh-CHT").
constexpr std::string_view kApiLanguages[] = {
    "auto", "zh-CHS", "zh-CHT", "en", "ja", "ko",  "fr",      "es",     "pt", "it", "ru", "vi", "de",
    "ar",   "id",     "af",     "bs", "bg", "yue", "ca",      "hr",     "cs", "da", "nl", "et", "fj",
    "fi",   "el",     "ht",     "he", "hi", "hu",  "sw",      "lv",     "lt", "ms", "mt", "no", "fa",
    "pl",   "ro",     "sk",     "sl", "sv", "th",  "tr",      "uk",     "ur", "cy", "sq", "am", "hy",
    "az",   "bn",     "eu",     "be", "ka", "is",  "ga",      "kk",     "km", "lo", "la", "mk", "mn",
    "my",   "ne",     "ta",     "te", "uz", "tl",  "sr-Cyrl", "sr-Latn"};

// The web demo takes the program's own short codes as well.
constexpr std::string_view kWebLanguages[] = {"auto", "zh", "zh-CHS", "zh-CHT", "en", "fr", "de", "ru",
                                              "it",   "es", "pt",     "ja",     "ko", "ar", "vi", "id"};

// Counted in code points by characters(), not bytes: 5000 Chinese characters (15000 bytes) pass,
// while 5001 give 103.
constexpr std::size_t kMaxQueryCharacters = 5000;

// A linear, case-sensitive exact match, so "ZH-CHS" is refused where "zh-CHS" is accepted.
template <std::size_t N> bool contains(const std::string_view (&list)[N], std::string_view code)
{
    return std::find(std::begin(list), std::end(list), code) != std::end(list);
}

// "zh-CHS", "zh-CHT" and the web form's "zh" all reach the translator as "zh". Every other code
// passes unchanged, "auto" included.
std::string plainLanguage(std::string_view code)
{
    if (code.starts_with("zh")) {
        return "zh";
    }
    return std::string(code);
}

// Code points of UTF-8 text; a stray byte counts as one.
std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t n = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        // A lead byte of 0xC0 or above opens a sequence whose length the lead gives. Only
        // continuation bytes (10xxxxxx) that are actually present are taken, so a truncated
        // "\xE4\xB8" at the end becomes one 2-byte piece. A lone 0x80–0xBF byte counts as one
        // character.
        if (lead >= 0xC0) {
            n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            std::size_t k = 1;
            while (k < n && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) {
                ++k;
            }
            n = k;
        }
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Lengths must match, and ASCII letters are folded to lower case on both sides, so "AB12" equals
// "ab12". Other bytes compare as they are.
bool sameHex(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = (a[i] >= 'A' && a[i] <= 'Z') ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = (b[i] >= 'A' && b[i] <= 'Z') ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// from=en, to=zh-CHS gives "en2zh-CHS"; a missing "to" gives "en2null", so even answers with code
// 101 can carry it.
std::string direction(const FormFields& fields)
{
    const std::string from = fields.has("from") ? fields.value("from") : "null";
    const std::string to = fields.has("to") ? fields.value("to") : "null";
    return from + "2" + to;
}

// An error body carries only errorCode and the direction; outcome holds e.g. "errorCode 108".
EngineReply errorReply(std::string_view code, const FormFields& fields)
{
    EngineReply reply;
    reply.body = "{\"errorCode\":" + JsonQuote(code) + ",\"l\":" + JsonQuote(direction(fields)) + "}";
    reply.outcome = "errorCode " + std::string(code);
    return reply;
}

// Youdao gives a paragraph back without the line break that ends it.
std::string trimmedQuery(std::string_view q)
{
    // Only trailing CR/LF characters are stripped; line breaks inside the text reach the
    // translator.
    while (!q.empty() && (q.back() == '\n' || q.back() == '\r')) {
        q.remove_suffix(1);
    }
    return std::string(q);
}

EngineReply translationReply(const EngineTranslator& translator, const FormFields& fields)
{
    // The reply's "query" echoes q untrimmed, while the translator receives the trimmed copy.
    const std::string q = fields.value("q");
    std::string translation = translator.translate(trimmedQuery(q), plainLanguage(fields.value("from")),
                                                   plainLanguage(fields.value("to")));
    // line breaks inside the text come back as "\n"
    translation.erase(std::remove(translation.begin(), translation.end(), '\r'), translation.end());
    EngineReply reply;
    // Each reply gets a fresh random requestId, and "translation" is an array with exactly one
    // element.
    reply.body = "{\"requestId\":" + JsonQuote(RandomUuid()) + ",\"query\":" + JsonQuote(q) +
                 ",\"translation\":[" + JsonQuote(translation) +
                 "],\"errorCode\":\"0\",\"l\":" + JsonQuote(direction(fields)) + "}";
    reply.outcome = "ok";
    return reply;
}

} // namespace

std::string YoudaoService::signatureInput(std::string_view q)
{
    const std::vector<std::string_view> chars = characters(q);
    if (chars.size() <= 20) {
        return std::string(q);
    }
    // For 25 code points "abcdefghijklmnopqrstuvwxy" the input is "abcdefghij" + "25" +
    // "pqrstuvwxy". With exactly 20 or fewer, q is used whole.
    std::string input;
    for (std::size_t i = 0; i < 10; ++i) {
        input += chars[i];
    }
    input += std::to_string(chars.size());
    for (std::size_t i = chars.size() - 10; i < chars.size(); ++i) {
        input += chars[i];
    }
    return input;
}

EngineReply YoudaoService::handleApi(const EngineRequest& request) const
{
    // Query fields come first and POST body fields are appended, so a GET can carry every field in
    // its URL.
    FormFields fields(request.query);
    if (request.method == "POST") {
        fields.append(request.body);
    }
    // Any missing name gives 101 before anything else is looked at, even when q is also empty.
    for (const char* name : {"q", "from", "to", "appKey", "salt", "sign"}) {
        if (!fields.has(name)) {
            return errorReply("101", fields);
        }
    }
    const std::string q = fields.value("q");
    if (q.empty()) {
        return errorReply("113", fields);
    }
    // With no key or secret configured, every request gets 108, whatever its signature.
    if (m_credentials.youdaoAppKey.empty() || m_credentials.youdaoAppSecret.empty() ||
        fields.value("appKey") != m_credentials.youdaoAppKey) {
        return errorReply("108", fields);
    }

    const std::string signType = fields.value("signType");
    const std::string salt = fields.value("salt");
    // Only the exact value "v3" selects the SHA-256 scheme. A present signType with any other
    // value, an empty one included, reaches 105.
    if (signType == "v3") {
        const std::string curtime = fields.value("curtime");
        std::int64_t seconds = 0;
        // from_chars must consume the whole text (an optional leading minus, then digits). "12a"
        // or an overflowing number give 206, an empty curtime gives 101.
        const auto [end, error] = std::from_chars(curtime.data(), curtime.data() + curtime.size(), seconds);
        if (curtime.empty() || error != std::errc() || end != curtime.data() + curtime.size()) {
            return errorReply(curtime.empty() ? "101" : "206", fields);
        }
        // The skew applies in both directions: with now 1000, curtime 1400 and a limit of 300, the
        // difference 400 gives 206.
        if (std::llabs(request.now - seconds) > m_credentials.maxClockSkewSeconds) {
            return errorReply("206", fields);
        }
        // The signature covers the raw q, including any trailing line breaks.
        const std::string expected = Sha256Hex(m_credentials.youdaoAppKey + signatureInput(q) + salt +
                                               curtime + m_credentials.youdaoAppSecret);
        if (!sameHex(fields.value("sign"), expected)) {
            return errorReply("202", fields);
        }
    } else if (signType.empty() && !fields.has("signType")) {
        const std::string expected =
            Md5Hex(m_credentials.youdaoAppKey + q + salt + m_credentials.youdaoAppSecret);
        if (!sameHex(fields.value("sign"), expected)) {
            return errorReply("202", fields);
        }
    } else {
        return errorReply("105", fields);
    }

    // Languages are checked only after the signature, so a wrongly signed request with a bad
    // language gets 202, not 102.
    if (!contains(kApiLanguages, fields.value("from")) || !contains(kApiLanguages, fields.value("to"))) {
        return errorReply("102", fields);
    }
    if (characters(q).size() > kMaxQueryCharacters) {
        return errorReply("103", fields);
    }
    return translationReply(m_translator, fields);
}

EngineReply YoudaoService::handleWeb(const EngineRequest& request) const
{
    // Only the body is read, whatever the method, and no appKey or signature is asked for.
    const FormFields fields(request.body);
    for (const char* name : {"q", "from", "to"}) {
        if (!fields.has(name)) {
            return errorReply("101", fields);
        }
    }
    if (fields.value("q").empty()) {
        return errorReply("113", fields);
    }
    // "auto" is accepted as the source language but refused as the target.
    if (!contains(kWebLanguages, fields.value("from")) || !contains(kWebLanguages, fields.value("to")) ||
        fields.value("to") == "auto") {
        return errorReply("102", fields);
    }
    if (characters(fields.value("q")).size() > kMaxQueryCharacters) {
        return errorReply("103", fields);
    }
    return translationReply(m_translator, fields);
}

} // namespace lindora::engines
