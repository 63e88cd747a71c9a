#pragma once

#include "DictionaryStore.h"
#include "PostgresConnection.h"
#include "PostgresDialect.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct pg_conn;

namespace lindora {

// One client connection's statements on a PostgreSQL database, through libpq.
//
// Every statement first passes the access rules on a SQLite shadow of the tables
// (StatementCheck), so a refusal is answered before anything reaches the server, then
// goes through PostgresDialect. The database role should be limited to the rows of the
// tables too (data/postgresql-schema.sql). Each statement runs under the session's
// statement_timeout (the service's statement limit); a client that goes away or cancels
// ends it through a cancel request.
//
// A lost connection is opened again at the next statement, no sooner than a back-off
// that doubles from 100 ms to 5 s (storage::PostgresConnection); until then every
// statement fails at once with "database unreachable", so the client gets "0" quickly
// and the service carries on.
class PostgresDictionaryStore final : public DictionaryStore {
public:
    using Log = std::function<void(const std::string&)>;

    PostgresDictionaryStore(std::string location, DictdLimits limits, std::unique_ptr<StatementCheck> check,
                            Log log = {});
    ~PostgresDictionaryStore() override;
    PostgresDictionaryStore(const PostgresDictionaryStore&) = delete;
    PostgresDictionaryStore& operator=(const PostgresDictionaryStore&) = delete;

    // Opens the connection now (else at the first statement).
    bool connect(std::string& error);

    void setStopCheck(std::function<bool()> check) override { m_stopCheck = std::move(check); }
    bool execute(std::string_view statement, std::string_view parameter, std::string& error) override;
    bool executeBatch(const std::vector<std::string>& statements, std::string& error) override;
    bool query(std::string_view statement, DictdAllowance& allowance, int& columns,
               std::vector<std::string>& cells, std::string& error) override;
    Ended lastEnded() const override { return m_ended; }
    void interrupt() override { m_interrupted = true; }
    void close() override;

    // Runs a statement of the service's own (no access rules, no rows); for start-up.
    bool runOwn(const PostgresStatement& statement, std::string& error);
    // The first column of the first row of a statement of the service's own.
    bool valueOf(const std::string& sql, std::string& value, std::string& error);

    // Copies the rows of 词汇表 from a SQLite file, 编号 included, in one transaction.
    bool copyFrom(const std::string& sqliteFile, std::size_t& copied, std::string& error);

    // The location without its password, for the log.
    static std::string describe(const std::string& location)
    {
        return storage::PostgresConnection::describe(location);
    }

private:
    struct Rows;
    bool ready(std::string& error);
    bool run(const PostgresStatement& statement, Rows* rows, std::string& error);
    bool prepare(std::string_view statement, bool readOnly, PostgresStatement& out, std::string& error);
    bool keepGoing();

    DictdLimits m_limits;
    std::unique_ptr<StatementCheck> m_check;
    Log m_log;
    std::function<bool()> m_stopCheck;
    storage::PostgresConnection m_connection;
    std::chrono::steady_clock::time_point m_deadline{};
    Ended m_ended = Ended::No;
    std::atomic<bool> m_interrupted{false};
};

} // namespace lindora
