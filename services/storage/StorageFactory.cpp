/*
 * Decides from the location string alone whether a service's data lives in PostgreSQL or in a
 * SQLite file, and builds the matching term source or memory store behind the shared interfaces.
 * KindOfLocation is the single test; the describe, warning and open functions all branch on it, so
 * a location is never treated as both kinds.
 */
#include "StorageFactory.h"

#include "PostgresConnection.h"
#include "PostgresDialect.h"
#include "PostgresMemoryStore.h"
#include "PostgresTermSource.h"
#include "SqliteMemoryStore.h"
#include "SqliteTermSource.h"

namespace lindora::storage {

StorageKind KindOfLocation(std::string_view location)
{
    return PostgresDialect::isLocation(location) ? StorageKind::Postgres : StorageKind::Sqlite;
}

std::string DescribeLocation(const std::string& location)
{
    return KindOfLocation(location) == StorageKind::Postgres ? PostgresConnection::describe(location)
                                                             : location;
}

std::string LocationWarning(const std::string& location)
{
    // Only a PostgreSQL URI that holds a password draws a warning; a SQLite path never does, and
    // the empty string tells the caller there is nothing to report.
    if (KindOfLocation(location) == StorageKind::Postgres && PostgresConnection::holdsPassword(location)) {
        return "warning: the password of " + DescribeLocation(location) +
               " is written in its URI, where the process list shows it; keep it in a file that PGPASSFILE "
               "names or a service file instead";
    }
    return {};
}

std::unique_ptr<TermSource> OpenTermSource(const std::string& location, const StorageLog& log,
                                           int busyTimeoutMs)
{
    if (KindOfLocation(location) == StorageKind::Postgres) {
        return std::make_unique<PostgresTermSource>(location, log);
    }
    // The SQLite term source opens nothing here, so a missing file only shows up at the first
    // readTerms or pollChange; log goes only to the PostgreSQL source, the busy timeout only to
    // SQLite.
    return std::make_unique<SqliteTermSource>(location, busyTimeoutMs);
}

std::unique_ptr<MemoryStore> OpenMemoryStore(const std::string& location, const StorageLog& log,
                                             std::string* error, int busyTimeoutMs)
{
    if (KindOfLocation(location) == StorageKind::Postgres) {
        auto store = std::make_unique<PostgresMemoryStore>(log);
        if (!store->open(location, error)) {
            return nullptr;
        }
        return store;
    }
    // The SQLite store takes the busy timeout instead of the log; on a failed open, open has
    // filled error and the half-made store is dropped.
    auto store = std::make_unique<SqliteMemoryStore>();
    if (!store->open(location, error, busyTimeoutMs)) {
        return nullptr;
    }
    return store;
}

} // namespace lindora::storage
