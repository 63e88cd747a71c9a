#pragma once

#include "BoundedHttpServer.h"
#include "TranslationMemory.h"
#include "Translator.h"

#include <functional>
#include <string>
#include <string_view>

namespace lindora::translated {

// The server's limits and address (see HttpServerOptions), on its own port.
struct ServiceOptions : HttpServerOptions {
    ServiceOptions() { port = 10033; }
};

// The HTTP face of the server: POST /langtext with the form fields "text" and
// "lan", answered with the translation as UTF-8 text/plain. A missing field is
// 400 with a one-line reason, a body over the limit 413 with an empty body; a backend that
// fails gives 502 with an empty body (the program shows its reminder for an empty
// reply), one whose terms or memory are out of reach for now (the database is away)
// 503, empty too. Every request, good or bad, is one line in the log.
//
// With a translation memory, POST /memory (form fields "lan", "source", "target")
// stores a translator's reviewed translation of a segment, and GET /memory answers
// 200; without one both are 404, so a client knows whether to send its reviews.
class TranslationService final {
public:
    using LogSink = std::function<void(std::string_view line)>;

    // memory: null when the server keeps none.
    TranslationService(const Translator& translator, ServiceOptions options, LogSink log,
                       TranslationMemory* memory = nullptr);
    TranslationService(const TranslationService&) = delete;
    TranslationService& operator=(const TranslationService&) = delete;

    // Binds the listening socket; false and a reason when it cannot.
    bool bind(std::string* error) { return m_server.bind(error); }
    // The bound port (useful with port 0).
    int port() const { return m_server.port(); }
    // Serves until stop(); returns false when serving failed.
    bool run() { return m_server.run(); }
    // Safe from any thread; the running run() returns soon after.
    void stop() { m_server.stop(); }

private:
    // One endpoint: what the server answers to a method on a path.
    struct Route {
        std::string_view method;
        std::string_view path;
        std::string_view allow; // the methods of the path, for 405
        HttpServerReply (TranslationService::*answer)(const HttpServerRequest&) const;
    };

    HttpServerReply dispatch(const HttpServerRequest& request) const;
    HttpServerReply translateText(const HttpServerRequest& request) const;
    HttpServerReply memoryState(const HttpServerRequest& request) const;
    HttpServerReply storeReview(const HttpServerRequest& request) const;

    static const Route kRoutes[];

    const Translator& m_translator;
    TranslationMemory* m_memory;
    BoundedHttpServer m_server;
};

} // namespace lindora::translated
