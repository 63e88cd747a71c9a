#pragma once

#include "Translator.h"
#include "support/AddressAllowList.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace lindora::translated {

struct ServiceOptions {
    std::string address = "127.0.0.1";
    int port = 10033; // 0 picks a free port
    // Threads kept ready; more start while all are busy, one per connection, up
    // to maxConnections, so slow or silent peers never hold up other clients.
    int threads = 8;
    int maxConnections = 1024;
    // How long one read of a request's head or body may wait for bytes.
    int readTimeoutSeconds = 5;
    std::size_t maxBodyBytes = 1024 * 1024;
    // Clients from elsewhere get 403 and the connection is closed.
    AddressAllowList allow = AddressAllowList::any();
};

// The HTTP face of the server: POST /langtext with the form fields "text" and
// "lan", answered with the translation as UTF-8 text/plain. A missing field is
// 400 with a one-line reason, a body over the limit 413 with an empty body; a backend that
// fails gives 502 with an empty body (the program shows its reminder for an empty
// reply). Every request, good or bad, is one line in the log.
class TranslationService final {
public:
    using LogSink = std::function<void(std::string_view line)>;

    TranslationService(const Translator& translator, ServiceOptions options, LogSink log);
    ~TranslationService();
    TranslationService(const TranslationService&) = delete;
    TranslationService& operator=(const TranslationService&) = delete;

    // Binds the listening socket; false and a reason when it cannot.
    bool bind(std::string* error);
    // The bound port (useful with port 0).
    int port() const { return m_port; }
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Safe from any thread; the running run() returns soon after.
    void stop();

private:
    const Translator& m_translator;
    ServiceOptions m_options;
    LogSink m_log;
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    int m_listenSocket = -1;
    std::atomic<bool> m_finished{false};
};

} // namespace lindora::translated
