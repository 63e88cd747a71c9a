/*
 * Runs the TCP service. start() prepares the database (a SQLite file, or PostgreSQL plus a shadow
 * schema), caps SQLite's heap, and opens the listening socket and a wake pipe; run() polls both,
 * reaps finished connections and accepts new ones. Each accepted socket becomes a Connection in
 * m_connections, guarded by m_mutex, whose thread runs serve(): requests arrive through a
 * DictdInbox, a DictdSession answers them, and replies go out in chunked frames against a
 * deadline. The thread sets finished last; reap() joins it and then closes the descriptor. stop()
 * sets m_stopping, which every loop tests, and wakes run().
 */
#include "DictdServer.h"

#include "DictdInbox.h"
#include "DictdLog.h"
#include "DictdSession.h"
#include "PostgresDictionaryStore.h"
#include "StorageFactory.h"
#include "dictionary/FrameCodec.h"
#include "support/Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lindora {

// Owned by m_connections through a unique_ptr, so its address stays fixed while its thread holds a
// reference to it. It is destroyed only after reap() has joined that thread.
struct DictdServer::Connection {
    unsigned long long id = 0;
    int fd = -1;
    std::string address;                                 // the peer's address, without its port
    std::string peer;                                    // address and port, for the log
    std::shared_ptr<DictdMemoryBudget::Account> account; // the address's share of the budget
    std::unique_ptr<DictionaryStore> database; // made before the thread starts, opened on it
    std::thread thread;
    // Written by the connection's thread as serve() ends, and read by accept() and reap() under
    // m_mutex without waiting on the thread.
    std::atomic<bool> finished{false};
};

namespace {

// TCP keep-alive finds a peer that vanished (a machine switched off) within about two
// minutes even while its connection waits inside a request.
constexpr int kKeepAliveIdleSeconds = 60;
// A peer silent for 60 s is probed every 10 s, and 6 unanswered probes drop the connection: 60 + 6
// × 10 = 120 s.
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 6;

// Returns the numeric text of the peer's address and hands the port back, in host order, through
// the out-parameter. Any family other than AF_INET is read as IPv6.
std::string addressText(const sockaddr_storage& address, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
        return text;
    }
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
    return text;
}

std::string peerText(const std::string& address, int port, int family)
{
    return family == AF_INET ? address + ":" + std::to_string(port)
                             : "[" + address + "]:" + std::to_string(port);
}

using Clock = std::chrono::steady_clock;

// The result of a bounded write: the peer took everything, the deadline came first, or the socket
// failed.
enum class Sent { Yes, TimedOut, Failed };

// Writes the bytes, waiting for the peer to take them until the deadline.
Sent sendBytes(int fd, std::string_view bytes, Clock::time_point deadline)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE to
        // the process. MSG_DONTWAIT leaves all waiting to the poll() below, which alone watches
        // the deadline.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte send, or any error other than a full buffer, ends the send.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            return Sent::Failed;
        }
        // Rounded up so that, say, 0.4 ms left waits 1 ms instead of counting as timed out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return Sent::TimedOut;
        }
        pollfd p{fd, POLLOUT, 0};
        // A poll timeout is not an error: the loop retries the send and, if the buffer is still
        // full, finds no time left. The cap keeps the wait within int.
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30))) < 0 && errno != EINTR) {
            return Sent::Failed;
        }
    }
    return Sent::Yes;
}

