/*
 * Runs an HTTP server on libmicrohttpd that keeps each client within bounds: connections per
 * address, time for a request head, body size and consistent length headers, and an address allow
 * list. bind() opens the listening socket; run() starts the daemon, blocks until stop() is called
 * from another thread, then drains. Each complete request is handed, with its connection
 * suspended, to a thread pool whose worker runs the handler and resumes the connection, and the
 * daemon's thread then sends the reply. m_connectionsMutex guards the connection records and
 * per-address counts; m_stopMutex guards the stop flags and the count of requests still with
 * workers.
 */
#include "BoundedHttpServer.h"

#include "ElasticThreadPool.h"
#include "ServiceLog.h"
#include "support/Strings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lindora::translated {

namespace {

using Clock = std::chrono::steady_clock;

// A body over the limit is still read, and dropped, up to this many times the
// limit, so that the client is reading when its 413 comes; past that the
// connection is closed.
constexpr std::size_t kBodyDrainFactor = 8;
// The same client and reason are logged at most once in this interval; repeats are counted and
// reported with the next line that is written.
constexpr auto kRefusalLogInterval = std::chrono::minutes(1);
// How long a stop waits for replies that workers gave to be sent to their clients.
constexpr auto kReplyFlushLimit = std::chrono::seconds(2);

// Gives the numeric IPv4 or IPv6 address; any other family, or a null address, gives "?". The text
// is also the key of the per-address connection count.
std::string addressText(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (address && address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    } else if (address && address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    }
    return text;
}

// What the request's length headers say, read before its body.
struct LengthHeaders {
    // Every value of each header, trimmed, in the order received, so that duplicates can be
    // compared.
    std::vector<std::string> contentLengths;
    std::vector<std::string> transferEncodings;
};

// Called once per header; MHD_YES lets the iteration go on. Header names are matched without
// regard to case.
MHD_Result collectLengthHeader(void* cls, MHD_ValueKind, const char* key, const char* value)
{
    auto* headers = static_cast<LengthHeaders*>(cls);
    const std::string_view name = key ? key : "";
    const std::string text = value ? std::string(Trim(value)) : std::string();
    if (EqualsNoCase(name, "Content-Length")) {
        headers->contentLengths.push_back(text);
    } else if (EqualsNoCase(name, "Transfer-Encoding")) {
        headers->transferEncodings.push_back(text);
    }
    return MHD_YES;
}

// Why the length of a request's body is in doubt (the empty text when it is not):
// a peer in front of the server might read such a body otherwise, and take what
// follows as a request of its own.
std::string lengthProblem(MHD_Connection* connection, std::optional<std::uint64_t>& declared)
{
    LengthHeaders headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectLengthHeader, &headers);
    if (!headers.transferEncodings.empty()) {
        if (!headers.contentLengths.empty()) {
            return "Content-Length together with Transfer-Encoding";
        }
        // The whole value is compared, so "gzip, chunked" is refused as well as a second
        // Transfer-Encoding header.
        if (headers.transferEncodings.size() > 1 || !EqualsNoCase(headers.transferEncodings.front(), "chunked")) {
            return "unsupported Transfer-Encoding";
        }
        return {};
    }
    for (const std::string& value : headers.contentLengths) {
        // Values are compared as text, so "12" and "012" count as conflicting.
        if (value != headers.contentLengths.front()) {
            return "conflicting Content-Length headers";
        }
    }
    if (!headers.contentLengths.empty()) {
        const std::string& value = headers.contentLengths.front();
        std::uint64_t length = 0;
        for (const char c : value) {
            // The value may be at most (UINT64_MAX - 9) / 10 before the next digit, so that length
            // * 10 + 9 still fits. "0042" gives 42.
            if (c < '0' || c > '9' || length > (UINT64_MAX - 9) / 10) {
                return "malformed Content-Length";
            }
            length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // An empty value never enters the loop and would otherwise pass as length 0.
        if (value.empty()) {
            return "malformed Content-Length";
        }
        declared = length;
    }
    return {};
}

// The service may hold maxConnections sockets at once besides its files: the
// usual soft limit of 1024 descriptors would refuse connections before that.
void allowDescriptorsFor(unsigned connections)
{
    // Raises the soft descriptor limit to connections plus 256, capped by the hard limit: 4000
    // connections want 4256, and a hard limit of 4096 gives 4096. Failures are ignored, and an
    // unlimited soft limit is left alone.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return;
    }
    const rlim_t wanted = static_cast<rlim_t>(connections) + 256;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

// One TCP connection (libmicrohttpd's socket context).
struct BoundedHttpServer::Connection {
    // Taken when the connection starts; the sweeper only shuts this descriptor down and never
    // closes it.
    int fd = -1;
    std::string client;
    Clock::time_point headStarted; // the connection, or the previous reply on it
    bool inRequest = false;        // its head is complete and its request not yet answered
    // Set once the sweeper has shut the socket down, so it is neither shut nor logged again.
    bool cut = false;
};

// One request, from its complete head to its reply (libmicrohttpd's request context).
struct BoundedHttpServer::Exchange {
    // Null when the socket context could not be read; then the head timer of the connection is not
    // touched.
    Connection* connection = nullptr;
    HttpServerRequest request;
    // Counts every byte received, including those past the limit that are read and dropped, so the
    // log shows what the client sent.
    std::size_t bodyBytes = 0; // as many as the client sent
    Clock::time_point started;
    std::optional<HttpServerReply> reply; // set by a worker
    // Set under m_stopMutex together with the increment of m_unanswered, so completed() decrements
    // only what was counted.
    bool handedToWorker = false;          // counted in m_unanswered until completed
};

struct BoundedHttpServer::Callbacks {
    // Refuses before any connection record exists, once this address holds maxConnectionsPerClient
    // connections by the count connection() keeps. The lock is released before logging.
    static MHD_Result accept(void* cls, const sockaddr* address, socklen_t)
    {
        auto* self = static_cast<BoundedHttpServer*>(cls);
        const std::string client = addressText(address);
        {
            std::lock_guard lock(self->m_connectionsMutex);
            const auto found = self->m_connectionsPerClient.find(client);
            if (found == self->m_connectionsPerClient.end() ||
                found->second < self->m_options.maxConnectionsPerClient) {
                return MHD_YES;
            }
        }
        self->logRefusal(client, "connection refused: over " +
                                     std::to_string(self->m_options.maxConnectionsPerClient) +
                                     " connections from this address");
        return MHD_NO;
    }

