/*
 * Serves the translation handlers over HTTP, and optionally HTTPS, through cpp-httplib. bind
 * creates one server per listener and calls route on each. route sets limits and timeouts, maps
 * each path to a handler that is wrapped to read the whole body itself, and installs the error and
 * log hooks. A thread-local note carries the service name, outcome, body size and timing from the
 * handler to the logger on the same thread. run serves both listeners until one of them ends, and
 * stop ends them both.
 */
#include "EngineServer.h"

#include "ListeningSocket.h"
#include "ServiceLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <httplib.h>

namespace lindora::engines {

namespace {

constexpr const char* kTextPlain = "text/plain; charset=utf-8";

// What a handler tells the logger, which runs afterwards on the same thread.
struct RequestNote {
    std::string service;
    std::string outcome;
    std::size_t bodyBytes = 0;
    // Stays at -1 when the body was incomplete, because the wrapper returns before measuring the
    // time.
    double milliseconds = -1;
};

// Reset at the start of each handled request and again after each log line, so nothing carries
// over to the next request on this thread.
thread_local RequestNote t_note;

EngineRequest toEngineRequest(const httplib::Request& request, std::string body)
{
    EngineRequest out;
    out.method = request.method;
    // The target is split at the first "?". With no "?", the whole target is the path and the
    // query is empty.
    const std::size_t question = request.target.find('?');
    out.path = request.target.substr(0, question);
    out.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    out.version = request.version;
    for (const auto& [name, value] : request.headers) {
        // emplace keeps the first of repeated headers, and the case-insensitive ordering folds
        // differently cased names into one entry.
        out.headers.emplace(name, value); // the first of repeated headers
    }
    out.body = std::move(body);
    // Taken after the body has been read in full, not when the request began.
    out.now = static_cast<std::int64_t>(std::time(nullptr));
    return out;
}

} // namespace

EngineServer::EngineServer(const StandInCredentials& credentials, const EngineTranslator& translator,
                           ServerOptions options, LogSink log)
    : m_youdao(credentials, translator), m_iflytek(credentials, translator),
      m_tencent(credentials, translator), m_baidu(credentials, translator), m_options(std::move(options)),
      m_log(std::move(log))
{}

EngineServer::~EngineServer() = default;

void EngineServer::route(httplib::Server& server)
{
    // A thread count of zero or below falls back to a pool of 8 threads. httplib calls
    // new_task_queue to get its pool.
    const int threads = m_options.threads > 0 ? m_options.threads : 8;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // httplib refuses bodies over maxBodyBytes with status 413, which the wrapper and the error
    // handler below report.
    server.set_payload_max_length(m_options.maxBodyBytes);
    service::UseServiceSocketOptions(server);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(15, 0);
    server.set_write_timeout(15, 0);

    auto serve = [this](std::string service, auto handle) {
        return [this, service, handle](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& readContent) {
            const auto started = std::chrono::steady_clock::now();
            t_note = RequestNote{};
            t_note.service = service;
            // Read through a content reader: httplib's own form handling refuses
            // form bodies over 8 KiB, and a long paragraph takes more than that.
            std::string body;
            // The receiver returns true to keep reading. complete is false when httplib stopped
            // reading early.
            const bool complete = readContent([&body](const char* data, std::size_t length) {
                body.append(data, length);
                return true;
            });
            t_note.bodyBytes = body.size();
            if (!complete) {
                // httplib has set 413 for a body over the limit, else it is 400
                if (response.status != 413) {
                    response.status = 400;
                }
                t_note.outcome = response.status == 413 ? "body over the limit" : "incomplete body";
                return;
            }
            // An exception from a handler becomes a 500. Its message goes only to the log note,
            // never into the response.
            try {
                const EngineReply reply = handle(toEngineRequest(request, std::move(body)));
                response.status = reply.status;
                response.set_content(reply.body, reply.contentType.c_str());
                t_note.outcome = reply.outcome;
            } catch (const std::exception& e) {
                response.status = 500;
                t_note.outcome = std::string("internal error: ") + e.what();
            }
            t_note.milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        };
    };
    auto readOnly = [](auto withReader) {
        // GET requests carry no body: give the handler an empty one
        return [withReader](const httplib::Request& request, httplib::Response& response) {
            // Both receivers report success without delivering any data, so the wrapped handler
            // reads an empty body and sees it as complete.
            withReader(request, response,
                       httplib::ContentReader(
                           [](httplib::ContentReceiver) { return true; },
                           [](httplib::MultipartContentHeader, httplib::ContentReceiver) { return true; }));
        };
    };

    const auto youdaoApi =
        serve("youdao-api", [this](const EngineRequest& r) { return m_youdao.handleApi(r); });
    const auto youdaoWeb =
        serve("youdao-web", [this](const EngineRequest& r) { return m_youdao.handleWeb(r); });
    const auto iflytek = serve("iflytek", [this](const EngineRequest& r) { return m_iflytek.handle(r); });
    const auto tencent = serve("tencent", [this](const EngineRequest& r) { return m_tencent.handle(r); });
    const auto baidu = serve("baidu", [this](const EngineRequest& r) { return m_baidu.handle(r); });

    // The services reached at /api, / and /api/trans/vip/translate take GET, with the fields in
    // the query, as well as POST. /trans and /v2/its take POST only.
    server.Get("/api", readOnly(youdaoApi));
    server.Post("/api", youdaoApi);
    server.Post("/trans", youdaoWeb);
    server.Post("/v2/its", iflytek);
    server.Get("/", readOnly(tencent));
    server.Post("/", tencent);
    server.Get("/api/trans/vip/translate", readOnly(baidu));
    server.Post("/api/trans/vip/translate", baidu);

    server.set_error_handler(httplib::Server::HandlerWithResponse([this](const httplib::Request&,
                                                                         httplib::Response& response) {
        // Responses that already carry a body are left as they are. Only empty ones get a
        // plain-text reason.
        if (!response.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        std::string reason;
        if (response.status == 413) {
            reason = "request body over " + std::to_string(m_options.maxBodyBytes) + " bytes";
        } else if (response.status == 404) {
            reason = "not found: the stand-ins serve /api, /trans, /v2/its, / and /api/trans/vip/translate";
        } else if (response.status == 405) {
            reason = "method not allowed";
        } else if (response.status >= 500) {
            reason = "internal error";
        } else {
            reason = "bad request";
        }
        // A reason the handler wrapper already set, such as an incomplete body, is kept instead of
        // this generic one.
        if (t_note.outcome.empty()) {
            t_note.outcome = reason;
        }
        response.set_content(reason + "\n", kTextPlain);
        return httplib::Server::HandlerResponse::Handled;
    }));

    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        const std::string line =
            service::RequestLogLine(request, response, t_note.bodyBytes, t_note.milliseconds) +
            service::RequestLogNote(t_note.service, t_note.outcome);
        // Cleared after logging. A request that never reaches the wrapper, such as a 404,
        // therefore logs an empty service name and only the error handler's reason.
        t_note = RequestNote{};
        if (m_log) {
            m_log(line);
        }
    });
}

