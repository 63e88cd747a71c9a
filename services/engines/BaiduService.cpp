/*
 * Answers translation requests in a form-field protocol. Fields come from the query and, for POST,
 * also from the body. They are checked for presence, then for the app id and the MD5 signature,
 * and the language codes are mapped to the translator's plain codes. Each non-empty line of q is
 * translated on its own and written as a src/dst pair. Every failure returns a JSON body with an
 * error code and message.
 */
#include "BaiduService.h"

#include "EngineTranslator.h"
#include "StandInCredentials.h"
#include "support/Digest.h"

#include <algorithm>

namespace lindora::engines {

namespace {

// Baidu's codes and the plain ones the translator uses.
struct Language {
    std::string_view baidu;
    std::string_view plain;
};

// Several codes share one plain code (yue, wyw and cht all map to zh). The reply's "to" field
// therefore echoes the code the client sent, not the plain one.
constexpr Language kLanguages[] = {
    {"auto", "auto"}, {"zh", "zh"},  {"en", "en"},  {"yue", "zh"}, {"wyw", "zh"}, {"jp", "ja"},
    {"kor", "ko"},    {"fra", "fr"}, {"spa", "es"}, {"th", "th"},  {"ara", "ar"}, {"ru", "ru"},
    {"pt", "pt"},     {"de", "de"},  {"it", "it"},  {"el", "el"},  {"nl", "nl"},  {"pl", "pl"},
    {"bul", "bg"},    {"est", "et"}, {"dan", "da"}, {"fin", "fi"}, {"cs", "cs"},  {"rom", "ro"},
    {"slo", "sl"},    {"swe", "sv"}, {"hu", "hu"},  {"cht", "zh"}, {"vie", "vi"}};

const Language* findLanguage(std::string_view code)
{
    // A linear search over the table. An unknown code gives nullptr, which handle answers with
    // 58001.
    const auto found = std::find_if(std::begin(kLanguages), std::end(kLanguages),
                                    [code](const Language& language) { return language.baidu == code; });
    return found == std::end(kLanguages) ? nullptr : found;
}

EngineReply errorReply(std::string_view code, std::string_view message)
{
    EngineReply reply;
    reply.body =
        "{\"error_code\":\"" + std::string(code) + "\",\"error_msg\":\"" + std::string(message) + "\"}";
    // outcome carries only the code, so the log never sees request text.
    reply.outcome = "error_code " + std::string(code);
    return reply;
}

} // namespace

EngineReply BaiduService::handle(const EngineRequest& request) const
{
    FormFields fields(request.query);
    if (request.method == "POST") {
        // Query fields come first, and FormFields keeps the first value of a name. A field present
        // in both the query and the body keeps its query value.
        fields.append(request.body);
    }
    for (const char* name : {"q", "from", "to", "appid", "salt", "sign"}) {
        if (fields.value(name).empty()) {
            return errorReply("54000", "PARAM_FROM_TO_OR_Q_EMPTY");
        }
    }
    // Unless both credentials are configured, every request is refused with 52003.
    if (m_credentials.baiduAppId.empty() || m_credentials.baiduSecretKey.empty() ||
        fields.value("appid") != m_credentials.baiduAppId) {
        return errorReply("52003", "UNAUTHORIZED USER");
    }
    const std::string q = fields.value("q");
    // The sign must equal the hex string Md5Hex produces exactly, letter case included.
    if (fields.value("sign") !=
        Md5Hex(m_credentials.baiduAppId + q + fields.value("salt") + m_credentials.baiduSecretKey)) {
        return errorReply("54001", "Invalid Sign");
    }
    const Language* from = findLanguage(fields.value("from"));
    const Language* to = findLanguage(fields.value("to"));
    // "auto" is accepted as a source but never as a target.
    if (from == nullptr || to == nullptr || to->baidu == "auto") {
        return errorReply("58001", "INVALID_TO_PARAM");
    }

    // With from=auto, the reply's "from" is the detected language, and that is also the source
    // given to the translator. Otherwise the requested code is echoed and its plain code is used.
    const std::string detected =
        from->baidu == "auto" ? EngineTranslator::detect(q) : std::string(from->baidu);
    const std::string_view plainFrom = from->baidu == "auto" ? std::string_view(detected) : from->plain;
    std::string pairs;
    std::size_t start = 0;
    // Using <= lets the last line after the final newline be read. A trailing newline yields an
    // empty last line, which is skipped. Example: q = "a", CR, LF, "b" gives the lines "a" and
    // "b".
    while (start <= q.size()) {
        std::size_t end = q.find('\n', start);
        if (end == std::string::npos) {
            end = q.size();
        }
        std::string line = q.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            pairs += std::string(pairs.empty() ? "" : ",") + "{\"src\":" + JsonQuoteAscii(line) +
                     ",\"dst\":" + JsonQuoteAscii(m_translator.translate(line, plainFrom, to->plain)) + "}";
        }
        start = end + 1;
    }
    EngineReply reply;
    reply.body = "{\"from\":" + JsonQuoteAscii(detected) + ",\"to\":" + JsonQuoteAscii(to->baidu) +
                 ",\"trans_result\":[" + pairs + "]}";
    reply.outcome = "ok";
    return reply;
}

} // namespace lindora::engines
