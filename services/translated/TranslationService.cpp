#include "TranslationService.h"

#include "ServiceLog.h"
#include "support/Encoding.h"

#include <optional>

namespace lindora::translated {

namespace {

// The end of a request's log line: the language code and, for failures, the reason.
std::string logNote(const std::optional<std::string>& language, const std::string& reason)
{
    std::string note;
    if (language && !language->empty()) {
        note += " lan=" + service::PrintableForLog(*language, 16);
    }
    if (!reason.empty()) {
        note += " (" + service::PrintableForLog(reason, 200) + ")";
    }
    return note;
}

} // namespace

const TranslationService::Route TranslationService::kRoutes[] = {
    {"POST", "/langtext", &TranslationService::translateText},
};

TranslationService::TranslationService(const Translator& translator, ServiceOptions options, LogSink log)
    : m_translator(translator),
      m_server(
          std::move(options), [this](const HttpServerRequest& request) { return dispatch(request); },
          std::move(log))
{}

HttpServerReply TranslationService::dispatch(const HttpServerRequest& request) const
{
    bool knownPath = false;
    for (const Route& route : kRoutes) {
        if (route.path == request.path) {
            knownPath = true;
            if (route.method == request.method) {
                return (this->*route.answer)(request);
            }
        }
    }
    HttpServerReply reply;
    if (knownPath) {
        reply.status = 405;
        reply.headers.emplace_back("Allow", "POST");
        reply.body = "use POST with the form fields text and lan\n";
        reply.logNote = logNote(std::nullopt, request.method + " instead of POST");
    } else {
        reply.status = 404;
        reply.body = "not found: only POST /langtext is served\n";
        reply.logNote = logNote(std::nullopt, "not found: only POST /langtext is served");
    }
    return reply;
}

HttpServerReply TranslationService::translateText(const HttpServerRequest& request) const
{
    HttpServerReply reply;
    const std::optional<std::string> text = FormField(request.body, "text");
    const std::optional<std::string> language = FormField(request.body, "lan");
    std::string reason;
    if (!text || !language) {
        reply.status = 400;
        reason = !text ? "missing field: text" : "missing field: lan";
        reply.body = reason + "\n";
    } else {
        TranslationResult result = m_translator.translate(*text, *language);
        if (result.ok) {
            reply.body = std::move(result.text);
        } else {
            // no body: the program shows its reminder for an empty reply
            reply.status = 502;
            reason = result.error;
        }
    }
    reply.logNote = logNote(language, reason);
    return reply;
}

} // namespace lindora::translated