// Sends one message as its frames, a few chunks at a time, so a reply of many megabytes
// is never copied whole into its frames.
Sent sendMessage(int fd, std::string_view identifier, std::string_view payload, Clock::time_point deadline)
{
    // Up to 32 frames are built and written per turn, so at most 32 chunks of body plus their
    // headers are copied at once.
    constexpr std::size_t kChunksPerWrite = 32;
    // The body is the prefix followed by the payload; total is its length, and every chunk header
    // repeats it.
    const std::string prefix = FrameCodec::bodyPrefix(identifier, payload.size());
    const std::size_t total = prefix.size() + payload.size();
    // bytes [from, from + length) of the body, which is prefix then payload
    auto appendBody = [&](std::string& out, std::size_t from, std::size_t length) {
        // A range may start in the prefix and run into the payload. With a 10-byte prefix, from 8
        // and length 5 take prefix bytes 8 and 9, then payload bytes 0 to 2.
        if (from < prefix.size()) {
            const std::size_t n = std::min(length, prefix.size() - from);
            out.append(prefix, from, n);
            from += n;
            length -= n;
        }
        out.append(payload.substr(from - prefix.size(), length));
    };
    std::string frames;
    std::size_t offset = 0;
    std::uint32_t index = 0;
    // The chunk index counts up from 0 across the whole message, carrying on from one batch to the
    // next.
    while (offset < total) {
        frames.clear();
        for (std::size_t k = 0; k < kChunksPerWrite && offset < total; ++k, ++index) {
            // Every chunk is kMaxChunkSize bytes except the last, which takes what remains.
            const std::size_t length = std::min(FrameCodec::kMaxChunkSize, total - offset);
            frames.append(FrameCodec::chunkHeader(identifier, static_cast<std::uint32_t>(total), index,
                                                  static_cast<std::uint32_t>(length)));
            appendBody(frames, offset, length);
            offset += length;
        }
        // A failed or late batch ends the message at once; the batches already written stay
        // written.
        const Sent sent = sendBytes(fd, frames, deadline);
        if (sent != Sent::Yes) {
            return sent;
        }
    }
    return Sent::Yes;
}

// Turns on keep-alive for the socket and sets the three timings above on it.
void setKeepAlive(int fd)
{
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleSeconds, sizeof kKeepAliveIdleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalSeconds,
                 sizeof kKeepAliveIntervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

// The request's command word for the log, converted from GBK bytes to UTF-8, or a placeholder when
// the outcome names no command.
std::string commandText(const DictdOutcome& outcome)
{
    return outcome.word ? GbkToUtf8(CommandWordBytes(*outcome.word)) : std::string("(no command)");
}

} // namespace

// The client budget gets what is left of the memory limit after the part given to SQLite's heap,
// so the two together stay within memoryLimitBytes.
DictdServer::DictdServer(DictdServerOptions options)
    : m_options(std::move(options)),
      m_budget(m_options.memoryLimitBytes - sqliteHeapLimit(m_options.memoryLimitBytes))
{}