bool EngineServer::bind(std::string* error)
{
    auto fail = [error](std::string reason) {
        if (error) {
            *error = std::move(reason);
        }
        return false;
    };
    // Port 0 lets the system pick a port, and bind_to_any_port returns the chosen one. Ports
    // outside 1..65535 give -1 without any bind attempt.
    auto bindOne = [this](httplib::Server& server, int port) {
        if (port == 0) {
            return server.bind_to_any_port(m_options.address.c_str());
        }
        return port > 0 && port < 65536 && server.bind_to_port(m_options.address.c_str(), port) ? port : -1;
    };

    m_http = std::make_unique<httplib::Server>();
    route(*m_http);
    m_port = bindOne(*m_http, m_options.port);
    if (m_port <= 0) {
        return fail("cannot listen on " + m_options.address + ":" + std::to_string(m_options.port));
    }
    // Checked only after the HTTP port is bound. Giving just one of the two files makes bind fail
    // even though the plain port is already held.
    if (m_options.tlsCertificate.empty() != m_options.tlsKey.empty()) {
        return fail("HTTPS needs both --tls-cert and --tls-key");
    }
    if (!m_options.tlsCertificate.empty()) {
        auto https =
            std::make_unique<httplib::SSLServer>(m_options.tlsCertificate.c_str(), m_options.tlsKey.c_str());
        if (!https->is_valid()) {
            return fail("cannot use the certificate " + m_options.tlsCertificate + " with the key " +
                        m_options.tlsKey);
        }
        m_https = std::move(https);
        route(*m_https);
        m_tlsPort = bindOne(*m_https, m_options.tlsPort);
        if (m_tlsPort <= 0) {
            return fail("cannot listen on " + m_options.address + ":" + std::to_string(m_options.tlsPort));
        }
    }
    return true;
}

namespace {

// httplib ignores a stop before its accept loop runs, so a stop that comes early
// waits for the loop (or for the end of the server) instead of being lost.
void stopWhenRunning(httplib::Server& server, const std::atomic<bool>& ended)
{
    // Polls every millisecond. ended covers a listener that stopped or failed before it ever ran,
    // so the wait cannot last forever.
    while (!server.is_running() && !ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.stop();
}

} // namespace

bool EngineServer::run()
{
    // Without HTTPS, that side starts out as ended and served, so the result depends on HTTP
    // alone.
    std::atomic<bool> httpsEnded{m_https == nullptr};
    bool httpsServed = true;
    std::thread https;
    if (m_https) {
        https = std::thread([this, &httpsServed, &httpsEnded] {
            // Blocks in this thread until the HTTPS listener stops or fails.
            httpsServed = m_https->listen_after_bind();
            httpsEnded = true;
            // one listener failing ends the other, so the program never serves half
            stopWhenRunning(*m_http, m_finished);
        });
    }
    const bool httpServed = m_http->listen_after_bind();
    // Set before stopping HTTPS, so a stopWhenRunning on HTTP, called from the HTTPS thread or
    // from stop, does not wait for a loop that has already ended.
    m_finished = true;
    if (m_https) {
        // HTTP has ended, either by stop or by failure. HTTPS is stopped in turn, and its thread
        // is joined before the two results are combined.
        stopWhenRunning(*m_https, httpsEnded);
        https.join();
    }
    return httpServed && httpsServed;
}

// A stop that comes before the HTTP loop starts waits for that loop. A stop after run has ended
// returns at once, because m_finished is already set.
void EngineServer::stop()
{
    // ending the HTTP listener ends the HTTPS one too (see run)
    stopWhenRunning(*m_http, m_finished);
}

} // namespace lindora::engines