    // A start allocates the record, registers it and counts it for its address. Any other code
    // means the connection ended: it is unregistered, and its address's count is dropped at zero,
    // so the map holds only addresses with open connections.
    static void connection(void* cls, MHD_Connection* mhdConnection, void** socketContext,
                           MHD_ConnectionNotificationCode code)
    {
        auto* self = static_cast<BoundedHttpServer*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* connection = new Connection;
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(mhdConnection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
                connection->fd = info->connect_fd;
            }
            if (const MHD_ConnectionInfo* info =
                    MHD_get_connection_info(mhdConnection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
                connection->client = addressText(info->client_addr);
            }
            connection->headStarted = Clock::now();
            std::lock_guard lock(self->m_connectionsMutex);
            self->m_connections.insert(connection);
            ++self->m_connectionsPerClient[connection->client];
            *socketContext = connection;
            return;
        }
        auto* connection = static_cast<Connection*>(*socketContext);
        if (!connection) {
            return;
        }
        {
            // the sweeper shuts sockets down under this lock: the descriptor is
            // still open (libmicrohttpd closes it after this call)
            std::lock_guard lock(self->m_connectionsMutex);
            self->m_connections.erase(connection);
            const auto count = self->m_connectionsPerClient.find(connection->client);
            if (count != self->m_connectionsPerClient.end() && --count->second == 0) {
                self->m_connectionsPerClient.erase(count);
            }
        }
        delete connection;
        *socketContext = nullptr;
    }

