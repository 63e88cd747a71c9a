#pragma once

#include "support/AddressAllowList.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace lindora::translated {

class ElasticThreadPool;

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    int port = 0; // 0 picks a free port
    // Threads kept ready for the handler; more start while all are busy, up to
    // maxThreads. Connections never hold a thread: only complete requests do.
    int threads = 8;
    int maxThreads = 64;
    unsigned maxConnections = 1024;
    unsigned maxConnectionsPerClient = 32;
    // A request's head (request line and header lines) must fit in this many bytes
    // and arrive whole within headTimeout, counted from the connection or from the
    // previous reply on it.
    std::size_t maxHeadBytes = 64 * 1024;
    std::chrono::milliseconds headTimeout{10'000};
    // A connection that sends or takes nothing for this long is closed.
    std::chrono::seconds idleTimeout{5};
    std::size_t maxBodyBytes = 1024 * 1024;
    // Clients from elsewhere get 403 and the connection is closed.
    AddressAllowList allow = AddressAllowList::any();
};

struct HttpServerRequest {
    std::string client; // the peer's address
    std::string method;
    std::string path; // without the query
    std::string body;
};

struct HttpServerReply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // What the request's log line ends with, e.g. " lan=fr (missing field: text)".
    std::string logNote;
};

// The HTTP/1.1 front of a service, on libmicrohttpd: one thread moves the bytes
// of every connection, and the handler runs on worker threads for complete
// requests only. So what a peer sends (a head that never ends, one byte every few
// seconds, a thousand idle connections) costs it its own connections, within
// bounds, and never holds up another client:
//   - a head over maxHeadBytes is refused (431) and one not complete within
//     headTimeout ends its connection;
//   - one address holds at most maxConnectionsPerClient connections, and all
//     together at most maxConnections;
//   - a body over maxBodyBytes is answered 413 with an empty body (it is read to
//     its end, up to eight times the limit, so the client sees the answer);
//   - conflicting length headers (two Content-Length values, Content-Length with
//     Transfer-Encoding, a transfer coding other than chunked) are answered 400
//     and the connection is closed, so no one reads the body differently.
// Every answered request is one line in the log; refused and cut connections are
// logged once per address and reason a minute, further ones counted.
class BoundedHttpServer final {
public:
    using Handler = std::function<HttpServerReply(const HttpServerRequest&)>;
    using LogSink = std::function<void(std::string_view line)>;

    BoundedHttpServer(HttpServerOptions options, Handler handler, LogSink log);
    ~BoundedHttpServer();
    BoundedHttpServer(const BoundedHttpServer&) = delete;
    BoundedHttpServer& operator=(const BoundedHttpServer&) = delete;

    // Binds and listens; false and a reason when it cannot.
    bool bind(std::string* error);
    // The bound port (useful with port 0).
    int port() const { return m_port; }
    // Serves until stop(); returns false when serving could not start. Requests
    // already handed to the handler are answered before it returns.
    bool run();
    // Safe from any thread, also before run().
    void stop();

    // What libmicrohttpd's callbacks reach.
    struct Connection;
    struct Exchange;
    struct Callbacks;

private:
    HttpServerReply runHandler(const HttpServerRequest& request) const;
    void sweepHeads();
    void logRefusal(const std::string& client, const std::string& reason);
    void log(const std::string& line) const;

    const HttpServerOptions m_options;
    const Handler m_handler;
    const LogSink m_log;
    int m_listenFd = -1;
    int m_family = 0;
    int m_port = 0;
    MHD_Daemon* m_daemon = nullptr;
    std::unique_ptr<ElasticThreadPool> m_workers;

    // connections and their counts per address; the sweeper reads them too
    std::mutex m_connectionsMutex;
    std::unordered_set<Connection*> m_connections;
    std::unordered_map<std::string, unsigned> m_connectionsPerClient;

    // refused and cut connections: when each (address, reason) was last logged
    // and how many more came since
    struct RefusalNote {
        std::chrono::steady_clock::time_point logged;
        unsigned unlogged = 0;
    };
    std::mutex m_refusalsMutex;
    std::unordered_map<std::string, RefusalNote> m_refusals;

    // stop(): run() waits for it; the handler hands no more work to the workers
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;
    bool m_stopRequested = false;
    bool m_stopping = false;
    bool m_sweeperDone = false;
    std::size_t m_unanswered = 0; // requests handed to a worker whose exchange has not completed
    std::thread m_sweeper;
};

} // namespace lindora::translated