// stop() makes run() leave its loop, and reap(true) shuts down, interrupts and joins whatever
// connections remain. Only then are the listening socket, if run() did not already close it, and
// the wake pipe closed.
DictdServer::~DictdServer()
{
    stop();
    reap(true);
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
    }
    for (int fd : m_wakeFds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool DictdServer::start(std::string& error)
{
    if (m_options.database.empty()) {
        error = "no database file given";
        return false;
    }
    m_postgres = storage::KindOfLocation(m_options.database) == storage::StorageKind::Postgres;
    // The database is checked before anything else is set up, so a bad location fails start() with
    // no socket opened; the error gets the location's description in front.
    if (m_postgres ? !startPostgres(error) : !DictdDatabase::prepareFile(m_options.database, error, DictdLog)) {
        error = "cannot open database " + storage::DescribeLocation(m_options.database) + ": " + error;
        return false;
    }
    if (m_options.port < 0 || m_options.port > 65535) {
        error = "port out of range";
        return false;
    }
    // SQLite fails an allocation past the hard limit (the statement is answered "0")
    // and gives back page cache from the soft limit on.
    const auto heap = static_cast<sqlite3_int64>(sqliteHeapLimit(m_options.memoryLimitBytes));
    // Both limits are process-wide and cover every SQLite connection of every client thread. The
    // soft limit is half the hard one, for example 128 MiB soft for 256 MiB hard.
    sqlite3_hard_heap_limit64(heap);
    sqlite3_soft_heap_limit64(heap / 2);

    sockaddr_storage address{};
    socklen_t length = 0;
    auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
    // The address text decides the family: IPv4 is tried first, then IPv6, and length tells bind()
    // which structure was filled.
    if (inet_pton(AF_INET, m_options.address.c_str(), &a4->sin_addr) == 1) {
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<std::uint16_t>(m_options.port));
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, m_options.address.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<std::uint16_t>(m_options.port));
        length = sizeof(sockaddr_in6);
    } else {
        error = "not an IPv4 or IPv6 address: " + m_options.address;
        return false;
    }

    m_listenFd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listenFd, 128) != 0) {
        error = "cannot listen on " + m_options.address + ":" + std::to_string(m_options.port) + ": " +
                std::strerror(errno);
        return false;
    }
    // Reads the port actually bound, which differs from the option when that is 0 and the kernel
    // picks one.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_port = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                        : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    // stop() writes one byte to the write end, and run() polls the read end, so the byte wakes a
    // poll that would otherwise sleep up to a second. The pipe is non-blocking so that write never
    // blocks.
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Connects once at start to check the PostgreSQL side and builds m_shadowSchema. For each table in
// the limits, it adds a CREATE TABLE with that table's column names, in order and without types.
// Fails when a table is not found on the search path or when seeding fails.
bool DictdServer::startPostgres(std::string& error)
{
    PostgresDictionaryStore store(m_options.database, m_options.limits, nullptr);
    if (!store.connect(error)) {
        return false;
    }
    m_shadowSchema.clear();
    for (const std::string& table : m_options.limits.tables) {
        std::string literal;
        // Doubles each single quote for the SQL literal: o'k becomes o''k.
        for (const char c : table) {
            literal += c;
            if (c == '\'') {
                literal += c;
            }
        }
        std::string columns;
        if (!store.valueOf("SELECT string_agg(quote_ident(column_name), ',' ORDER BY ordinal_position) FROM "
                           "information_schema.columns WHERE table_name = '" + literal +
                               "' AND table_schema = ANY (current_schemas(false))",
                           columns, error)) {
            return false;
        }
        // No columns means no such table in any schema that current_schemas(false) lists.
        if (columns.empty()) {
            error = "no table " + table + " (create it with data/postgresql-schema.sql)";
            return false;
        }
        m_shadowSchema += "CREATE TABLE " + PostgresDialect::quoteIdentifier(table) + "(" + columns + ");";
    }
    std::string broad;
    // A failure of this query only skips the warning; start goes on.
    if (store.valueOf("SELECT rolsuper OR rolcreaterole OR EXISTS (SELECT 1 FROM pg_tables WHERE tablename = '词汇表' "
                      "AND pg_has_role(tableowner, 'USAGE')) FROM pg_roles WHERE rolname = current_user",
                      broad, error) &&
        broad == "t") {
        DictdLog("warning: the database role may change the schema; give the service a role that may only read "
                 "and write the rows (data/postgresql-schema.sql)");
    }
    // Seeding runs only when a seed is given and the 词汇表 table has no rows, so a restart never
    // copies the rows in twice.
    if (!m_options.seed.empty()) {
        std::string rows;
        if (!store.valueOf("SELECT count(*) FROM 词汇表", rows, error)) {
            return false;
        }
        if (rows == "0") {
            std::size_t copied = 0;
            if (!store.copyFrom(m_options.seed, copied, error)) {
                error = "--seed: " + error;
                return false;
            }
            DictdLog("database 词汇表 filled from " + m_options.seed + " (" + std::to_string(copied) + " terms)");
        }
    }
    return true;
}

