#include "TranslationService.h"

#include "ElasticThreadPool.h"
#include "FormBody.h"
#include "ListeningSocket.h"
#include "ServiceLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <httplib.h>
#include <thread>

namespace lindora::translated {

namespace {

constexpr const char* kTextPlain = "text/plain; charset=utf-8";

// What a request handler tells the logger, which runs later on the same thread.
struct RequestNote {
    std::string language;
    std::string reason;
    std::size_t bodyBytes = 0;
    double milliseconds = -1;
};

thread_local RequestNote t_note;

} // namespace

TranslationService::TranslationService(const Translator& translator, ServiceOptions options, LogSink log)
    : m_translator(translator), m_options(std::move(options)), m_log(std::move(log)),
      m_server(std::make_unique<httplib::Server>())
{
    const int threads = m_options.threads > 0 ? m_options.threads : 8;
    const int connections = std::max(m_options.maxConnections, threads);
    m_server->new_task_queue = [threads, connections] {
        return new ElasticThreadPool(static_cast<std::size_t>(threads),
                                     static_cast<std::size_t>(connections));
    };
    // bodies over the limit are refused by the handler below, which reads them
    // to the end so the client gets its 413; httplib's own check covers the rest
    m_server->set_payload_max_length(m_options.maxBodyBytes + 1);
    service::UseServiceSocketOptions(*m_server, &m_listenSocket);
    m_server->set_keep_alive_max_count(1000);
    m_server->set_keep_alive_timeout(5);
    // A request's head and body arrive at once from a real client; a peer that
    // stops half way loses its connection soon (it holds only its own thread).
    m_server->set_read_timeout(m_options.readTimeoutSeconds, 0);
    m_server->set_write_timeout(15, 0);

    m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (m_options.allow.allowsText(request.remote_addr)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        // the body is never read, so the connection cannot carry another request
        response.status = 403;
        response.set_header("Connection", "close");
        response.set_content("client address not allowed\n", kTextPlain);
        t_note = RequestNote{};
        t_note.reason = "client address not allowed";
        return httplib::Server::HandlerResponse::Handled;
    });

    // The body is read through a content reader: httplib's own form handling
    // refuses form bodies over 8 KiB, far below what a paragraph of Chinese text
    // takes once it is percent-encoded.
    m_server->Post("/langtext", [this](const httplib::Request& request, httplib::Response& response,
                                       const httplib::ContentReader& readContent) {
        const auto started = std::chrono::steady_clock::now();
        t_note = RequestNote{};
        try {
            std::string body;
            bool tooLarge = false;
            const bool complete = readContent([&](const char* data, std::size_t length) {
                t_note.bodyBytes += length;
                if (body.size() + length > m_options.maxBodyBytes) {
                    tooLarge = true; // keeps reading, so the reply reaches the client
                } else {
                    body.append(data, length);
                }
                // ...but not forever: an endless chunked body ends the connection
                return t_note.bodyBytes <= 8 * m_options.maxBodyBytes;
            });
            const FormBody form(body);
            const std::optional<std::string> text = form.field("text");
            const std::optional<std::string> language = form.field("lan");
            if (language) {
                t_note.language = *language;
            }
            if (!complete && !tooLarge) {
                // httplib refuses a declared length over its limit before reading
                const std::string declared = request.get_header_value("Content-Length");
                tooLarge = !declared.empty() &&
                           std::strtoull(declared.c_str(), nullptr, 10) > m_options.maxBodyBytes;
            }
            if (tooLarge) {
                // No body: the program shows any body as the translation, and its
                // reminder for an empty reply names this case. The reason is logged.
                response.status = 413;
                t_note.reason = "request body over " + std::to_string(m_options.maxBodyBytes) + " bytes";
                response.set_content(std::string(), kTextPlain);
            } else if (!complete) {
                response.status = 400;
                t_note.reason = "incomplete request body";
                response.set_content(t_note.reason + "\n", kTextPlain);
            } else if (!text || !language) {
                response.status = 400;
                t_note.reason = !text ? "missing field: text" : "missing field: lan";
                response.set_content(t_note.reason + "\n", kTextPlain);
            } else {
                TranslationResult result = m_translator.translate(*text, *language);
                if (result.ok) {
                    response.status = 200;
                    response.set_content(std::move(result.text), kTextPlain);
                } else {
                    response.status = 502;
                    t_note.reason = result.error;
                    response.set_content(std::string(), kTextPlain);
                }
            }
        } catch (const std::exception& e) {
            response.status = 500;
            t_note.reason = std::string("internal error: ") + e.what();
            response.set_content(std::string(), kTextPlain);
        }
        t_note.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    });
    m_server->Get("/langtext", [](const httplib::Request&, httplib::Response& response) {
        response.status = 405;
        response.set_header("Allow", "POST");
        response.set_content("use POST with the form fields text and lan\n", kTextPlain);
        t_note = RequestNote{};
        t_note.reason = "GET instead of POST";
    });

    m_server->set_error_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request&, httplib::Response& response) {
            if (!response.body.empty() || response.status == 502 || response.status == 500) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            if (response.status == 413) {
                if (t_note.reason.empty()) {
                    t_note.reason = "request body over " + std::to_string(m_options.maxBodyBytes) + " bytes";
                }
                return httplib::Server::HandlerResponse::Unhandled;
            }
            std::string reason;
            if (response.status == 413) {
                reason = "request body over " + std::to_string(m_options.maxBodyBytes) + " bytes";
            } else if (response.status == 404) {
                reason = "not found: only POST /langtext is served";
            } else {
                reason = "bad request";
            }
            if (t_note.reason.empty()) {
                t_note.reason = reason;
            }
            response.set_content(reason + "\n", kTextPlain);
            return httplib::Server::HandlerResponse::Handled;
        }));

    m_server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        std::string line = service::RequestLogLine(request, response, t_note.bodyBytes, t_note.milliseconds);
        if (!t_note.language.empty()) {
            line += " lan=" + service::PrintableForLog(t_note.language, 16);
        }
        if (!t_note.reason.empty()) {
            line += " (" + service::PrintableForLog(t_note.reason, 200) + ")";
        }
        t_note = RequestNote{};
        if (m_log) {
            m_log(line);
        }
    });
}

TranslationService::~TranslationService() = default;

bool TranslationService::bind(std::string* error)
{
    if (m_options.port == 0) {
        m_port = m_server->bind_to_any_port(m_options.address.c_str());
    } else if (m_options.port > 0 && m_options.port < 65536 &&
               m_server->bind_to_port(m_options.address.c_str(), m_options.port)) {
        m_port = m_options.port;
    } else {
        m_port = -1;
    }
    if (m_port > 0) {
        service::WidenListenQueue(m_listenSocket);
    }
    if (m_port <= 0) {
        if (error) {
            *error = "cannot listen on " + m_options.address + ":" + std::to_string(m_options.port);
        }
        return false;
    }
    return true;
}

bool TranslationService::run()
{
    const bool served = m_server->listen_after_bind();
    m_finished = true;
    return served;
}

void TranslationService::stop()
{
    // httplib ignores a stop before its accept loop runs, so a stop that comes
    // early (a signal at start-up) waits for the loop instead of being lost
    while (!m_server->is_running() && !m_finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_server->stop();
}

} // namespace lindora::translated
