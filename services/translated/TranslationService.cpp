#include "TranslationService.h"

#include "support/Encoding.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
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

// Log lines carry no request text; the few outside values they hold are cut
// down to printable ASCII so a request cannot forge log lines.
std::string printable(std::string_view text, std::size_t limit)
{
    std::string out;
    for (const char c : text.substr(0, limit)) {
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

} // namespace

TranslationService::TranslationService(const Translator& translator, ServiceOptions options, LogSink log)
    : m_translator(translator), m_options(std::move(options)), m_log(std::move(log)),
      m_server(std::make_unique<httplib::Server>())
{
    const int threads = m_options.threads > 0 ? m_options.threads : 8;
    m_server->new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    // bodies over the limit are refused by the handler below, which reads them
    // to the end so the client gets its 413; httplib's own check covers the rest
    m_server->set_payload_max_length(m_options.maxBodyBytes + 1);
    // httplib's default also sets SO_REUSEPORT, which would let a second server
    // share the port silently; a port in use must be an error at start.
    // Accepted connections inherit these options from the listening socket.
    m_server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // replies go out as header and body writes; without this the second one
        // waits for the client's delayed acknowledgement (40 ms on Linux)
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    m_server->set_keep_alive_max_count(1000);
    m_server->set_keep_alive_timeout(5);
    m_server->set_read_timeout(15, 0);
    m_server->set_write_timeout(15, 0);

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
            const std::optional<std::string> text = FormField(body, "text");
            const std::optional<std::string> language = FormField(body, "lan");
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
                response.status = 413;
                t_note.reason = "request body over " + std::to_string(m_options.maxBodyBytes) + " bytes";
                response.set_content(t_note.reason + "\n", kTextPlain);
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
        std::string line = utcNow() + " " + printable(request.remote_addr, 64) + " " +
                           printable(request.method, 16) + " " + printable(request.path, 64) + " " +
                           std::to_string(response.status) + " " +
                           std::to_string(std::max(request.body.size(), t_note.bodyBytes)) + "B>" +
                           std::to_string(response.body.size()) + "B";
        if (t_note.milliseconds >= 0) {
            char ms[32];
            std::snprintf(ms, sizeof ms, " %.2fms", t_note.milliseconds);
            line += ms;
        }
        if (!t_note.language.empty()) {
            line += " lan=" + printable(t_note.language, 16);
        }
        if (!t_note.reason.empty()) {
            line += " (" + printable(t_note.reason, 200) + ")";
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
