#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace lindora::test {

// One request as the server received it.
struct RecordedRequest {
    std::string method;
    // The request target as sent, not decoded, without its query (absolute for
    // a request sent to a proxy).
    std::string path;
    std::string query; // the text after "?", empty when none
    // Every header line in the server's order (names as sent; the parser sorts
    // them by name, so the order of arrival is lost: see RawHttpRecorder).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The first value of the named header (any case), empty when absent.
    std::string header(std::string_view name) const;
    std::size_t headerCount(std::string_view name) const;
};

// A cpp-httplib server on 127.0.0.1 and a free port, on its own thread, that
// records every request and answers through per-path handlers. It starts in the
// constructor and stops in the destructor; requests still held by delayed()
// handlers are released first.
//
//     RecordingHttpServer server;
//     server.on("/langtext", [](const httplib::Request&, httplib::Response& res) {
//         res.set_content("ok", "text/plain");
//     });
//     ... HttpRequest({.url = server.url("/langtext"), ...});
//     EXPECT_EQ(server.requests().at(0).body, "...");
class RecordingHttpServer final {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    RecordingHttpServer();
    ~RecordingHttpServer();
    RecordingHttpServer(const RecordingHttpServer&) = delete;
    RecordingHttpServer& operator=(const RecordingHttpServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by path.
    std::string url(std::string_view path = "/") const;

    // The handler for an exact path as sent (query excluded), any method. It sees
    // the request with its whole body; a form body is not parsed into params.
    void on(const std::string& path, Handler handler);
    // The handler for every other path; the initial one answers 200 "ok".
    void setDefault(Handler handler);

    // A handler that holds the reply for `delay` (or until the server stops),
    // then runs `then` (default: 200 "late"). For time-out and stop tests.
    Handler delayed(std::chrono::milliseconds delay, Handler then = {});

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    // Waits until at least `count` requests have arrived; false after `limit`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<RecordedRequest> m_requests;
    std::map<std::string, Handler> m_handlers;
    Handler m_default;
};

} // namespace lindora::test
