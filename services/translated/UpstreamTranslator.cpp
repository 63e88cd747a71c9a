/*
 * Sends each text to the upstream server as a hand-built JSON request and reads "translatedText"
 * out of the reply. The constructor splits the URL once into m_origin, given to a new httplib
 * client on each request, and m_path, put in front of "/translate"; valid() checks what the split
 * left. Each failure becomes a not-ok result carrying one log line.
 */
#include "UpstreamTranslator.h"

#include "ServerLanguages.h"
#include "support/JsonDocument.h"
#include "support/Text.h"

#include <httplib.h>

namespace lindora::translated {

UpstreamTranslator::UpstreamTranslator(std::string url, std::string apiKey, int timeoutSeconds)
    : m_url(std::move(url)), m_apiKey(std::move(apiKey)),
      m_timeoutSeconds(timeoutSeconds > 0 ? timeoutSeconds : 10)
{
    const std::size_t schemeEnd = m_url.find("://");
    if (schemeEnd != std::string::npos) {
        const std::size_t pathStart = m_url.find('/', schemeEnd + 3);
        m_origin = m_url.substr(0, pathStart);
        if (pathStart != std::string::npos) {
            m_path = m_url.substr(pathStart);
        }
        while (!m_path.empty() && m_path.back() == '/') {
            m_path.pop_back();
        }
    }
}

bool UpstreamTranslator::valid(std::string* error) const
{
    const bool http = m_origin.rfind("http://", 0) == 0;
    const bool https = m_origin.rfind("https://", 0) == 0;
    // The origin must hold more than its scheme, and the URL no query, fragment or whitespace, as
    // m_path is sent as it stands.
    if ((!http && !https) || m_origin.size() <= (http ? 7u : 8u) ||
        m_url.find_first_of("?# \t\r\n") != std::string::npos) {
        if (error) {
            *error = "upstream URL must be http://host[:port][/path] or https://...: " + m_url;
        }
        return false;
    }
    return true;
}

std::string UpstreamTranslator::upstreamLanguage(std::string_view languageCode)
{
    return LanguageTagOfServerCode(languageCode);
}

TranslationResult UpstreamTranslator::translate(std::string_view text, std::string_view languageCode) const
{
    TranslationResult result;
    // The text and the code are made valid UTF-8 before quoting, so the JSON body never carries
    // invalid bytes.
    std::string body = "{\"q\":" + JsonQuote(RepairUtf8(text)) +
                       ",\"source\":" + JsonQuote(RepairUtf8(upstreamLanguage(languageCode))) +
                       ",\"target\":\"zh\",\"format\":\"text\"";
    if (!m_apiKey.empty()) {
        body += ",\"api_key\":" + JsonQuote(m_apiKey);
    }
    body += "}";

    // one client per request: httplib's client is not meant to be shared between threads
    httplib::Client client(m_origin);
    client.set_connection_timeout(m_timeoutSeconds, 0);
    client.set_read_timeout(m_timeoutSeconds, 0);
    client.set_write_timeout(m_timeoutSeconds, 0);
    const httplib::Result reply = client.Post(m_path + "/translate", body, "application/json");
    if (!reply) {
        result.error = "upstream " + m_origin + " failed: " + httplib::to_string(reply.error());
        return result;
    }
    if (reply->status != 200) {
        const auto reason = stringMember(reply->body, "error");
        // The error is cut to 200 bytes, which can split a character; RepairUtf8 then turns the
        // broken tail into U+FFFD.
        result.error = "upstream answered " + std::to_string(reply->status) +
                       (reason ? ": " + RepairUtf8(reason->substr(0, 200)) : std::string());
        return result;
    }
    auto translated = stringMember(reply->body, "translatedText");
    if (!translated) {
        result.error = "upstream reply has no translatedText";
        return result;
    }
    result.ok = true;
    result.text = RepairUtf8(*translated);
    return result;
}

std::optional<std::string> UpstreamTranslator::stringMember(std::string_view json, std::string_view name)
{
    JsonDocument document;
    if (!document.parse(json) || !document.isText(name)) {
        return std::nullopt;
    }
    return document.getText(name);
}

std::string UpstreamTranslator::describe() const
{
    // The start-up line shows origin and path, never the key.
    return "upstream " + m_origin + m_path;
}

} // namespace lindora::translated
