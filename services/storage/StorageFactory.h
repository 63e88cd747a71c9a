#pragma once

#include "MemoryStore.h"
#include "TermSource.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace lindora::storage {

// Where a service keeps its data, as its command line names it: a libpq URI
// (postgresql://... or postgres://...) is a PostgreSQL database, anything else a SQLite
// file. The one place that tells them apart; past start-up a service only sees the
// interfaces.
enum class StorageKind { Sqlite, Postgres };

StorageKind KindOfLocation(std::string_view location);

// For log lines: the file's path, or the database's URI without its password.
std::string DescribeLocation(const std::string& location);

// Why a location is not as it should be (a password written into a PostgreSQL URI shows
// in the process list and the unit file), or empty.
std::string LocationWarning(const std::string& location);

using StorageLog = std::function<void(const std::string& line)>;

// The terminology at a location. A SQLite read waits up to busyTimeoutMs for a writer
// that holds the file; a database's connection losses and returns are logged.
std::unique_ptr<TermSource> OpenTermSource(const std::string& location, const StorageLog& log,
                                           int busyTimeoutMs = 2000);

// The translation memory at a location, opened (a SQLite file made when missing; a
// database's table checked); nothing and a reason when it cannot be.
std::unique_ptr<MemoryStore> OpenMemoryStore(const std::string& location, const StorageLog& log,
                                             std::string* error, int busyTimeoutMs = 1000);

} // namespace lindora::storage
