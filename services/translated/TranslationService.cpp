/*
 * Answers the server's HTTP requests: the BoundedHttpServer built in the constructor calls
 * dispatch() for each one, which looks up the path and method in kRoutes and calls the matching
 * member through its member pointer. translateText() hands the form fields to the translator, and
 * storeReview() checks a review and hands it to the memory. Each handler sets a log note with the
 * language and any reason.
 */
#include "TranslationService.h"

#include "ServerLanguages.h"
#include "ServiceLog.h"
#include "support/Encoding.h"
#include "support/Text.h"

#include <optional>

namespace lindora::translated {

namespace {

// The end of a request's log line: the language code and, for failures, the reason.
std::string logNote(const std::optional<std::string>& language, const std::string& reason)
{
    // The language is left out of the note when missing or empty; otherwise it passes through
    // service::PrintableForLog with a limit of 16.
    const std::string tag =
        language && !language->empty() ? "lan=" + service::PrintableForLog(*language, 16) : "";
    return service::RequestLogNote(tag, reason);
}

} // namespace

// Both /memory routes share one Allow value, so a wrong method on either gets the same 405.
const TranslationService::Route TranslationService::kRoutes[] = {
    {"POST", "/langtext", "POST", &TranslationService::translateText},
    {"GET", "/memory", "GET, POST", &TranslationService::memoryState},
    {"POST", "/memory", "GET, POST", &TranslationService::storeReview},
};

// m_server is the last member, so m_translator and m_memory are set before the server that calls
// dispatch() through this exists.
TranslationService::TranslationService(const Translator& translator, ServiceOptions options, LogSink log,
                                       TranslationMemory* memory)
    : m_translator(translator), m_memory(memory),
      m_server(
          std::move(options), [this](const HttpServerRequest& request) { return dispatch(request); },
          std::move(log))
{}

HttpServerReply TranslationService::dispatch(const HttpServerRequest& request) const
{
    const Route* known = nullptr;
    // Every route is checked, and a path that matches under another method is remembered for the
    // 405 below. Example: GET /langtext finds the path but not the method and gets 405 with Allow
    // "POST"; GET /other gets 404.
    for (const Route& route : kRoutes) {
        if (route.path == request.path) {
            known = &route;
            if (route.method == request.method) {
                return (this->*route.answer)(request);
            }
        }
    }
    HttpServerReply reply;
    if (known) {
        reply.status = 405;
        reply.headers.emplace_back("Allow", std::string(known->allow));
        reply.body = known->path == "/langtext" ? "use POST with the form fields text and lan\n"
                                                : "use GET, or POST with the form fields lan, source and target\n";
        reply.logNote = logNote(std::nullopt, request.method + " instead of " + std::string(known->allow));
    } else {
        reply.status = 404;
        reply.body = "not found: only POST /langtext and /memory are served\n";
        reply.logNote = logNote(std::nullopt, "not found: only POST /langtext and /memory are served");
    }
    return reply;
}

HttpServerReply TranslationService::translateText(const HttpServerRequest& request) const
{
    HttpServerReply reply;
    const std::optional<std::string> text = FormField(request.body, "text");
    const std::optional<std::string> language = FormField(request.body, "lan");
    std::string reason;
    // A missing text is reported before a missing lan.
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
            reply.status = result.unavailable ? 503 : 502;
            reason = result.error;
        }
    }
    // The note takes the language even when the text field was missing.
    reply.logNote = logNote(language, reason);
    return reply;
}

HttpServerReply TranslationService::memoryState(const HttpServerRequest&) const
{
    HttpServerReply reply;
    if (!m_memory) {
        reply.status = 404;
        reply.body = "this server keeps no translation memory\n";
        reply.logNote = logNote(std::nullopt, "no translation memory");
        return reply;
    }
    // Only whether a memory is kept is reported; no status is set here.
    reply.body = "translation memory kept\n";
    return reply;
}

HttpServerReply TranslationService::storeReview(const HttpServerRequest& request) const
{
    HttpServerReply reply;
    const std::optional<std::string> language = FormField(request.body, "lan");
    const std::optional<std::string> source = FormField(request.body, "source");
    const std::optional<std::string> target = FormField(request.body, "target");
    std::string reason;
    // The checks run in order, and the first failure sets the 404 or 400 reason: memory, fields,
    // language code, UTF-8, then storable text. Example: lan=xx with both texts gives 400 "unknown
    // language code".
    if (!m_memory) {
        reply.status = 404;
        reason = "this server keeps no translation memory";
    } else if (!language || !source || !target) {
        reply.status = 400;
        reason = !language ? "missing field: lan" : !source ? "missing field: source" : "missing field: target";
    } else if (!IsServerLanguage(*language)) {
        reply.status = 400;
        reason = "unknown language code";
    } else if (!IsValidUtf8(*source) || !IsValidUtf8(*target)) {
        reply.status = 400;
        reason = "source and target must be UTF-8";
    } else if (!IsStorableSegment(*source) || !IsStorableSegment(*target)) {
        reply.status = 400;
        reason = "source and target must hold text without control characters";
    } else if (std::string error; !m_memory->review(*language, *source, *target, &error)) {
        // the store's words (its path among them) go to the log only
        reply.status = 503;
        reply.body = "not stored: the translation memory cannot be written now\n";
        reply.logNote = logNote(language, "not stored: " + error);
        return reply;
    }
    // the reason is the body too: a client shows it, and it holds no text of the request
    reply.body = reason.empty() ? "stored\n" : reason + "\n";
    reply.logNote = logNote(language, reason);
    return reply;
}

} // namespace lindora::translated
