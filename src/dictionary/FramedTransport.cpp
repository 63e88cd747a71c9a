#include "dictionary/FramedTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace lindora {

namespace {

using namespace std::chrono_literals;

int pollMs(std::chrono::steady_clock::duration remaining)
{
    // Round up so a wait never ends a hair before its deadline and spins.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    if (ms <= 0) {
        return 0;
    }
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

// The first IPv4 address of a host name (blocks for as long as the lookup takes).
bool lookUpIpv4(const std::string& host, in_addr& out)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// One name lookup, shared with the thread that makes it; doneFd (an eventfd) is
// signalled when the outcome is in.
struct Lookup {
    std::mutex mutex;
    bool ok = false; // guarded by mutex
    in_addr found{}; // guarded by mutex
    int doneFd = -1;

    ~Lookup()
    {
        if (doneFd >= 0) {
            ::close(doneFd);
        }
    }
};

// address: dotted IPv4, else a host name. A lookup cannot be interrupted, so it
// runs on a thread of its own that is left to end by itself when the wait ends
// first: a name server that does not answer holds the connect no longer than the
// time-out, and a signal on wakeFd (when not -1) for which abandoned() holds ends
// the wait at once.
template <typename Abandoned>
bool resolveIpv4(const std::string& address, int port, sockaddr_in& out, std::chrono::milliseconds timeout,
                 int wakeFd, Abandoned abandoned)
{
    std::memset(&out, 0, sizeof out);
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1) {
        return true;
    }
    if (address.empty()) {
        return false;
    }
    auto lookup = std::make_shared<Lookup>();
    lookup->doneFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (lookup->doneFd < 0) {
        return lookUpIpv4(address, out.sin_addr);
    }
    try {
        std::thread([lookup, address] {
            in_addr found{};
            const bool ok = lookUpIpv4(address, found);
            std::lock_guard lock(lookup->mutex);
            lookup->ok = ok;
            lookup->found = found;
            ::eventfd_write(lookup->doneFd, 1);
        }).detach();
    } catch (const std::system_error&) {
        return lookUpIpv4(address, out.sin_addr);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pollfd p[2] = {{lookup->doneFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(p, wakeFd >= 0 ? 2 : 1, pollMs(deadline - std::chrono::steady_clock::now()));
        if (ready > 0 && (p[0].revents & POLLIN) != 0) {
            std::lock_guard lock(lookup->mutex);
            out.sin_addr = lookup->found;
            return lookup->ok;
        }
        if (ready > 0 && (p[1].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            ::eventfd_read(wakeFd, &ignored);
            if (abandoned()) {
                return false;
            }
            continue;
        }
        if (ready == 0 || (ready < 0 && errno != EINTR)) {
            return false;
        }
    }
}

// A non-blocking socket connected within the time-out, or -1. A signal on wakeFd
// (when not -1) makes it ask abandoned() whether to give up at once.
template <typename Abandoned>
int connectWithin(const sockaddr_in& target, std::chrono::milliseconds timeout, int wakeFd,
                  Abandoned abandoned)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const int ready =
                ::poll(p, wakeFd >= 0 ? 2 : 1, pollMs(deadline - std::chrono::steady_clock::now()));
            if (ready > 0 && (p[1].revents & POLLIN) != 0) {
                eventfd_t ignored = 0;
                ::eventfd_read(wakeFd, &ignored);
                if (abandoned()) {
                    ::close(fd);
                    return -1;
                }
            }
            if (ready > 0 && p[0].revents != 0) {
                break;
            }
            if (ready == 0 || (ready < 0 && errno != EINTR)) {
                ::close(fd);
                return -1;
            }
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            ::close(fd);
            return -1;
        }
    }
    // Requests are small and answered at once; don't let Nagle hold them back.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

FramedTransport::FramedTransport() : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

FramedTransport::~FramedTransport()
{
    Close();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

void FramedTransport::setConnectTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    m_connectTimeout = timeout < 0ms ? 0ms : timeout;
}

bool FramedTransport::IsConnected() const
{
    std::lock_guard lock(m_queueMutex);
    return m_open;
}

bool FramedTransport::Connect(const std::string& address, int port)
{
    // A Close from now on ends this attempt (see Close).
    const unsigned closes = m_closeRequests.load();
    std::lock_guard lifecycle(m_lifecycleMutex);
    if (IsConnected()) {
        return false;
    }
    // A connection that broke on its own is cleaned up here, so reconnecting needs
    // no explicit Close.
    shutDownLocked();
    if (port < 0 || port > 65535) {
        return false;
    }
    const auto abandoned = [this, closes] { return m_closeRequests.load() != closes; };
    sockaddr_in target{};
    if (!resolveIpv4(address, port, target, m_connectTimeout, m_wakeFd, abandoned)) {
        return false;
    }
    const int fd = connectWithin(target, m_connectTimeout, m_wakeFd, abandoned);
    if (fd < 0) {
        return false;
    }
    {
        std::lock_guard request(m_requestMutex);
        m_fd = fd;
    }
    {
        std::lock_guard lock(m_queueMutex);
        m_open = true;
        m_received.clear();
        m_waitingIdentifier.clear();
        m_arrivingIdentifier.clear();
    }
    m_receiver = std::thread(&FramedTransport::receiveLoop, this, fd);
    return true;
}

void FramedTransport::Close()
{
    // A Connect in progress holds the lifecycle lock until its connect time-out:
    // tell it to give up first, so a close never waits for an unreachable service.
    m_closeRequests.fetch_add(1);
    if (m_wakeFd >= 0) {
        ::eventfd_write(m_wakeFd, 1);
    }
    std::lock_guard lifecycle(m_lifecycleMutex);
    shutDownLocked();
}

void FramedTransport::shutDownLocked()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_open = false;
        m_received.clear();
    }
    // Wakes a waiting requester; the shutdown also ends a send that waits for room
    // and the receiving thread's read.
    m_queueChanged.notify_all();
    if (m_fd >= 0) {
        ::shutdown(m_fd, SHUT_RDWR);
    }
    if (m_receiver.joinable()) {
        m_receiver.join();
    }
    // Only now, with no requester inside an exchange, may the descriptor go: a
    // number closed too early could be reused by another socket of the process.
    std::lock_guard request(m_requestMutex);
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    std::lock_guard lock(m_queueMutex);
    m_received.clear();
    m_arrivingIdentifier.clear();
}

