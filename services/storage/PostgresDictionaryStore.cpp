/*
 * Runs one dictd client's statements on PostgreSQL over a single storage::PostgresConnection.
 * execute, executeBatch and query each reset m_ended, set m_deadline to the statement limit, pass
 * every statement through prepare (StatementCheck first, then PostgresDialect::translate), make
 * sure the connection is ready, and hand the result to run. run sends the statement with libpq,
 * reads the answer in single-row mode while polling the socket, charges each kept row against the
 * caller's DictdAllowance, and cancels it on an interrupt, a stop check or a passed deadline.
 * runOwn, valueOf and copyFrom skip the access rules for the service's own statements and use
 * longer deadlines.
 */
#include "PostgresDictionaryStore.h"

#include "support/Text.h"

#include <algorithm>
#include <cstring>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <poll.h>
#include <thread>

namespace lindora {

namespace {

using Clock = std::chrono::steady_clock;

// How long each poll waits for the socket before keepGoing is asked again.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// The server ends a statement at statement_timeout; the service stops waiting for it
// this much later (a server that no longer answers at all).
constexpr auto kGrace = std::chrono::milliseconds(1000);

} // namespace

// Cells are stored row by row and column by column, so 2 rows of 3 columns give 6 cells; columns
// holds the width of the last row read.
struct PostgresDictionaryStore::Rows {
    DictdAllowance* allowance = nullptr; // nullptr: rows are stepped over
    int columns = 0;
    std::vector<std::string> cells;
    bool overBudget = false;
};

// idle_in_transaction_session_timeout is twice the statement limit's count but at least 10000,
// which PostgreSQL reads as milliseconds: a count of 3000 gives 10000, and 8000 gives 16000.
PostgresDictionaryStore::PostgresDictionaryStore(std::string location, DictdLimits limits,
                                                 std::unique_ptr<StatementCheck> check, Log log)
    : m_limits(std::move(limits)), m_check(std::move(check)), m_log(std::move(log)),
      m_connection(std::move(location),
                   {"lindora-dictd", m_limits.statementTimeout,
                    // a client that went away mid-batch must not hold row locks for long
                    "SET idle_in_transaction_session_timeout = " +
                        std::to_string(std::max<long long>(m_limits.statementTimeout.count() * 2, 10000))},
                   m_log)
{}

PostgresDictionaryStore::~PostgresDictionaryStore()
{
    close();
}

void PostgresDictionaryStore::close()
{
    m_connection.close();
}

bool PostgresDictionaryStore::connect(std::string& error)
{
    // literals end where SQLite's reading (the access rules') ends them: the connection
    // sets standard_conforming_strings
    return m_connection.connect(&error);
}

bool PostgresDictionaryStore::ready(std::string& error)
{
    return m_connection.ready(&error);
}

// The checks run in a fixed order: an interrupt, then the stop check, then the deadline plus
// kGrace. The first one that holds records why in m_ended. The grace gives the server's own
// statement_timeout the chance to end the statement first.
bool PostgresDictionaryStore::keepGoing()
{
    if (m_interrupted) {
        m_ended = Ended::Stopped;
        return false;
    }
    if (m_stopCheck && m_stopCheck()) {
        m_ended = Ended::Stopped;
        return false;
    }
    if (Clock::now() >= m_deadline + kGrace) {
        m_ended = Ended::TimeLimit;
        return false;
    }
    return true;
}

bool PostgresDictionaryStore::run(const PostgresStatement& statement, Rows* rows, std::string& error)
{
    PGconn* const conn = m_connection.handle();
    std::vector<const char*> values;
    // The pointers stay valid while statement lives. Every parameter is sent as text with no types
    // given, so the server infers them.
    for (const auto& p : statement.parameters) {
        values.push_back(p.c_str());
    }
    if (!PQsendQueryParams(conn, statement.sql.c_str(), static_cast<int>(values.size()), nullptr,
                           values.data(), nullptr, nullptr, 0)) {
        m_connection.lose("send failed");
        error = "database connection lost";
        return false;
    }
    // rows one at a time, so each is counted before the next arrives
    PQsetSingleRowMode(conn);
    // cancelled: a cancel request has already been sent once. ok: becomes false at the first
    // failure, while later results are still read to the end.
    bool cancelled = false;
    bool ok = true;
    std::string failure;
    while (true) {
        while (PQisBusy(conn)) {
            if (!cancelled && !keepGoing()) {
                cancelled = true;
                if (PGcancel* cancel = PQgetCancel(conn)) {
                    char text[256];
                    PQcancel(cancel, text, sizeof text);
                    PQfreeCancel(cancel);
                }
            }
            // after a cancel the server has a grace time to answer; then the connection goes
            if (cancelled && Clock::now() >= m_deadline + 2 * kGrace) {
                m_connection.lose("no answer to a cancel");
                error = m_ended == Ended::No ? "database connection lost" : "ended";
                return false;
            }
            // Waits at most kPollInterval for data, then PQconsumeInput reads whatever arrived so
            // that PQisBusy can change.
            pollfd p{PQsocket(conn), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(kPollInterval.count()));
            if (!PQconsumeInput(conn)) {
                m_connection.lose("read failed");
                error = "database connection lost";
                return false;
            }
        }
        // A null result means the statement's results are all read. The loop must reach it before
        // the connection can take the next statement.
        PGresult* result = PQgetResult(conn);
        if (!result) {
            break;
        }
        switch (PQresultStatus(result)) {
        case PGRES_SINGLE_TUPLE:
            // Cells are kept only when there is an allowance. Otherwise the rows are read and
            // dropped, and after a failure the remaining rows are dropped too.
            if (rows && rows->allowance && ok) {
                const int n = PQnfields(result);
                rows->columns = n;
                for (int c = 0; c < n && ok; ++c) {
                    // Each cell is charged twice its UTF-8 length plus one std::string: a 10-byte
                    // value costs 20 + sizeof(std::string).
                    const std::size_t bytes = 2 * static_cast<std::size_t>(PQgetlength(result, 0, c));
                    if (!rows->allowance->take(bytes + sizeof(std::string))) {
                        rows->overBudget = true;
                        ok = false;
                        failure = "rows over the memory budget";
                        // Going over the budget sends a cancel but does not set cancelled, so the
                        // caller gets "rows over the memory budget" and not a time-limit error.
                        if (PGcancel* cancel = PQgetCancel(conn)) {
                            char text[256];
                            PQcancel(cancel, text, sizeof text);
                            PQfreeCancel(cancel);
                        }
                        break;
                    }
                    // A NULL cell becomes an empty string; the other values are converted to
                    // GB18030.
                    rows->cells.push_back(PQgetisnull(result, 0, c)
                                              ? std::string()
                                              : Utf8ToGb18030(std::string_view(PQgetvalue(result, 0, c),
                                                                               static_cast<std::size_t>(
                                                                                   PQgetlength(result, 0, c)))));
                }
            }
            // The deadline without grace is checked per row. The rows after it are read and
            // dropped instead of being cancelled.
            if (Clock::now() >= m_deadline && ok) {
                ok = false;
                m_ended = Ended::TimeLimit;
                failure = "ended by the time limit";
            }
            break;
        case PGRES_TUPLES_OK:
            if (rows) {
                // PGRES_TUPLES_OK ends the row stream. For zero rows it is the only result that
                // sets columns.
                rows->columns = PQnfields(result);
            }
            break;
        case PGRES_COMMAND_OK:
            break;
        default:
            // Only the first failing result's text is kept.
            if (ok) {
                ok = false;
                failure = storage::PostgresFailureText(result);
            }
            break;
        }
        PQclear(result);
    }
    // A closed connection takes priority over every other failure.
    if (PQstatus(conn) != CONNECTION_OK) {
        m_connection.lose("connection closed");
        error = m_ended == Ended::No ? "database connection lost" : "ended";
        return false;
    }
    // A sent cancel reports why it was sent, whatever error the server answered with.
    if (cancelled) {
        error = m_ended == Ended::TimeLimit ? "ended by the time limit" : "ended early";
        return false;
    }
    if (!ok) {
        // Only a failure text equal to "database connection lost" drops the connection.
        if (failure == "database connection lost") {
            m_connection.lose("statement failed");
        }
        error = failure;
        if (failure == "ended by the time limit" && m_ended == Ended::No) {
            m_ended = Ended::TimeLimit;
        }
        return false;
    }
    return true;
}

bool PostgresDictionaryStore::prepare(std::string_view statement, bool readOnly, PostgresStatement& out,
                                      std::string& error)
{
    // Without a StatementCheck every statement is refused. Otherwise the check's own error is
    // kept, and readOnly is passed on to it.
    if (!m_check || !m_check->check(statement, readOnly, error)) {
        if (!m_check) {
            error = "not allowed";
        }
        return false;
    }
    auto translated = PostgresDialect::translate(statement);
    if (!translated) {
        error = "not allowed";
        return false;
    }
    out = std::move(*translated);
    return true;
}

bool PostgresDictionaryStore::execute(std::string_view statement, std::string_view parameter, std::string& error)
{
    m_ended = Ended::No;
    m_deadline = Clock::now() + m_limits.statementTimeout;
    PostgresStatement pg;
    if (!prepare(statement, false, pg, error)) {
        return false;
    }
    // parameters ("?" in SQLite's dialect) are refused above, through the "$" rule or
    // as they are: the page never sends them
    (void)parameter;
    if (!ready(error)) {
        return false;
    }
    // Rows with no allowance: whatever the statement returns is read and dropped.
    Rows ignored;
    return run(pg, &ignored, error);
}

bool PostgresDictionaryStore::executeBatch(const std::vector<std::string>& statements, std::string& error)
{
    // One deadline covers the whole batch, not each statement.
    m_ended = Ended::No;
    m_deadline = Clock::now() + m_limits.statementTimeout;
    if (statements.empty()) {
        error = "no statement";
        return false;
    }
    // Every statement is checked and translated before anything is sent, so a refused one leaves
    // the database untouched.
    std::vector<PostgresStatement> pieces(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (!prepare(statements[i], false, pieces[i], error)) {
            return false;
        }
    }
    if (!ready(error)) {
        return false;
    }
    // BEGIN, each piece, then COMMIT. After a failure a ROLLBACK is sent only while the connection
    // is still open; a lost connection ends the transaction on the server.
    if (!run({"BEGIN", {}}, nullptr, error)) {
        return false;
    }
    for (const auto& piece : pieces) {
        Rows ignored;
        if (!run(piece, &ignored, error)) {
            std::string ignoredError;
            if (m_connection.connected()) {
                run({"ROLLBACK", {}}, nullptr, ignoredError);
            }
            return false;
        }
    }
    if (!run({"COMMIT", {}}, nullptr, error)) {
        std::string ignoredError;
        if (m_connection.connected()) {
            run({"ROLLBACK", {}}, nullptr, ignoredError);
        }
        return false;
    }
    return true;
}

bool PostgresDictionaryStore::query(std::string_view statement, DictdAllowance& allowance, int& columns,
                                    std::vector<std::string>& cells, std::string& error)
{
    // cells is cleared first, so a failed query hands back no cells; columns stays unchanged on
    // failure.
    cells.clear();
    m_ended = Ended::No;
    m_deadline = Clock::now() + m_limits.statementTimeout;
    PostgresStatement pg;
    if (!prepare(statement, true, pg, error) || !ready(error)) {
        return false;
    }
    Rows rows;
    rows.allowance = &allowance;
    if (!run(pg, &rows, error)) {
        return false;
    }
    columns = rows.columns;
    cells = std::move(rows.cells);
    return true;
}

bool PostgresDictionaryStore::runOwn(const PostgresStatement& statement, std::string& error)
{
    m_ended = Ended::No;
    // A one-hour deadline. The session's statement_timeout still applies unless the transaction
    // changed it, as copyFrom does.
    m_deadline = Clock::now() + std::chrono::hours(1);
    return ready(error) && run(statement, nullptr, error);
}

bool PostgresDictionaryStore::copyFrom(const std::string& sqliteFile, std::size_t& copied, std::string& error)
{
    // 2500 rows go out as three INSERTs of 1000, 1000 and 500 rows, with six parameters per row.
    constexpr std::size_t kRowsPerStatement = 1000;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(sqliteFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // db may be set even when the open fails, so it is closed on this path too.
        error = "cannot open " + sqliteFile + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 编号, 单词, 词义, 语种, 类别, 地域 FROM 词汇表 ORDER BY 编号", -1, &stmt, nullptr) !=
        SQLITE_OK) {
        error = sqliteFile + " has no table 词汇表";
        sqlite3_close(db);
        return false;
    }
    // the session's statement limit is for clients; a copy may take longer
    bool ok = runOwn({"BEGIN", {}}, error) && runOwn({"SET LOCAL statement_timeout = 0", {}}, error);
    PostgresStatement insert;
    // Sends the rows gathered so far and empties insert, so the next row starts a new INSERT.
    auto flush = [&] {
        if (insert.parameters.empty()) {
            return true;
        }
        const bool done = runOwn(insert, error);
        insert = {};
        return done;
    };
    copied = 0;
    while (ok && sqlite3_step(stmt) == SQLITE_ROW) {
        if (insert.parameters.empty()) {
            insert.sql = "INSERT INTO 词汇表(编号, 单词, 词义, 语种, 类别, 地域) VALUES ";
        } else {
            insert.sql += ',';
        }
        insert.sql += '(';
        for (int c = 0; c < 6; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            // an empty value reads as NULL does, on the wire and on the page
            insert.parameters.emplace_back(text ? text : "");
            // Placeholders are numbered across the whole INSERT: the second row uses $7 to $12.
            // The first column of each row is cast to bigint.
            insert.sql += (c ? ",$" : "$") + std::to_string(insert.parameters.size()) + (c == 0 ? "::bigint" : "");
        }
        insert.sql += ')';
        ++copied;
        if (copied % kRowsPerStatement == 0) {
            ok = flush();
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    // The rows left after the last full batch are sent, and then the transaction is committed.
    ok = ok && flush() && runOwn({"COMMIT", {}}, error);
    if (!ok) {
        std::string ignored;
        runOwn({"ROLLBACK", {}}, ignored);
    }
    return ok;
}

bool PostgresDictionaryStore::valueOf(const std::string& sql, std::string& value, std::string& error)
{
    struct All final : DictdAllowance {
        // Takes every charge, so a value of any size is kept.
        bool take(std::size_t) override { return true; }
    } all;
    m_ended = Ended::No;
    m_deadline = Clock::now() + std::chrono::minutes(1);
    Rows rows;
    rows.allowance = &all;
    if (!ready(error) || !run(PostgresStatement{sql, {}}, &rows, error)) {
        return false;
    }
    // run stored the cells as GB18030, so the first one is converted back to UTF-8. No row gives
    // an empty value with success.
    value = rows.cells.empty() ? std::string() : Gb18030ToUtf8(rows.cells.front());
    return true;
}

} // namespace lindora
