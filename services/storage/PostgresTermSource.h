#pragma once

#include "PostgresConnection.h"
#include "TermSource.h"

namespace lindora::storage {

// 词汇表 in a PostgreSQL database that others write (lindora-dictd, a script, psql).
// Changes are seen through LISTEN on a connection kept for that alone: the table's
// trigger (data/postgresql-schema.sql) notifies the channel lindora_terms on every
// write, whoever makes it, so a poll only looks at what the connection has received.
// A connection that was lost may have missed notifications: once it is back, the first
// poll tells of a change. Rows are read on a connection of their own, in one statement
// (one snapshot).
//
// The terms held while the database is out of reach may miss what was written
// elsewhere meanwhile, so they are not to be served (servesStaleTerms()).
class PostgresTermSource final : public TermSource {
public:
    static constexpr const char* kChannel = "lindora_terms";

    explicit PostgresTermSource(std::string location, PostgresConnection::Log log = {});

    bool readTerms(const std::function<void(const TermRow&)>& row, std::string* error) override;
    TermChange pollChange(std::string* error) override;
    std::string describe() const override;
    bool servesStaleTerms() const override { return false; }

private:
    // one database: when the listener is back, the reader may try at once too
    std::shared_ptr<PostgresBackoff> m_backoff;
    PostgresConnection m_reader;
    PostgresConnection m_listener;
    bool m_listened = false; // listening began once
};

} // namespace lindora::storage
