#pragma once

#include "DictdDatabase.h"
#include "DictdMemoryBudget.h"
#include "DictdRefusalLog.h"
#include "support/AddressAllowList.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace lindora {

struct DictdServerOptions {
    std::string address = "127.0.0.1";
    int port = 10005; // 0 picks a free port (see DictdServer::port)
    // A SQLite file, or a PostgreSQL database as a libpq URI (postgresql://...).
    std::string database;
    // PostgreSQL: a SQLite file whose 词汇表 fills the database's table while that is empty.
    std::string seed;
    AddressAllowList allow = AddressAllowList::loopback();
    std::size_t maxConnections = 256;
    std::size_t maxConnectionsPerClient = 32;
    // Twice the dictionary page's keep-alive period (240000 ms): a page that is still
    // there has sent something by then.
    std::chrono::milliseconds idleTimeout{480000};
    // A message, once its first byte has come, must be whole within this time, and a reply
    // must be taken by the client within it (a peer that sends or reads a byte now and
    // then never reaches the idle time).
    std::chrono::milliseconds messageTimeout{30000};
    DictdLimits limits;
    // The process's memory for its clients: SQLite's heap gets a hard limit of a quarter
    // of it, the service's own budget (record sets, read replies, messages being
    // received) the rest, of which one client address holds at most a quarter
    // (DictdMemoryBudget).
    std::size_t memoryLimitBytes = 1024u * 1024u * 1024u;
};

// The dictionary service's TCP side: accepts clients from the allow-list (at most
// maxConnectionsPerClient from one address) and serves each connection on a thread of
// its own, with its own SQLite connection, frame decoder and record sets. A connection
// whose byte stream breaks the framing, that stays silent past the idle time, or whose
// message (or the taking of its reply) does not finish within the message time, is
// closed; everything else that cannot be done is answered "0", a request the address's
// memory share has no room for included; other connections never notice either. A
// statement ends when its client disconnects or sends the cancel notice for it.
class DictdServer final {
public:
    explicit DictdServer(DictdServerOptions options);
    ~DictdServer();
    DictdServer(const DictdServer&) = delete;
    DictdServer& operator=(const DictdServer&) = delete;

    // Prepares the database file, sets the heap limit and starts listening.
    bool start(std::string& error);
    int port() const { return m_port; }

    // Accepts and serves until stop(); then ends every connection and returns.
    void run();

    // Safe from any thread; run() returns soon after.
    void stop();

    // SQLite's hard heap limit for a memory limit; the service's budget is the rest.
    static std::size_t sqliteHeapLimit(std::size_t memoryLimitBytes) { return memoryLimitBytes / 4; }

private:
    struct Connection;
    void accept();
    void serve(Connection& connection);
    void reap(bool all);
    void refuse(int fd, const std::string& address, std::string_view reason);
    bool startPostgres(std::string& error);
    std::unique_ptr<DictionaryStore> makeStore(unsigned long long id);
    bool openStore(DictionaryStore& store, std::string& error);

    DictdServerOptions m_options;
    DictdMemoryBudget m_budget;
    DictdRefusalLog m_refusals; // the accepting thread's
    int m_listenFd = -1;
    int m_wakeFds[2] = {-1, -1};
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex; // guards m_connections
    std::list<std::unique_ptr<Connection>> m_connections;
    unsigned long long m_nextId = 1;
    bool m_postgres = false;
    // PostgreSQL: the clients' tables as CREATE TABLE statements for the access rules' shadow
    std::string m_shadowSchema;
};

} // namespace lindora
