/*
 * Provides the server side of a loopback TCP connection that a test drives one step at a time. The
 * constructor only binds and listens. accept takes one connection at a time, and the receive calls
 * wait through waitReadable with an absolute deadline. m_eof records that the client ended the
 * stream or that recv failed, and later reads then return at once. The close, reset and
 * stop-listening calls can be made in any order and repeated, and the destructor runs them too.
 */
#include "testsupport/RawTcpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lindora::test {

namespace {

// The remaining time is worked out again on each round, so a poll cut short by a signal does not
// extend the deadline. Once the deadline has passed, poll gets 0 and does one check without
// waiting. Returns false on time-out or on any error other than EINTR.
bool waitReadable(int fd, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

} // namespace

RawTcpPeer::RawTcpPeer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0) {
        throw std::runtime_error("RawTcpPeer: socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listener);
        throw std::runtime_error("RawTcpPeer: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
}

RawTcpPeer::~RawTcpPeer()
{
    closeConnection();
    stopListening();
}

bool RawTcpPeer::accept(Ms timeout)
{
    if (m_listener < 0 || !waitReadable(m_listener, std::chrono::steady_clock::now() + timeout)) {
        return false;
    }
    // The old connection is closed only after a new one is accepted, so a timed-out accept keeps
    // the current connection.
    const int conn = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) {
        return false;
    }
    closeConnection();
    m_conn = conn;
    m_eof = false;
    return true;
}

std::string RawTcpPeer::receiveSome(Ms timeout)
{
    if (m_conn < 0 || m_eof || !waitReadable(m_conn, std::chrono::steady_clock::now() + timeout)) {
        return {};
    }
    std::string buffer(64 * 1024, '\0');
    const ssize_t n = ::recv(m_conn, buffer.data(), buffer.size(), 0);
    // A recv error is treated like an orderly end of stream: both set m_eof.
    if (n <= 0) {
        m_eof = true;
        return {};
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::string RawTcpPeer::receiveExactly(std::size_t n, Ms timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string out;
    while (out.size() < n && m_conn >= 0 && !m_eof) {
        if (!waitReadable(m_conn, deadline)) {
            break;
        }
        // Each recv asks for no more than is still missing, so bytes beyond n stay in the socket.
        // For example, with n = 10 and 4 bytes already read, the next recv asks for 6.
        std::string buffer(n - out.size(), '\0');
        const ssize_t got = ::recv(m_conn, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            m_eof = true;
            break;
        }
        out.append(buffer, 0, static_cast<std::size_t>(got));
    }
    return out;
}

bool RawTcpPeer::waitForClientClose(Ms timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_eof && m_conn >= 0) {
        const auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        // Data that arrives is read and dropped just to reach the end of the stream. Each
        // receiveSome waits only for the time left.
        receiveSome(left);
    }
    return m_eof;
}

bool RawTcpPeer::send(std::string_view bytes)
{
    // With no connection, a non-empty input gives false. An empty input gives true.
    while (!bytes.empty() && m_conn >= 0) {
        const ssize_t n = ::send(m_conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes written is counted as a failure, so the loop cannot spin forever.
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return bytes.empty();
}

void RawTcpPeer::closeConnection()
{
    if (m_conn >= 0) {
        ::close(m_conn);
        m_conn = -1;
    }
}

void RawTcpPeer::resetConnection()
{
    if (m_conn >= 0) {
        // A linger time of 0 makes close() send a reset instead of a normal close, discarding any
        // unsent data.
        linger hard{1, 0};
        ::setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        closeConnection();
    }
}

void RawTcpPeer::stopListening()
{
    // m_listener is set to -1 so the destructor's second call does nothing and later accept calls
    // return false.
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

} // namespace lindora::test