    // libmicrohttpd calls this several times per request: first with no context when the head is
    // complete, then once per piece of body, then with no upload data when the body is complete,
    // and again after a resume.
    static MHD_Result request(void* cls, MHD_Connection* mhdConnection, const char* url, const char* method,
                              const char*, const char* uploadData, size_t* uploadSize, void** requestContext)
    {
        auto* self = static_cast<BoundedHttpServer*>(cls);
        auto* exchange = static_cast<Exchange*>(*requestContext);
        if (!exchange) {
            exchange = new Exchange;
            *requestContext = exchange;
            return headComplete(*self, mhdConnection, *exchange, url, method);
        }
        // Body bytes are kept only up to maxBodyBytes, and the buffer is released once the limit
        // is passed. Setting *uploadSize to 0 marks the piece as consumed. With a 1 MiB limit, up
        // to 1 MiB is kept, up to 8 MiB is read and dropped, and past that MHD_NO closes the
        // connection.
        if (*uploadSize > 0) {
            exchange->bodyBytes += *uploadSize;
            if (exchange->bodyBytes <= self->m_options.maxBodyBytes) {
                exchange->request.body.append(uploadData, *uploadSize);
            } else if (!exchange->request.body.empty()) {
                std::string().swap(exchange->request.body); // never used: the answer is 413
            }
            *uploadSize = 0;
            return exchange->bodyBytes <= kBodyDrainFactor * self->m_options.maxBodyBytes ? MHD_YES : MHD_NO;
        }
        // the request is complete
        if (exchange->reply) {
            HttpServerReply reply = std::move(*exchange->reply);
            exchange->reply.reset();
            return answer(*self, mhdConnection, *exchange, std::move(reply), true);
        }
        if (exchange->bodyBytes > self->m_options.maxBodyBytes) {
            // No body: the program shows any body as the translation, and its
            // reminder for an empty reply names this case. The reason is logged.
            HttpServerReply reply;
            reply.status = 413;
            reply.logNote = " (request body over " + std::to_string(self->m_options.maxBodyBytes) + " bytes)";
            return answer(*self, mhdConnection, *exchange, std::move(reply), true);
        }
        // The handler runs on a worker; the connection waits, suspended, without
        // holding this thread, and is resumed when the reply is there.
        std::lock_guard lock(self->m_stopMutex);
        if (self->m_stopping) {
            HttpServerReply reply;
            reply.status = 503;
            reply.body = "service stopping\n";
            reply.headers.emplace_back("Connection", "close");
            reply.logNote = " (service stopping)";
            return answer(*self, mhdConnection, *exchange, std::move(reply), true);
        }
        // The connection is suspended before the task is queued, so the worker's resume can never
        // come before the suspend.
        MHD_suspend_connection(mhdConnection);
        exchange->handedToWorker = true;
        ++self->m_unanswered;
        // The worker stores the handler's reply and resumes the connection; libmicrohttpd then
        // calls request() again, and that call finds the reply.
        self->m_workers->enqueue([self, exchange, mhdConnection] {
            exchange->reply = self->runHandler(exchange->request);
            MHD_resume_connection(mhdConnection);
        });
        return MHD_YES;
    }

