/*
 * Keeps one libpq connection and reconnects it lazily, paced by a backoff that several connections
 * may share through its shared_ptr. ready() reuses a live connection, drops a broken one, refuses
 * while the backoff is not due, and otherwise calls connect(), which applies the session settings
 * and marks the session fresh. run() sends one parameterised statement, streams its rows one at a
 * time to a sink, and polls so that a deadline can cancel it. Failures become fixed texts through
 * PostgresFailureText, and connection problems go through lose(), so the next call reconnects once
 * the backoff allows.
 */
#include "PostgresConnection.h"

#include <algorithm>
#include <libpq-fe.h>
#include <poll.h>
#include <utility>

namespace lindora::storage {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Sends a cancel request on a side connection; its error text is ignored, and nothing happens when
// libpq gives no cancel object.
void cancel(PGconn* conn)
{
    if (PGcancel* request = PQgetCancel(conn)) {
        char text[256];
        PQcancel(request, text, sizeof text);
        PQfreeCancel(request);
    }
}

} // namespace

bool PostgresBackoff::due() const
{
    std::lock_guard lock(m_mutex);
    return Clock::now() >= m_next;
}

// The next try waits the current delay, which then doubles up to kLast: d, 2d, 4d and so on.
void PostgresBackoff::failed()
{
    std::lock_guard lock(m_mutex);
    m_next = Clock::now() + m_delay;
    m_delay = std::min(m_delay * 2, kLast);
    m_failing = true;
}

// Returns whether it was failing before, so "database connection back" is logged once per outage.
bool PostgresBackoff::succeeded()
{
    std::lock_guard lock(m_mutex);
    m_delay = kFirst;
    m_next = {};
    return std::exchange(m_failing, false);
}

// Statuses are matched by prefix with rfind(...,0) == 0. "42P01" is tested before the general "42"
// class, so it keeps its own text. "23505" gives "constraint failed", an unlisted "40001" gives
// "statement failed (SQLSTATE 40001)", and a null result or one without a SQLSTATE counts as a
// lost connection.
std::string PostgresFailureText(const pg_result* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) {
        return "database connection lost";
    }
    const std::string code(state);
    if (code == "42501") {
        return "not allowed";
    }
    if (code == "57014") {
        return "ended by the time limit";
    }
    if (code.rfind("23", 0) == 0) {
        return "constraint failed";
    }
    if (code == "54000" || code == "22001") {
        return "string or blob too big";
    }
    if (code == "42P01") {
        return "no such table";
    }
    if (code.rfind("42", 0) == 0) {
        return "SQL logic error";
    }
    if (code.rfind("08", 0) == 0 || code.rfind("57P", 0) == 0) {
        return "database connection lost";
    }
    return "statement failed (SQLSTATE " + code + ")";
}

// Without a shared backoff the connection gets a private one.
PostgresConnection::PostgresConnection(std::string location, Options options, Log log,
                                       std::shared_ptr<PostgresBackoff> backoff)
    : m_location(std::move(location)), m_options(std::move(options)), m_log(std::move(log)),
      m_backoff(backoff ? std::move(backoff) : std::make_shared<PostgresBackoff>())
{}

PostgresConnection::~PostgresConnection()
{
    close();
}

// Builds a display form that never includes a password. Host defaults to localhost, and whichever
// of host or hostaddr appears later in libpq's option list wins.
std::string PostgresConnection::describe(const std::string& location)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return "postgresql://(unreadable)";
    }
    std::string host = "localhost", port, dbname, user, service;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val) {
            continue;
        }
        const std::string key = o->keyword;
        if (key == "host" || key == "hostaddr") {
            host = o->val;
        } else if (key == "port") {
            port = o->val;
        } else if (key == "dbname") {
            dbname = o->val;
        } else if (key == "user") {
            user = o->val;
        } else if (key == "service") {
            service = o->val;
        }
    }
    PQconninfoFree(options);
    return "postgresql://" + (user.empty() ? std::string() : user + "@") + host +
           (port.empty() ? "" : ":" + port) + "/" + dbname + (service.empty() ? "" : "?service=" + service);
}

// Only a non-empty password value counts.
bool PostgresConnection::holdsPassword(const std::string& location)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
    if (!options) {
        PQfreemem(error);
        return false;
    }
    bool found = false;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (o->val && *o->val && std::string_view(o->keyword) == "password") {
            found = true;
        }
    }
    PQconninfoFree(options);
    return found;
}

void PostgresConnection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

bool PostgresConnection::connected() const
{
    return m_conn && PQstatus(m_conn) == CONNECTION_OK;
}

bool PostgresConnection::takeFreshConnect()
{
    return std::exchange(m_fresh, false);
}

// Logs only the first loss after a successful connect, since m_wasConnected is cleared here.
void PostgresConnection::lose(const std::string& why)
{
    close();
    m_backoff->failed();
    if (m_wasConnected && m_log) {
        m_log("database connection lost (" + why + "); trying again");
    }
    m_wasConnected = false;
}