void FramedTransport::markBroken(int fd)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_open = false;
    }
    m_queueChanged.notify_all();
    ::shutdown(fd, SHUT_RDWR);
}

void FramedTransport::receiveLoop(int fd)
{
    FrameCodec codec;
    std::string buffer(kReadSize, '\0');
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            continue;
        }
        if (n <= 0) {
            break; // end of stream or socket error
        }
        const bool accepted = codec.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        {
            std::lock_guard lock(m_queueMutex);
            FramedMessage message;
            while (codec.next(message)) {
                // Only the reply someone waits for is kept: a late reply to an
                // abandoned request (or any stray message) is dropped here, so the
                // queue never grows while nobody waits.
                if (!m_waitingIdentifier.empty() && message.identifier == m_waitingIdentifier) {
                    m_received.push_back(std::move(message));
                }
            }
            m_arrivingIdentifier.assign(codec.joiningIdentifier());
            m_arrivingSince = Clock::now();
        }
        m_queueChanged.notify_all();
        if (!accepted) {
            break; // the stream cannot be resynchronised: drop the connection
        }
    }
    markBroken(fd);
}

int FramedTransport::sendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout,
                             std::size_t& sent)
{
    auto deadline = Clock::now() + timeout;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            deadline = Clock::now() + timeout;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero()) {
            return 0;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, pollMs(remaining)) < 0 && errno != EINTR) {
            return -1;
        }
    }
    return 1;
}

void FramedTransport::sendCancelNotice(int fd, const std::string& identifier)
{
    const std::string notice = FrameCodec::encodeCancelNotice(identifier);
    std::size_t sent = 0;
    for (int attempt = 0; attempt < 10 && sent < notice.size(); ++attempt) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 100) <= 0 || (p.revents & POLLOUT) == 0) {
            continue;
        }
        const ssize_t n = ::send(fd, notice.data() + sent, notice.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
    }
    if (sent > 0 && sent < notice.size()) {
        markBroken(fd); // half a notice leaves the stream out of step
    }
}

int FramedTransport::Request(std::string_view request, std::string& reply, int timeoutMs)
{
    if (request.empty() || timeoutMs < 0) {
        return -1;
    }
    std::lock_guard exchange(m_requestMutex);
    if (m_fd < 0 || !IsConnected()) {
        return -1;
    }
    // The service refuses bodies over its frame limit by dropping the connection;
    // such a request is not sent at all.
    if (FrameCodec::bodySize(request.size()) > FrameCodec::kDefaultMaxBodySize) {
        return -1;
    }
    if (++m_counter > 9999) {
        m_counter = 10;
    }
    const std::string identifier = FrameCodec::identifierFromCounter(m_counter);
    const std::string frames = FrameCodec::encode(identifier, request);
    {
        std::lock_guard lock(m_queueMutex);
        m_received.clear();
        m_waitingIdentifier = identifier;
    }
    const std::chrono::milliseconds timeout(timeoutMs);
    std::size_t sent = 0;
    const int sendResult = sendAll(m_fd, frames, timeout, sent);
    if (sendResult != 1) {
        {
            std::lock_guard lock(m_queueMutex);
            m_waitingIdentifier.clear();
        }
        if (sent > 0) {
            markBroken(m_fd); // part of a message went out: the stream is out of step
        }
        return sendResult;
    }

    auto deadline = Clock::now() + timeout;
    std::unique_lock lock(m_queueMutex);
    for (;;) {
        if (!m_received.empty()) {
            reply = std::move(m_received.front().payload);
            m_received.clear();
            m_waitingIdentifier.clear();
            return 1;
        }
        if (!m_open) {
            m_waitingIdentifier.clear();
            return -1;
        }
        // A long reply still coming in chunk by chunk restarts the wait.
        if (m_arrivingIdentifier == identifier && m_arrivingSince + timeout > deadline) {
            deadline = m_arrivingSince + timeout;
        }
        if (Clock::now() >= deadline) {
            break;
        }
        m_queueChanged.wait_until(lock, deadline);
    }
    m_waitingIdentifier.clear();
    lock.unlock();
    sendCancelNotice(m_fd, identifier);
    return 0;
}

} // namespace lindora