    // Called however the request ended. The head timer restarts, so the next head on a kept-alive
    // connection is timed from now, and inRequest turns false, so the sweeper watches the
    // connection again. A request that was handed to a worker lowers m_unanswered and wakes run()
    // when it waits for zero.
    static void completed(void* cls, MHD_Connection*, void** requestContext, MHD_RequestTerminationCode)
    {
        auto* self = static_cast<BoundedHttpServer*>(cls);
        auto* exchange = static_cast<Exchange*>(*requestContext);
        if (!exchange) {
            return;
        }
        // the next head on this connection has its own time
        if (exchange->connection) {
            std::lock_guard lock(self->m_connectionsMutex);
            exchange->connection->headStarted = Clock::now();
            exchange->connection->inRequest = false;
        }
        if (exchange->handedToWorker) {
            {
                std::lock_guard lock(self->m_stopMutex);
                --self->m_unanswered;
            }
            self->m_stopWake.notify_all();
        }
        delete exchange;
        *requestContext = nullptr;
    }

private:
    // Records the start time, method and path, links the exchange to its connection through the
    // socket context, and marks the connection as in a request so the sweeper stops timing its
    // head. Refusals are tried in order: address not allowed (403), doubtful length headers (400),
    // declared length over eight times the limit (413). A declared length between the limit and
    // eight times it is read, dropped and answered 413 once complete. MHD_YES with nothing queued
    // lets the body come.
    static MHD_Result headComplete(BoundedHttpServer& self, MHD_Connection* mhdConnection, Exchange& exchange,
                                   const char* url, const char* method)
    {
        exchange.started = Clock::now();
        exchange.request.method = method ? method : "";
        exchange.request.path = url ? url : "";
        if (const MHD_ConnectionInfo* info =
                MHD_get_connection_info(mhdConnection, MHD_CONNECTION_INFO_SOCKET_CONTEXT)) {
            exchange.connection = static_cast<Connection*>(info->socket_context);
        }
        if (exchange.connection) {
            std::lock_guard lock(self.m_connectionsMutex);
            exchange.connection->inRequest = true;
            exchange.request.client = exchange.connection->client;
        }

        // Refusals before the body: the connection is closed after the answer.
        HttpServerReply refusal;
        std::optional<std::uint64_t> declared;
        if (!self.m_options.allow.allowsText(exchange.request.client)) {
            refusal.status = 403;
            refusal.body = "client address not allowed\n";
            refusal.logNote = " (client address not allowed)";
        } else if (const std::string problem = lengthProblem(mhdConnection, declared); !problem.empty()) {
            refusal.status = 400;
            refusal.body = problem + "\n";
            refusal.logNote = " (" + problem + ")";
        } else if (declared && *declared > kBodyDrainFactor * self.m_options.maxBodyBytes) {
            refusal.status = 413;
            refusal.logNote = " (request body over " + std::to_string(self.m_options.maxBodyBytes) + " bytes)";
        } else {
            return MHD_YES;
        }
        refusal.headers.emplace_back("Connection", "close");
        // Refusals are not timed (false), so their log line shows -1 ms.
        return answer(self, mhdConnection, exchange, std::move(refusal), false);
    }

    static MHD_Result answer(BoundedHttpServer& self, MHD_Connection* mhdConnection, Exchange& exchange,
                             HttpServerReply reply, bool timed)
    {
        // The body moves to a heap string that the response owns; the callback frees it when
        // libmicrohttpd releases the response, and destroying the response after queueing only
        // drops this function's reference.
        auto* body = new std::string(std::move(reply.body));
        MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
            body->size(), body->data(), [](void* text) { delete static_cast<std::string*>(text); }, body);
        if (!response) {
            delete body;
            return MHD_NO;
        }
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
        for (const auto& [name, value] : reply.headers) {
            MHD_add_response_header(response, name.c_str(), value.c_str());
        }
        // The size is read while the queued response still holds the string.
        const std::size_t bytesOut = body->size();
        const MHD_Result queued = MHD_queue_response(mhdConnection, static_cast<unsigned>(reply.status), response);
        MHD_destroy_response(response);
        const double milliseconds =
            timed ? std::chrono::duration<double, std::milli>(Clock::now() - exchange.started).count() : -1;
        self.log(service::RequestLogLine(exchange.request.client, exchange.request.method, exchange.request.path,
                                         reply.status, exchange.bodyBytes, bytesOut, milliseconds) +
                 reply.logNote);
        // MHD_NO from queueing makes libmicrohttpd close the connection.
        return queued;
    }

    friend class BoundedHttpServer;
};

BoundedHttpServer::BoundedHttpServer(HttpServerOptions options, Handler handler, LogSink log)
    : m_options(std::move(options)), m_handler(std::move(handler)), m_log(std::move(log))
{}

// After run() has finished, m_listenFd is -1, so this closes only a socket that bind() opened and
// run() never took over or that the daemon failed to start on.
BoundedHttpServer::~BoundedHttpServer()
{
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
    }
}

