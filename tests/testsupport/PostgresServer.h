#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lindora::test {

// A PostgreSQL server of Debian's packages for one test program: a cluster made by
// initdb in a temporary folder, listening on 127.0.0.1 and a free port (no other
// address, no socket elsewhere), stopped and removed by the destructor. As root (CI
// and this machine) the server runs as the unprivileged user "postgres" (else
// "nobody"), since initdb refuses root. Local connections are trusted.
class PostgresServer final {
public:
    // Why no server can be made here (PostgreSQL 15 is not installed), or empty.
    static std::string unavailableReason();

    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool running() const { return m_running; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }

    // Stops the server (fast shutdown: connections are cut) and starts it again on the
    // same port and data.
    bool stop();
    bool start();

    // Runs statements as the cluster's superuser; false with the reason.
    bool exec(const std::string& sql, const std::string& database = "postgres", std::string* error = nullptr);

    // A new database with data/postgresql-schema.sql, and the login role "lindora_svc" in
    // lindora_terms_writer and lindora_memory_writer (the rows only); the URI the services connect with as
    // that role.
    std::string createDictionary(const std::string& name);
    std::string adminUri(const std::string& database) const;

    std::string log() const;

private:
    int run(const std::vector<std::string>& args);

    std::filesystem::path m_dir;
    std::string m_bin;
    std::string m_user; // who runs the server when this process is root
    int m_port = 0;
    bool m_running = false;
    std::string m_error;
};

} // namespace lindora::test
