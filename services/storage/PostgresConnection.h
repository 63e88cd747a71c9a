#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace lindora::storage {

// When a database that went away is asked again: after a back-off that doubles from
// 100 ms to 5 s while it stays away, and at once once it answered. Shared by the
// connections of one store (a pool of readers), so that while the server is gone a
// request fails at once instead of each connection trying on its own. Thread-safe.
class PostgresBackoff final {
public:
    static constexpr std::chrono::milliseconds kFirst{100};
    static constexpr std::chrono::milliseconds kLast{5000};

    // Whether a connection may be tried now.
    bool due() const;
    void failed();
    // True when the database had been away (the caller logs that it is back).
    bool succeeded();

private:
    mutable std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_next{};
    std::chrono::milliseconds m_delay = kFirst;
    bool m_failing = false;
};

// A statement's text parameters ($1, $2, ...); nothing is NULL.
using PostgresParameters = std::vector<std::optional<std::string>>;

// One libpq connection of a service: connected on first use and again after a loss, no
// sooner than the back-off allows; every statement under the session's statement_timeout
// and a deadline of the service's own (a server that no longer answers at all), so a
// caller never waits long. Used from one thread at a time.
class PostgresConnection final {
public:
    using Log = std::function<void(const std::string& line)>;
    // One row of a result (single-row mode): false stops reading the rows.
    using RowSink = std::function<bool(const pg_result* row)>;

    struct Options {
        std::string applicationName = "lindora";
        // the session's statement_timeout; 0: none
        std::chrono::milliseconds statementTimeout{5000};
        // further statements run after each connect (SET ..., LISTEN ...)
        std::string setup;
    };

    // Beyond the statement limit, how long a statement's answer is waited for.
    static constexpr std::chrono::milliseconds kGrace{1000};

    PostgresConnection(std::string location, Options options, Log log = {},
                       std::shared_ptr<PostgresBackoff> backoff = {});
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // Connected now, or connected anew when the back-off allows; else false at once with
    // "database unreachable".
    bool ready(std::string* error);
    // Connects now, whatever the back-off says.
    bool connect(std::string* error);
    bool connected() const;
    // Closes after a failure; the next try waits for the back-off. Logged once per loss.
    void lose(const std::string& why);
    void close();
    // True once after every successful connect (what a listener missed meanwhile).
    bool takeFreshConnect();

    // Runs one statement to its end, its rows to sink; ended (and false) after the
    // session's statement limit plus kGrace, or limit when given.
    bool run(const std::string& sql, const PostgresParameters& parameters, const RowSink& sink,
             std::string* error, std::chrono::milliseconds limit = std::chrono::milliseconds(0));
    bool run(const std::string& sql, std::string* error) { return run(sql, {}, {}, error); }

    pg_conn* handle() const { return m_conn; }
    const std::string& location() const { return m_location; }

    // The location without its password, for the log: postgresql://user@host:port/dbname.
    static std::string describe(const std::string& location);
    // Whether the location itself holds a password (it then shows in the process list).
    static bool holdsPassword(const std::string& location);

private:
    std::string m_location;
    Options m_options;
    Log m_log;
    std::shared_ptr<PostgresBackoff> m_backoff;
    pg_conn* m_conn = nullptr;
    bool m_wasConnected = false;
    bool m_fresh = false;
};

// A failed statement's fixed text: the server's own message may quote its values.
std::string PostgresFailureText(const pg_result* result);

} // namespace lindora::storage
