/*
 * Serves HTTP on loopback from one thread. serve polls the listener and hands each accepted
 * connection to handle, which reads until the headers plus Content-Length bytes have arrived.
 * handle then stores the raw bytes under m_mutex and sends the fixed reply. The destructor sets
 * m_stopping, which both loops check at least every kPollMs, and joins the thread.
 */
#include "testsupport/RawHttpRecorder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace lindora::test {

namespace {

// This is the longest either loop waits before it checks m_stopping again, and so roughly bounds
// how long the destructor can take.
constexpr int kPollMs = 50;
// A client that never finishes its request is given up on after five seconds, so one stuck
// connection cannot block the server forever.
constexpr auto kClientLimit = std::chrono::seconds(5);

// Content-Length of the header block (any case), 0 when absent or malformed.
std::size_t contentLength(std::string_view head)
{
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    std::size_t value = 0;
    for (std::size_t i = at + 17; i < lower.size() && lower[i] != '\r'; ++i) {
        if (std::isdigit(static_cast<unsigned char>(lower[i])))
            value = value * 10 + static_cast<std::size_t>(lower[i] - '0');
    }
    return value;
}

} // namespace

RawHttpRecorder::RawHttpRecorder(std::string reply) : m_reply(std::move(reply))
{
    if (m_reply.empty())
        m_reply =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    // The port is 0 here, so the kernel picks a free one; getsockname then reads which one it
    // chose.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("RawHttpRecorder: no socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_listener);
        throw std::runtime_error("RawHttpRecorder: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(addr.sin_port);
    // The thread is started last, after m_port and the listener are ready, because serve uses the
    // listener at once.
    m_thread = std::thread([this] { serve(); });
}

RawHttpRecorder::~RawHttpRecorder()
{
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
}

std::string RawHttpRecorder::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<std::string> RawHttpRecorder::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<std::string> RawHttpRecorder::headerLines(std::string_view request)
{
    std::vector<std::string> lines;
    // Without a blank line, `end` is npos and the whole request is treated as the header block.
    const auto end = request.find("\r\n\r\n");
    std::string_view head = request.substr(0, end);
    // Lines start after each CRLF, so the request line is skipped. The last header runs to the end
    // of `head`.
    auto at = head.find("\r\n");
    while (at != std::string_view::npos) {
        const auto next = head.find("\r\n", at + 2);
        lines.emplace_back(
            head.substr(at + 2, next == std::string_view::npos ? std::string_view::npos : next - at - 2));
        at = next;
    }
    return lines;
}

std::string RawHttpRecorder::requestLine(std::string_view request)
{
    return std::string(request.substr(0, request.find("\r\n")));
}

void RawHttpRecorder::serve()
{
    while (!m_stopping) {
        pollfd pfd{m_listener, POLLIN, 0};
        if (::poll(&pfd, 1, kPollMs) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        handle(client);
        ::close(client);
    }
}

void RawHttpRecorder::handle(int client)
{
    const auto deadline = std::chrono::steady_clock::now() + kClientLimit;
    std::string data;
    std::size_t wanted = std::string::npos;
    char buffer[4096];
    while (!m_stopping && std::chrono::steady_clock::now() < deadline) {
        if (wanted == std::string::npos) {
            const auto end = data.find("\r\n\r\n");
            if (end != std::string::npos)
                wanted = end + 4 + contentLength(std::string_view(data).substr(0, end + 2));
        }
        if (wanted != std::string::npos && data.size() >= wanted)
            break;
        pollfd pfd{client, POLLIN, 0};
        if (::poll(&pfd, 1, kPollMs) <= 0)
            continue;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        // Zero from recv means the client closed its side; a negative value is an error. Both end
        // the read with whatever bytes have arrived.
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    // A connection that sent nothing is neither recorded nor answered.
    if (data.empty())
        return;
    {
        // The request is recorded before the reply is sent, so a client that has read the reply
        // will find its request in requests().
        std::lock_guard lock(m_mutex);
        m_requests.push_back(data);
    }
    std::string_view rest = m_reply;
    while (!rest.empty()) {
        // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE in the test
        // process.
        const ssize_t n = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::shutdown(client, SHUT_WR);
}

} // namespace lindora::test