bool PostgresConnection::connect(std::string* error)
{
    close();
    // The location's own settings win, except the encoding, which the service needs.
    // Keep-alives find a server that vanished without closing the connection.
    const char* keys[] = {"connect_timeout",  "application_name", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "dbname",           "client_encoding", nullptr};
    const char* values[] = {
        "3", m_options.applicationName.c_str(), "10", "5", "3", m_location.c_str(), "UTF8", nullptr};
    // expand_dbname = 1 makes libpq read the dbname value, the location, as a connection string.
    m_conn = PQconnectdbParams(keys, values, 1);
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
        if (error) {
            *error = "database unreachable";
        }
        close();
        m_backoff->failed();
        return false;
    }
    // The timeout is given in milliseconds. The setup text may hold several statements, and only
    // the final status is checked.
    std::string setup = "SET standard_conforming_strings = on; SET statement_timeout = " +
                        std::to_string(m_options.statementTimeout.count()) + "; " + m_options.setup;
    PGresult* result = PQexec(m_conn, setup.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string why = ok ? std::string() : PostgresFailureText(result);
    PQclear(result);
    if (!ok) {
        if (error) {
            *error = "database refused the session settings (" + why + ")";
        }
        close();
        m_backoff->failed();
        return false;
    }
    if (m_backoff->succeeded() && m_log) {
        m_log("database connection back");
    }
    m_wasConnected = true;
    // Read once through takeFreshConnect(), which tells the caller that a new session began.
    m_fresh = true;
    return true;
}

bool PostgresConnection::ready(std::string* error)
{
    if (connected()) {
        return true;
    }
    // A handle that exists but is not OK is dropped and counted as a failure before the backoff is
    // consulted.
    if (m_conn) {
        lose("connection closed");
    }
    if (!m_backoff->due()) {
        if (error) {
            *error = "database unreachable";
        }
        return false;
    }
    return connect(error);
}

bool PostgresConnection::run(const std::string& sql, const PostgresParameters& parameters,
                             const RowSink& sink, std::string* error, std::chrono::milliseconds limit)
{
    const auto fail = [error](std::string why) {
        if (error) {
            *error = std::move(why);
        }
        return false;
    };
    if (!ready(error)) {
        return false;
    }
    // The client deadline defaults to the server's statement_timeout plus kGrace, so the server
    // normally ends the statement first; with no server timeout it is one hour.
    if (limit.count() <= 0) {
        limit = m_options.statementTimeout.count() > 0 ? m_options.statementTimeout + kGrace
                                                       : std::chrono::milliseconds(std::chrono::hours(1));
    }
    const auto deadline = Clock::now() + limit;
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const auto& p : parameters) {
        // A parameter without a value is sent as SQL NULL.
        values.push_back(p ? p->c_str() : nullptr);
    }
    if (!PQsendQueryParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                           nullptr, nullptr, 0)) {
        lose("send failed");
        return fail("database connection lost");
    }
    // Set right after sending, so each row arrives as its own PGRES_SINGLE_TUPLE.
    PQsetSingleRowMode(m_conn);
    bool cancelled = false;
    bool stopped = false; // the sink wanted no more rows
    std::string failure;
    for (;;) {
        // Waits in 20 ms steps so the deadline is checked often. At the deadline a cancel is sent
        // once, and after a further kGrace without an answer the connection is dropped.
        while (PQisBusy(m_conn)) {
            const auto now = Clock::now();
            if (!cancelled && now >= deadline) {
                cancelled = true;
                cancel(m_conn);
            }
            if (cancelled && now >= deadline + kGrace) {
                lose("no answer within the time limit");
                return fail("database did not answer in time");
            }
            pollfd p{PQsocket(m_conn), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(kPollInterval.count()));
            if (!PQconsumeInput(m_conn)) {
                lose("read failed");
                return fail("database connection lost");
            }
        }
        // Results are drained until none remain, even after a failure or a stop, so the connection
        // is idle for the next command.
        PGresult* result = PQgetResult(m_conn);
        if (!result) {
            break;
        }
        switch (PQresultStatus(result)) {
        case PGRES_SINGLE_TUPLE:
            // Once the sink refuses, the statement is cancelled and later rows are skipped, and
            // the error that cancel causes is not recorded.
            if (!stopped && failure.empty() && sink && !sink(result)) {
                stopped = true;
                cancel(m_conn);
            }
            break;
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            break;
        default:
            if (failure.empty() && !stopped) {
                failure = PostgresFailureText(result);
            }
            break;
        }
        PQclear(result);
    }
    // The checks run in this order: a lost connection, a stop by the sink (a success), a cancel,
    // then the first failure.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        lose("connection closed");
        return fail("database connection lost");
    }
    if (stopped) {
        return true;
    }
    if (cancelled) {
        return fail("ended by the time limit");
    }
    if (!failure.empty()) {
        // Only a failure with no SQLSTATE drops the connection; statement errors keep it.
        if (failure == "database connection lost") {
            lose("statement failed");
        }
        return fail(failure);
    }
    return true;
}

} // namespace lindora::storage
