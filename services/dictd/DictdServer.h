#pragma once

#include "support/AddressAllowList.h"

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace lindora {

struct DictdServerOptions {
    std::string address = "127.0.0.1";
    int port = 10005; // 0 picks a free port (see DictdServer::port)
    std::string database;
    AddressAllowList allow = AddressAllowList::loopback();
    std::size_t maxConnections = 256;
};

// The dictionary service's TCP side: accepts clients from the allow-list and serves each
// connection on a thread of its own, with its own SQLite connection, frame decoder and
// record sets. A connection whose byte stream breaks the framing is dropped; everything
// else that cannot be done is answered "0"; other connections never notice either.
class DictdServer final {
public:
    explicit DictdServer(DictdServerOptions options);
    ~DictdServer();
    DictdServer(const DictdServer&) = delete;
    DictdServer& operator=(const DictdServer&) = delete;

    // Prepares the database file and starts listening.
    bool start(std::string& error);
    int port() const { return m_port; }

    // Accepts and serves until stop(); then ends every connection and returns.
    void run();

    // Safe from any thread; run() returns soon after.
    void stop();

private:
    struct Connection;
    void serve(Connection& connection);
    void reap(bool all);

    DictdServerOptions m_options;
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex; // guards m_connections
    std::list<std::unique_ptr<Connection>> m_connections;
    unsigned long long m_nextId = 1;
};

} // namespace lindora
