/*
 * An in-process HTTP server on a free loopback port that stands in for the translation upstream
 * and answers a POST to any path. Each request is counted on arrival, held for the configured
 * delay, then has its path, body and Content-Type recorded under the mutex. It is answered with
 * the set status and either the canned reply or, once translateWith is given, a JSON object built
 * from the request's q member. The constructor returns only after the listening thread runs, and
 * the destructor stops and joins it; the accessors return copies of the records, so tests can read
 * them while requests still arrive.
 */
#pragma once

#include "UpstreamTranslator.h"
#include "support/JsonDocument.h"

#include <atomic>
#include <functional>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lindora::test {

// A LibreTranslate-compatible server for the upstream backend: it records every
// request body and answers with whatever the test set.
class FakeLibreTranslate final {
public:
    FakeLibreTranslate()
    {
        m_server.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            // Counted before the delay and outside the lock, so waitForArrival sees a request that
            // is still being held.
            ++m_arrived;
            // The sleep is outside the lock, so several delayed requests wait side by side and the
            // accessors are not blocked meanwhile.
            std::this_thread::sleep_for(m_delay.load());
            std::lock_guard lock(m_mutex);
            m_paths.push_back(request.path);
            m_bodies.push_back(request.body);
            m_contentTypes.push_back(request.get_header_value("Content-Type"));
            response.status = m_status;
            if (m_translate) {
                // A body without a q member hands an empty text to the translate function.
                const auto q = lindora::translated::UpstreamTranslator::stringMember(request.body, "q");
                response.set_content("{\"translatedText\":" + lindora::JsonQuote(m_translate(q.value_or(""))) + "}",
                                     "application/json");
                return;
            }
            response.set_content(m_reply, "application/json");
        });
        // Port 0 on loopback lets the OS pick a free port; this call returns the port it chose,
        // which url() then uses.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() is lost on a server that is not running yet
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~FakeLibreTranslate()
    {
        m_server.stop();
        m_thread.join();
    }

    // Atomic, so the delay can be changed while requests are being served; it applies from the
    // next request on.
    void delayAnswers(std::chrono::milliseconds delay) { m_delay = delay; }
    // Waits until a request has reached the handler (before its delay).
    bool waitForArrival(std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Polls every 5 ms and returns true as soon as one request has arrived, false once the
        // limit passes without any.
        while (m_arrived == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return m_arrived > 0;
    }
    // Answers each text with what translate makes of it (status 200).
    void translateWith(std::function<std::string(const std::string& text)> translate)
    {
        std::lock_guard lock(m_mutex);
        m_translate = std::move(translate);
    }
    // Bodies are recorded only after the delay, so a request still sleeping counts for
    // waitForArrival but not here yet.
    std::size_t requestCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_bodies.size();
    }
    void answer(int status, std::string reply)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_reply = std::move(reply);
    }
    std::string url(const std::string& prefix = "") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + prefix;
    }
    std::vector<std::string> bodies() const
    {
        std::lock_guard lock(m_mutex);
        return m_bodies;
    }
    std::vector<std::string> paths() const
    {
        std::lock_guard lock(m_mutex);
        return m_paths;
    }
    std::vector<std::string> contentTypes() const
    {
        std::lock_guard lock(m_mutex);
        return m_contentTypes;
    }

private:
    // Read without the mutex in the handler, hence atomic like m_arrived.
    std::atomic<std::chrono::milliseconds> m_delay{std::chrono::milliseconds(0)};
    std::atomic<int> m_arrived{0};
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    // Mutable so the const accessors can lock it.
    mutable std::mutex m_mutex;
    int m_status = 200;
    // Served with m_status until answer() replaces it or translateWith takes over.
    std::string m_reply = R"({"translatedText":"\u4f60\u597d\uff0c\u4e16\u754c"})";
    std::vector<std::string> m_paths;
    std::vector<std::string> m_bodies;
    std::vector<std::string> m_contentTypes;
    std::function<std::string(const std::string&)> m_translate;
};

} // namespace lindora::test