// Runs on the accepting thread. For SQLite, the DictdDatabase is only opened later by openStore()
// on the connection's own thread. For PostgreSQL, each connection gets its own shadow
// DictdDatabase built from m_shadowSchema, and a PostgresDictionaryStore whose log lines carry the
// connection's id.
std::unique_ptr<DictionaryStore> DictdServer::makeStore(unsigned long long id)
{
    if (!m_postgres) {
        return std::make_unique<DictdDatabase>();
    }
    auto shadow = std::make_unique<DictdDatabase>();
    std::string error;
    // an empty shadow refuses every statement, which is what a failed one should do
    if (!shadow->openShadow(m_shadowSchema, error, m_options.limits)) {
        DictdLog("#" + std::to_string(id) + " access rules not ready: " + error);
    }
    return std::make_unique<PostgresDictionaryStore>(
        m_options.database, m_options.limits, std::move(shadow),
        [id](const std::string& line) { DictdLog("#" + std::to_string(id) + " " + line); });
}

// The static_cast holds because makeStore() made a plain DictdDatabase whenever m_postgres is
// false.
bool DictdServer::openStore(DictionaryStore& store, std::string& error)
{
    if (m_postgres) {
        // connected at the first statement, and again after a loss
        return true;
    }
    return static_cast<DictdDatabase&>(store).open(m_options.database, error, m_options.limits);
}

void DictdServer::stop()
{
    // Only the first call gets false from exchange, so the wake byte is written once however often
    // stop() is called.
    if (m_stopping.exchange(true)) {
        return;
    }
    if (m_wakeFds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFds[1], &byte, 1);
    }
}

// Takes the chosen connections out of the list under m_mutex, then joins their threads after
// releasing it, so the lock is never held while waiting on a thread. With all set, every
// connection goes, running or not.
void DictdServer::reap(bool all)
{
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->finished) {
                if (all) {
                    // wakes a thread blocked in recv or send, and one inside a long statement
                    ::shutdown((*it)->fd, SHUT_RDWR);
                    (*it)->database->interrupt();
                }
                // The iterator moves on before the splice carries the node into done.
                done.splice(done.end(), m_connections, it++);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) {
        if (c->thread.joinable()) {
            c->thread.join();
        }
        ::close(c->fd);
    }
}

// The socket is closed first. A line is logged only when the refusal log returns one; an empty
// result means the refusal was only counted.
void DictdServer::refuse(int fd, const std::string& address, std::string_view reason)
{
    ::close(fd);
    const std::string line = m_refusals.refuse(address, reason, DictdRefusalLog::Clock::now());
    if (!line.empty()) {
        DictdLog(line);
    }
}

// Polls the listening socket and the wake pipe with a 1 s timeout, so finished connections are
// reaped at least once a second even when nothing arrives. Returns at once if start() opened no
// socket.
void DictdServer::run()
{
    if (m_listenFd < 0) {
        return;
    }
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    while (!m_stopping) {
        const int ready = ::poll(fds, 2, 1000);
        reap(false);
        // After stop(), a pending connection is not accepted; it goes when the listening socket
        // closes.
        if (ready > 0 && !m_stopping && (fds[0].revents & POLLIN)) {
            accept();
        }
    }
    ::close(m_listenFd);
    // Reset so the destructor does not close it again.
    m_listenFd = -1;
    // Shuts down, interrupts and joins every connection left.
    reap(true);
    DictdLog("stopped");
}

