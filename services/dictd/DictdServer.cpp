#include "DictdServer.h"

#include "DictdDatabase.h"
#include "DictdLog.h"
#include "DictdSession.h"
#include "dictionary/FrameCodec.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace lindora {

struct DictdServer::Connection {
    unsigned long long id = 0;
    int fd = -1;
    std::string peer;
    DictdDatabase database;
    std::thread thread;
    std::atomic<bool> finished{false};
};

namespace {

std::string peerText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    int port = 0;
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
        return std::string(text) + ":" + std::to_string(port);
    }
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
    return "[" + std::string(text) + "]:" + std::to_string(port);
}

bool sendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

DictdServer::DictdServer(DictdServerOptions options) : m_options(std::move(options)) {}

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
    if (!DictdDatabase::prepareFile(m_options.database, error)) {
        error = "cannot open database " + m_options.database + ": " + error;
        return false;
    }
    if (m_options.port < 0 || m_options.port > 65535) {
        error = "port out of range";
        return false;
    }

    sockaddr_storage address{};
    socklen_t length = 0;
    auto* a4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&address);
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
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    m_port = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                        : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    if (::pipe2(m_wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void DictdServer::stop()
{
    if (m_stopping.exchange(true)) {
        return;
    }
    if (m_wakeFds[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFds[1], &byte, 1);
    }
}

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
                    (*it)->database.interrupt();
                }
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

void DictdServer::run()
{
    if (m_listenFd < 0) {
        return;
    }
    pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
    while (!m_stopping) {
        const int ready = ::poll(fds, 2, 1000);
        reap(false);
        if (ready <= 0 || m_stopping) {
            continue;
        }
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
                DictdLog(std::string("accept failed: ") + std::strerror(errno));
                // out of descriptors and the like: give the running connections time to end
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        const std::string peerName = peerText(peer);
        if (!m_options.allow.allows(reinterpret_cast<sockaddr*>(&peer))) {
            DictdLog(peerName + " refused: address not allowed");
            ::close(fd);
            continue;
        }
        std::lock_guard lock(m_mutex);
        if (m_connections.size() >= m_options.maxConnections) {
            DictdLog(peerName + " refused: too many connections");
            ::close(fd);
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_unique<Connection>();
        connection->id = m_nextId++;
        connection->fd = fd;
        connection->peer = peerName;
        Connection& c = *connection;
        m_connections.push_back(std::move(connection));
        c.thread = std::thread([this, &c] { serve(c); });
    }
    ::close(m_listenFd);
    m_listenFd = -1;
    reap(true);
    DictdLog("stopped");
}

void DictdServer::serve(Connection& c)
{
    const std::string tag = "#" + std::to_string(c.id) + " " + c.peer;
    std::string error;
    if (!c.database.open(m_options.database, error)) {
        DictdLog(tag + " dropped: cannot open database: " + error);
        ::shutdown(c.fd, SHUT_RDWR);
        c.finished = true;
        return;
    }
    DictdLog(tag + " connected");

    DictdSession session(c.database);
    FrameCodec codec;
    std::string buffer(64 * 1024, '\0');
    unsigned long long requests = 0;
    std::string reason;
    while (reason.empty()) {
        const ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (n < 0 && m_stopping)) {
            reason = m_stopping ? "closed: service stopping"
                                : (codec.midMessage() ? "disconnected mid-message" : "disconnected");
            break;
        }
        if (n < 0) {
            reason = std::string("dropped: ") + std::strerror(errno);
            break;
        }
        const bool healthy = codec.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        FramedMessage message;
        while (reason.empty() && codec.next(message)) {
            if (FrameCodec::isCancelNotice(message)) {
                // requests are answered in order, so the abandoned one is already done;
                // its reply is dropped by the client
                continue;
            }
            ++requests;
            const std::string reply = session.handle(message.payload);
            if (!session.lastError().empty()) {
                DictdLog(tag + " request " + message.identifier + " answered 0: " + session.lastError());
            }
            if (!sendAll(c.fd, FrameCodec::encode(message.identifier, reply))) {
                reason = m_stopping ? "closed: service stopping" : "dropped: peer stopped reading";
            }
        }
        if (!healthy && reason.empty()) {
            reason = "dropped: " + codec.error();
        }
    }
    DictdLog(tag + " " + reason + " (" + std::to_string(requests) + " requests, " +
             std::to_string(session.openRecordSets()) + " record sets freed)");
    c.database.close();
    // the descriptor itself is closed by reap() after the join, so its number cannot be
    // reused while another thread may still shut it down
    ::shutdown(c.fd, SHUT_RDWR);
    c.finished = true;
}

} // namespace lindora
