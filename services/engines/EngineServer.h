#pragma once

#include "BaiduService.h"
#include "IflytekService.h"
#include "TencentService.h"
#include "YoudaoService.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace httplib {
class Server;
}

namespace lindora::engines {

struct ServerOptions {
    std::string address = "127.0.0.1";
    int port = 10090;           // HTTP; 0 picks a free port
    int tlsPort = 10091;        // HTTPS, served only with a certificate and key; 0 picks a free port
    std::string tlsCertificate; // PEM files
    std::string tlsKey;
    int threads = 8;
    std::size_t maxBodyBytes = 1024 * 1024;
};

// One program serving the endpoints of all four services on each of its ports
// (their paths do not overlap): GET or POST /api (Youdao open API), POST /trans
// (Youdao web demo), POST /v2/its (iFlytek), POST or GET / (Tencent Cloud), GET
// or POST /api/trans/vip/translate (Baidu). Other paths are 404, a body over the
// limit 413, each with a one-line plain-text reason. Every request is one log
// line: time, client, method, path, status, bytes, time taken and the service's
// outcome (an error code), never request text or credentials.
class EngineServer final {
public:
    using LogSink = std::function<void(std::string_view line)>;

    EngineServer(const StandInCredentials& credentials, const EngineTranslator& translator,
                 ServerOptions options, LogSink log);
    ~EngineServer();
    EngineServer(const EngineServer&) = delete;
    EngineServer& operator=(const EngineServer&) = delete;

    // Binds the listening sockets; false and a reason when it cannot (also when
    // the certificate or key cannot be used).
    bool bind(std::string* error);
    int port() const { return m_port; }
    int tlsPort() const { return m_tlsPort; } // 0 without TLS
    // Serves until stop(); false when serving failed.
    bool run();
    // Safe from any thread.
    void stop();

private:
    void route(httplib::Server& server);

    YoudaoService m_youdao;
    IflytekService m_iflytek;
    TencentService m_tencent;
    BaiduService m_baidu;
    ServerOptions m_options;
    LogSink m_log;
    std::unique_ptr<httplib::Server> m_http;
    std::unique_ptr<httplib::Server> m_https;
    int m_port = 0;
    int m_tlsPort = 0;
    std::atomic<bool> m_finished{false};
};

} // namespace lindora::engines