void DictdServer::accept()
{
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    // SOCK_CLOEXEC keeps the client socket from passing to any program the process starts.
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    if (fd < 0) {
        // EINTR, EAGAIN and ECONNABORTED return quietly, with no log line and no pause.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            DictdLog(std::string("accept failed: ") + std::strerror(errno));
            // out of descriptors and the like: give the running connections time to end
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return;
    }
    int port = 0;
    const std::string address = addressText(peer, port);
    // The allow list is checked before m_mutex is taken, so a refused address costs no lock.
    if (!m_options.allow.allows(reinterpret_cast<sockaddr*>(&peer))) {
        refuse(fd, address, "address not allowed");
        return;
    }
    std::lock_guard lock(m_mutex);
    // The total counts finished connections not yet reaped, which still hold their descriptors and
    // threads; the per-address count below leaves them out.
    if (m_connections.size() >= m_options.maxConnections) {
        refuse(fd, address, "too many connections");
        return;
    }
    std::size_t fromAddress = 0;
    for (const auto& c : m_connections) {
        fromAddress += c->address == address && !c->finished ? 1 : 0;
    }
    if (fromAddress >= m_options.maxConnectionsPerClient) {
        refuse(fd, address, "too many connections from this address");
        return;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setKeepAlive(fd);
    auto connection = std::make_unique<Connection>();
    connection->id = m_nextId++;
    connection->fd = fd;
    connection->address = address;
    connection->peer = peerText(address, port, peer.ss_family);
    // All connections from one address share one account, so the per-address share covers them
    // together.
    connection->account = m_budget.account(address);
    connection->database = makeStore(connection->id);
    // The reference is taken before the unique_ptr moves into the list; the object itself does not
    // move.
    Connection& c = *connection;
    m_connections.push_back(std::move(connection));
    // Started while m_mutex is held and after the push, so reap() always finds the connection in
    // the list, with finished still false until serve() ends.
    c.thread = std::thread([this, &c] { serve(c); });
}

void DictdServer::serve(Connection& c)
{
    const std::string tag = "#" + std::to_string(c.id) + " " + c.peer;
    std::string error;
    // A store that cannot be opened ends the connection at once; reap() closes the descriptor
    // after this thread returns.
    if (!openStore(*c.database, error)) {
        DictdLog(tag + " dropped: cannot open database: " + error);
        ::shutdown(c.fd, SHUT_RDWR);
        c.finished = true;
        return;
    }
    DictdLog(tag + " connected");

    // The inbox and the session draw on the same address account.
    DictdInbox inbox(c.fd, *c.account);
    DictdSession session(*c.database, *c.account);
    std::string current; // identifier of the request being handled
    bool cancelled = false;
    // Asked now and then while a statement runs: a cancel notice for it, the peer's
    // going away or a broken stream end it.
    c.database->setStopCheck([&] {
        if (m_stopping) {
            return true;
        }
        const DictdInbox::State state = inbox.read(false);
        cancelled = cancelled || inbox.takeCancelNotice(current);
        return cancelled || state != DictdInbox::State::Open;
    });

    unsigned long long requests = 0;
    std::string reason;
    // Rounds milliseconds up to whole seconds for log text: 1500 ms reads as 2 s.
    const auto seconds = [](std::chrono::milliseconds t) { return std::to_string((t.count() + 999) / 1000); };
    const std::string messageLate =
        "dropped: message not whole within " + seconds(m_options.messageTimeout) + " s";
    // Each reply gets its own deadline, messageTimeout from now. A failure sets reason, which ends
    // the loop at its next test.
    auto reply = [&](const std::string& payload) {
        switch (sendMessage(c.fd, current, payload, Clock::now() + m_options.messageTimeout)) {
        case Sent::Yes:
            break;
        case Sent::TimedOut:
            reason = "dropped: reply not taken within " + seconds(m_options.messageTimeout) + " s";
            break;
        case Sent::Failed:
            reason = m_stopping ? "closed: service stopping" : "dropped: peer stopped reading";
            break;
        }
    };
    // Queued messages are handled first. Only when the queue is empty does the loop look at the
    // inbox state and wait for bytes, and it ends once reason is set.
    while (reason.empty()) {
        FramedMessage message;
        if (inbox.take(message)) {
            if (FrameCodec::isCancelNotice(message)) {
                // for a request that is already answered; its reply is dropped by the client
                continue;
            }
            ++requests;
            current = message.identifier;
            cancelled = false;
            // The inbox dropped this message's payload to stay within the budget, but the client
            // still gets an answer for its identifier.
            if (message.discarded) {
                DictdLog(tag + " " + current + " (not read) answered 0: message over the memory budget");
                reply("0");
                continue;
            }
            const std::string answer = session.handle(message.payload);
            const DictdOutcome& outcome = session.lastOutcome();
            if (!outcome.answered) {
                std::string why = outcome.reason;
                // A statement ended by the stop check is logged with its cause, tested in this
                // order: service stopping, client cancel, peer gone, and otherwise a failed
                // connection.
                if (c.database->lastEnded() == DictionaryStore::Ended::Stopped) {
                    why = m_stopping                                     ? "ended: service stopping"
                          : cancelled                                    ? "ended: cancelled by the client"
                          : inbox.state() == DictdInbox::State::PeerGone ? "ended: client disconnected"
                                                                         : "ended: connection failed";
                }
                std::string line = tag + " " + current + " " + commandText(outcome);
                if (outcome.recordSet != 0) {
                    line += " set " + std::to_string(outcome.recordSet);
                }
                line += " answered 0: " + why;
                if (!outcome.statement.empty()) {
                    line += " [" + outcome.statement + "]";
                }
                DictdLog(line);
            }
            // No reply is sent once the inbox has left Open or the service is stopping; any
            // messages still queued are taken in turn.
            if (inbox.state() != DictdInbox::State::Open || m_stopping) {
                continue; // the reason is found below
            }
            if (cancelled) {
                continue; // the client no longer waits for this reply
            }
            reply(answer);
            continue;
        }
        if (m_stopping) {
            reason = "closed: service stopping";
            break;
        }
        // Each failure state sets reason. The continue goes back to the while test, which then
        // ends the loop.
        switch (inbox.state()) {
        case DictdInbox::State::PeerGone:
            reason = inbox.midMessage() ? "disconnected mid-message" : "disconnected";
            continue;
        case DictdInbox::State::Broken:
            reason = "dropped: " + inbox.error();
            continue;
        case DictdInbox::State::OverBudget:
            reason = "dropped: the service's memory budget is spent";
            continue;
        case DictdInbox::State::Error:
            reason = "dropped: " + inbox.error();
            continue;
        case DictdInbox::State::Open:
            break;
        }
        // silent between messages: the idle time; inside a message: what is left of its time
        long long waitMs = m_options.idleTimeout.count();
        bool messageBound = false;
        // Example: with an idle timeout of 300000 ms and a 30 s message timeout, for a message
        // begun 28 s ago left is 2000, waitMs becomes 2000 and messageBound is true. Silence until
        // then ends the connection as a late message.
        if (const auto started = inbox.messageStarted()) {
            const long long left = std::chrono::ceil<std::chrono::milliseconds>(
                                       *started + m_options.messageTimeout - Clock::now())
                                       .count();
            if (left <= 0) {
                reason = messageLate;
                break;
            }
            messageBound = left <= waitMs;
            waitMs = std::min(waitMs, left);
        }
        pollfd p{c.fd, POLLIN, 0};
        // The cap keeps the wait within int.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(waitMs, 1LL << 30)));
        if (ready == 0) {
            // The idle text gives idleTimeout in whole seconds rounded down, unlike the
            // late-message text, which rounds up.
            reason = messageBound
                         ? messageLate
                         : "closed: idle for " + std::to_string(m_options.idleTimeout.count() / 1000) + " s";
            break;
        }
        if (ready < 0 && errno != EINTR) {
            reason = std::string("dropped: ") + std::strerror(errno);
            break;
        }
        // Runs after poll saw the socket readable or was interrupted. Messages this read completes
        // are taken at the top of the loop, and a new failure state is seen once the queue is
        // empty.
        inbox.read(true);
    }
    DictdLog(tag + " " + reason + " (" + std::to_string(requests) + " requests, " +
             std::to_string(session.openRecordSets()) + " record sets freed)");
    // The stop check captures inbox and other locals of this function, so it is cleared before
    // they go out of scope.
    c.database->setStopCheck(nullptr);
    c.database->close();
    // the descriptor itself is closed by reap() after the join, so its number cannot be
    // reused while another thread may still shut it down
    ::shutdown(c.fd, SHUT_RDWR);
    // Set last: from here reap() may join the thread and close the descriptor.
    c.finished = true;
}

} // namespace lindora
