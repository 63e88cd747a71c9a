#pragma once

#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lindora {

// The small request object of the Tencent and Baidu clients: open a URL, send a
// body, read the status and the reply. One object may send several requests in
// turn (the Tencent retries). Server certificates are verified like every
// other exchange of the program; a failed exchange leaves status 0 and an empty
// reply. A stop requested on the token aborts the exchange in flight.
class EngineHttpExchange final {
public:
    static constexpr const char* kUserAgent = "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
    // Seconds each phase of an exchange may take, and the whole exchange.
    static constexpr int kTimeoutSeconds = 30;
    static constexpr int kDeadlineSeconds = 60;

    explicit EngineHttpExchange(std::stop_token stop = {}) : m_stop(std::move(stop)) {}

    // Starts a request; a URL without "http://" or "https://" gets "http://".
    // Headers set for an earlier request are forgotten.
    void open(std::string method, std::string url);
    void setRequestHeader(std::string name, std::string value);
    // Sends the body (UTF-8) with the default headers that were not set:
    // User-Agent, "Accept-Language: zh-cn" and, for POST, the form content type.
    void send(std::string_view body);

    int status() const { return m_status; }
    // The reply body as text (see ReplyText).
    std::string responseText() const;

private:
    std::stop_token m_stop;
    std::string m_method;
    std::string m_url;
    std::vector<std::pair<std::string, std::string>> m_headers;
    int m_status = 0;
    std::string m_body;
};

// A reply body as text: up to its first zero byte, with bytes that are not UTF-8
// read as U+FFFD.
std::string ReplyText(std::string_view body);

} // namespace lindora
