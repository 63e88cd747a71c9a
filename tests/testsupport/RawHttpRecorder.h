#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lindora::test {

// A bare TCP server on 127.0.0.1 and a free port that keeps the exact bytes of
// each HTTP request (request line, header lines in their order, body by
// Content-Length) and answers every one with the same raw reply, then closes the
// connection. For tests that must see the bytes on the wire, which an HTTP
// library's parsed view hides. Serves one connection at a time on its own
// thread; stops in the destructor.
class RawHttpRecorder final {
public:
    // The reply is sent as given; by default "HTTP/1.1 200 OK" with body "ok".
    explicit RawHttpRecorder(std::string reply = {});
    ~RawHttpRecorder();
    RawHttpRecorder(const RawHttpRecorder&) = delete;
    RawHttpRecorder& operator=(const RawHttpRecorder&) = delete;

    int port() const { return m_port; }
    std::string url(std::string_view path = "/") const;

    // The raw bytes of every request received so far.
    std::vector<std::string> requests() const;

    // The header lines of a raw request (between the request line and the blank
    // line), in order, without their line ends.
    static std::vector<std::string> headerLines(std::string_view request);
    static std::string requestLine(std::string_view request);

private:
    void serve();
    void handle(int client);

    std::string m_reply;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

} // namespace lindora::test