// Tries each address getaddrinfo returns until one both binds and listens; the error reported is
// that of the last failed try. Port 0 is allowed: the system picks one, and m_port reads it back
// from the socket.
bool BoundedHttpServer::bind(std::string* error)
{
    const auto fail = [&](const std::string& reason) {
        if (error) {
            *error = "cannot listen on " + m_options.address + ":" + std::to_string(m_options.port) + reason;
        }
        return false;
    };
    if (m_options.port < 0 || m_options.port > 65535) {
        return fail("");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_options.port);
    if (getaddrinfo(m_options.address.c_str(), port.c_str(), &hints, &found) != 0) {
        return fail(": unknown address");
    }
    int lastError = 0;
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC, candidate->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // SO_REUSEADDR for a quick restart, but not SO_REUSEPORT: a second server
        // on the same port must fail at start, not share it silently.
        const int yes = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, candidate->ai_addr, candidate->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
            m_listenFd = fd;
            m_family = candidate->ai_family;
            break;
        }
        lastError = errno;
        ::close(fd);
    }
    freeaddrinfo(found);
    if (m_listenFd < 0) {
        return fail(lastError ? std::string(": ") + std::strerror(lastError) : std::string());
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
    m_port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                               : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return true;
}

// Requires a successful bind(). The pool has at least one thread, and its maximum is never below
// its starting size. Suspend and resume must be allowed for the worker handoff. If the daemon
// fails to start, the pool is dropped and the listening socket is kept for the destructor.
bool BoundedHttpServer::run()
{
    if (m_listenFd < 0) {
        return false;
    }
    allowDescriptorsFor(m_options.maxConnections);
    const auto threads = static_cast<std::size_t>(std::max(m_options.threads, 1));
    m_workers = std::make_unique<ElasticThreadPool>(
        threads, std::max(threads, static_cast<std::size_t>(std::max(m_options.maxThreads, 1))));

    unsigned int flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME;
    if (m_family == AF_INET6) {
        flags |= MHD_USE_IPv6;
    }
    m_daemon = MHD_start_daemon(
        flags, 0, &Callbacks::accept, this, &Callbacks::request, this, MHD_OPTION_LISTEN_SOCKET, m_listenFd,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(m_options.maxHeadBytes), MHD_OPTION_CONNECTION_LIMIT,
        m_options.maxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned int>(m_options.idleTimeout.count()), MHD_OPTION_NOTIFY_COMPLETED,
        &Callbacks::completed, this, MHD_OPTION_NOTIFY_CONNECTION, &Callbacks::connection, this, MHD_OPTION_END);
    if (!m_daemon) {
        m_workers.reset();
        return false;
    }
    m_sweeper = std::thread([this] { sweepHeads(); });

    {
        std::unique_lock lock(m_stopMutex);
        // Blocks the calling thread until stop(); the flag is set under the same lock, so the wake
        // cannot be missed.
        m_stopWake.wait(lock, [this] { return m_stopRequested; });
        // from here on the request handler answers by itself
        m_stopping = true;
    }
    // Every request handed to a worker is answered, so no connection is left
    // suspended when the daemon stops; then the sweeper ends.
    const int listenFd = MHD_quiesce_daemon(m_daemon);
    m_workers->shutdown();
    // A worker's reply resumes its connection, but the daemon's thread sends it
    // later; stopping the daemon now would drop it. Wait (bounded: a client that
    // reads nothing must not hold the stop) until every such reply is out.
    {
        std::unique_lock lock(m_stopMutex);
        m_stopWake.wait_for(lock, kReplyFlushLimit, [this] { return m_unanswered == 0; });
    }
    // The daemon stops only after the wait, and the sweeper only after the daemon, so no
    // connection callback can touch m_connections once the sweeper is gone.
    MHD_stop_daemon(m_daemon);
    m_daemon = nullptr;
    // The socket is closed here only when the quiesce handed this same descriptor back.
    if (listenFd >= 0 && listenFd == m_listenFd) {
        ::close(m_listenFd);
    }
    m_listenFd = -1;
    {
        std::lock_guard lock(m_stopMutex);
        m_sweeperDone = true;
    }
    m_stopWake.notify_all();
    m_sweeper.join();
    m_workers.reset();
    return true;
}

// May be called from any thread, once or repeatedly.
void BoundedHttpServer::stop()
{
    {
        std::lock_guard lock(m_stopMutex);
        m_stopRequested = true;
    }
    m_stopWake.notify_all();
}

