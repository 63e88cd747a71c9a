/*
 * Reads a PostgreSQL terms table and tells when it has changed, on two connections that share one
 * back-off. readTerms runs a single SELECT on the reader connection, turns each result it is
 * handed into a TermRow, and closes the connection afterwards, on success or failure. pollChange
 * never blocks: it makes sure the listener is connected, counts a reconnection after the first
 * connect as a change, reads whatever the socket already holds, and drains any queued
 * notifications.
 */
#include "PostgresTermSource.h"

#include <cstdlib>
#include <libpq-fe.h>
#include <poll.h>
#include <utility>

namespace lindora::storage {

namespace {

// Reads column `column` of row 0 of the result the row sink is given. The length comes from
// PQgetlength rather than from a terminating zero, and the view stays valid only while that result
// is alive.
std::string_view cell(const pg_result* row, int column)
{
    return std::string_view(PQgetvalue(row, 0, column),
                            static_cast<std::size_t>(PQgetlength(row, 0, column)));
}

} // namespace

PostgresTermSource::PostgresTermSource(std::string location, PostgresConnection::Log log)
    : m_backoff(std::make_shared<PostgresBackoff>()),
      // a whole table of a million rows may take its time; the listener logs for both
      m_reader(location, {"lindora-translated", std::chrono::milliseconds(120000), {}}, nullptr, m_backoff),
      m_listener(location,
                 {"lindora-translated", std::chrono::milliseconds(5000), std::string("LISTEN ") + kChannel},
                 std::move(log), m_backoff)
{}

std::string PostgresTermSource::describe() const
{
    return PostgresConnection::describe(m_reader.location());
}

bool PostgresTermSource::readTerms(const std::function<void(const TermRow&)>& row, std::string* error)
{
    // the reader is not kept: it is used once a change, and a change is rare
    const bool ok = m_reader.run(
        "SELECT 编号, 单词::text, 词义, 语种, 类别, 地域 FROM 词汇表", {},
        [&row](const pg_result* result) {
            TermRow term;
            // The id is parsed as base-10 text, and text that is not a number gives 0.
            term.id = std::strtoll(PQgetvalue(result, 0, 0), nullptr, 10);
            term.word = cell(result, 1);
            term.meaning = cell(result, 2);
            term.language = cell(result, 3);
            term.category = cell(result, 4);
            term.region = cell(result, 5);
            row(term);
            return true;
        },
        error);
    if (!ok && error) {
        *error = "cannot read table 词汇表 of " + describe() + ": " + *error;
    }
    m_reader.close();
    return ok;
}

TermChange PostgresTermSource::pollChange(std::string* error)
{
    if (!m_listener.ready(error)) {
        if (error) {
            *error = "cannot watch " + describe() + ": " + *error;
        }
        return TermChange::Failed;
    }
    // back after a loss: the writes meanwhile were not heard
    bool changed = m_listener.takeFreshConnect() && std::exchange(m_listened, true);
    PGconn* conn = m_listener.handle();
    pollfd p{PQsocket(conn), POLLIN, 0};
    // A poll timeout of 0 checks readiness without waiting, so input is consumed only when the
    // socket is readable. A failed consume or a connection that is not CONNECTION_OK drops the
    // listener so it can be connected again.
    if ((::poll(&p, 1, 0) > 0 && !PQconsumeInput(conn)) || PQstatus(conn) != CONNECTION_OK) {
        m_listener.lose("connection closed");
        if (error) {
            *error = "cannot watch " + describe() + ": database connection lost";
        }
        return TermChange::Failed;
    }
    // Every pending notification is freed, but however many arrive, they are reported as a single
    // change.
    while (PGnotify* notify = PQnotifies(conn)) {
        changed = true;
        PQfreemem(notify);
    }
    return changed ? TermChange::Changed : TermChange::Unchanged;
}

} // namespace lindora::storage