// Any exception becomes a 500 with an empty body; its message, cut to 200 printable characters,
// goes only into the log note.
HttpServerReply BoundedHttpServer::runHandler(const HttpServerRequest& request) const
{
    try {
        return m_handler(request);
    } catch (const std::exception& e) {
        HttpServerReply reply;
        reply.status = 500;
        reply.logNote = " (internal error: " + service::PrintableForLog(e.what(), 200) + ")";
        return reply;
    } catch (...) {
        HttpServerReply reply;
        reply.status = 500;
        reply.logNote = " (internal error)";
        return reply;
    }
}

// Ends the connections whose head has not come whole in time: shutting the socket
// down makes libmicrohttpd see the end of the connection and close it.
void BoundedHttpServer::sweepHeads()
{
    // 5000 ms is shown as "5 s", 2500 ms as "2500 ms".
    const long long headMs = m_options.headTimeout.count();
    const std::string headTimeText =
        headMs % 1000 == 0 ? std::to_string(headMs / 1000) + " s" : std::to_string(headMs) + " ms";
    std::unique_lock stopLock(m_stopMutex);
    auto wait = std::chrono::duration_cast<Clock::duration>(m_options.headTimeout);
    for (;;) {
        // m_stopMutex is held only while waiting, so stop() and request handoffs are not blocked
        // by a scan.
        if (m_stopWake.wait_for(stopLock, wait, [this] { return m_sweeperDone; })) {
            return;
        }
        stopLock.unlock();
        std::vector<std::string> cutClients;
        const auto now = Clock::now();
        wait = std::chrono::duration_cast<Clock::duration>(m_options.headTimeout);
        {
            std::lock_guard lock(m_connectionsMutex);
            for (Connection* connection : m_connections) {
                if (connection->inRequest || connection->cut) {
                    continue;
                }
                const auto deadline = connection->headStarted + m_options.headTimeout;
                if (deadline <= now) {
                    ::shutdown(connection->fd, SHUT_RDWR);
                    connection->cut = true;
                    cutClients.push_back(connection->client);
                } else {
                    // The next wait is the earliest remaining deadline: with a 10 s timeout and a
                    // head that started 7 s ago, the sweeper wakes in 3 s.
                    wait = std::min(wait, deadline - now);
                }
            }
        }
        // Logged after m_connectionsMutex is released, so slow logging does not block connection
        // callbacks.
        for (const std::string& client : cutClients) {
            logRefusal(client, "connection closed: request head not complete within " + headTimeText);
        }
        // At least 10 ms, so a deadline that has only just passed does not make the loop spin.
        wait = std::max(wait, std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(10)));
        stopLock.lock();
    }
}

void BoundedHttpServer::logRefusal(const std::string& client, const std::string& reason)
{
    unsigned unlogged = 0;
    {
        std::lock_guard lock(m_refusalsMutex);
        const auto now = Clock::now();
        // Past 4096 entries, those older than the interval with nothing unlogged are dropped;
        // entries still holding a count are kept, so no count is lost.
        if (m_refusals.size() > 4096) {
            std::erase_if(m_refusals, [now](const auto& entry) {
                return now - entry.second.logged >= kRefusalLogInterval && entry.second.unlogged == 0;
            });
        }
        auto [note, added] = m_refusals.try_emplace(client + " " + reason);
        // Within the interval only the count grows. Five refusals in 30 seconds log the first and
        // count four, and the next one after a minute is logged with "(4 more since the last such
        // line)".
        if (!added && now - note->second.logged < kRefusalLogInterval) {
            ++note->second.unlogged;
            return;
        }
        unlogged = note->second.unlogged;
        note->second = RefusalNote{now, 0};
    }
    std::string line = service::UtcTimestamp() + " " + service::PrintableForLog(client, 64) + " " + reason;
    if (unlogged > 0) {
        line += " (" + std::to_string(unlogged) + " more since the last such line)";
    }
    log(line);
}

// Without a sink the line is dropped.
void BoundedHttpServer::log(const std::string& line) const
{
    if (m_log) {
        m_log(line);
    }
}

} // namespace lindora::translated
