/*
 * Keeps the translation memory in the PostgreSQL table memory_entries through
 * storage::PostgresConnection. open must come first: it records the location, creates the single
 * writer connection, and checks both the table and the role's write privilege. find, languages and
 * counts borrow a reader from a pool guarded by m_readersMutex, creating one when the pool is
 * empty, and put it back afterwards; entries opens a connection of its own with no statement
 * limit. apply and an Import from beginImport write through the writer under m_writeMutex, each
 * inside a transaction, and every connection shares m_backoff.
 */
#include "PostgresMemoryStore.h"

#include <cstdlib>
#include <libpq-fe.h>

namespace lindora::storage {

namespace {

// The statement limit of the writer and the pooled readers.
constexpr auto kStatementLimit = std::chrono::milliseconds(5000);

// What a new answer for a known segment changes: its target and when it changed; the
// entry's history (created, uses) stays, and the same target again changes nothing.
constexpr const char* kLearn =
    "INSERT INTO memory_entries (language, source, target, origin, created, changed, last_used, use_count) "
    "VALUES ($1, $2, $3, $4, $5, $5, NULL, 0) ON CONFLICT (language, md5(source), origin) DO UPDATE "
    "SET target = EXCLUDED.target, changed = EXCLUDED.changed WHERE memory_entries.target <> EXCLUDED.target";

// An imported entry replaces the one of its key whole; xmax tells an update from an insert.
constexpr const char* kImport =
    "INSERT INTO memory_entries (language, source, target, origin, created, changed, last_used, use_count) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (language, md5(source), origin) DO UPDATE "
    "SET target = EXCLUDED.target, created = EXCLUDED.created, changed = EXCLUDED.changed, "
    "last_used = EXCLUDED.last_used, use_count = EXCLUDED.use_count RETURNING xmax <> 0";

// The view points into the result's memory, so each sink copies it into a string before returning.
std::string_view cell(const pg_result* row, int column)
{
    return std::string_view(PQgetvalue(row, 0, column),
                            static_cast<std::size_t>(PQgetlength(row, 0, column)));
}

std::int64_t number(const pg_result* row, int column)
{
    // A NULL cell reads as an empty string in libpq, so it yields 0.
    return std::strtoll(PQgetvalue(row, 0, column), nullptr, 10);
}

MemoryOrigin originOf(std::string_view name)
{
    // Any origin other than "reviewed" reads as Machine.
    return name == "reviewed" ? MemoryOrigin::Reviewed : MemoryOrigin::Machine;
}

std::optional<std::string> originParameter(std::optional<MemoryOrigin> origin)
{
    // No origin becomes a SQL NULL, and "$1::text IS NULL" then matches every origin.
    return origin ? std::optional<std::string>(std::string(OriginName(*origin))) : std::nullopt;
}

} // namespace

// The writer's connection is held, and a transaction open, for the whole import.
class PostgresMemoryStore::Import final : public MemoryImport {
public:
    // The lock on m_writeMutex is held for the Import's whole life, so no apply or other import
    // can interleave with its transaction.
    Import(PostgresMemoryStore& store, std::unique_lock<std::mutex> lock)
        : m_store(store), m_lock(std::move(lock))
    {}
    ~Import() override
    {
        // An import that never committed is rolled back when it is destroyed.
        if (!m_done) {
            std::string ignored;
            m_store.m_writer->run("ROLLBACK", &ignored);
        }
    }

    bool add(const MemoryEntry& entry, bool* replaced, std::string* error) override
    {
        if (m_done || m_failed) {
            // after a failure the connection may be a new one, outside the transaction
            return m_store.fail(error, "cannot store an entry",
                                m_done ? "import already ended" : "import failed");
        }
        std::string why;
        bool updated = false;
        // An absent lastUsed is sent as NULL. The sink reads the RETURNING value, "t" when an
        // existing row was replaced.
        const bool ok = m_store.m_writer->run(
            kImport,
            {entry.language, entry.source, entry.target, std::string(OriginName(entry.origin)),
             std::to_string(entry.created), std::to_string(entry.changed),
             entry.lastUsed ? std::optional<std::string>(std::to_string(*entry.lastUsed)) : std::nullopt,
             std::to_string(entry.useCount)},
            [&updated](const pg_result* row) {
                updated = cell(row, 0) == "t";
                return true;
            },
            &why);
        // replaced is written only on success.
        if (ok && replaced) {
            *replaced = updated;
        }
        m_failed = !ok;
        return ok || m_store.fail(error, "cannot store an entry", why);
    }

    bool commit(std::string* error) override
    {
        if (m_done) {
            return m_store.fail(error, "cannot commit the import", "import already ended");
        }
        // m_done is set before COMMIT, so a second commit is refused even when this one fails.
        m_done = true;
        // This text is the reason reported when an earlier add failed and COMMIT is never sent.
        std::string why = "import failed";
        if (m_failed || !m_store.m_writer->run("COMMIT", &why)) {
            std::string ignored;
            m_store.m_writer->run("ROLLBACK", &ignored);
            return m_store.fail(error, "cannot commit the import", why);
        }
        return true;
    }

private:
    PostgresMemoryStore& m_store;
    std::unique_lock<std::mutex> m_lock;
    bool m_done = false;
    bool m_failed = false;
};

PostgresMemoryStore::PostgresMemoryStore(PostgresConnection::Log log) : m_log(std::move(log)) {}

PostgresMemoryStore::~PostgresMemoryStore() = default;

std::string PostgresMemoryStore::describe() const
{
    return PostgresConnection::describe(m_location);
}

bool PostgresMemoryStore::fail(std::string* error, const std::string& what, const std::string& why) const
{
    if (error) {
        *error = what + " (" + describe() + "): " + why;
    }
    return false;
}

std::unique_ptr<PostgresConnection> PostgresMemoryStore::makeConnection() const
{
    // Readers get no log, so their losses are not logged, but they share the writer's back-off.
    return std::make_unique<PostgresConnection>(
        m_location, PostgresConnection::Options{"lindora-translated", kStatementLimit, {}}, nullptr,
        m_backoff);
}

bool PostgresMemoryStore::open(const std::string& location, std::string* error)
{
    m_location = location;
    m_writer = std::make_unique<PostgresConnection>(
        m_location, PostgresConnection::Options{"lindora-translated", kStatementLimit, {}}, m_log, m_backoff);
    std::string why;
    std::string state;
    // One query answers three states: 'none', 'ok' or 'read-only'. run connects on first use, so a
    // database that cannot be reached fails here.
    const bool ok = m_writer->run(
        "SELECT CASE WHEN to_regclass('memory_entries') IS NULL THEN 'none' "
        "WHEN has_table_privilege('memory_entries', 'SELECT, INSERT, UPDATE') "
        "THEN 'ok' ELSE 'read-only' END",
        {},
        [&state](const pg_result* row) {
            state = cell(row, 0);
            return true;
        },
        &why);
    if (!ok) {
        return fail(error, "cannot open the translation memory", why);
    }
    if (state == "none") {
        return fail(error, "cannot open the translation memory",
                    "no table memory_entries (create it with data/postgresql-schema.sql)");
    }
    if (state != "ok") {
        return fail(error, "cannot open the translation memory",
                    "the database role may not write memory_entries (grant it lindora_memory_writer)");
    }
    return true;
}

std::unique_ptr<PostgresConnection> PostgresMemoryStore::takeReader()
{
    {
        // The lock covers only the pool. A new connection is made outside it and connects at its
        // first run.
        std::lock_guard lock(m_readersMutex);
        if (!m_readers.empty()) {
            std::unique_ptr<PostgresConnection> reader = std::move(m_readers.back());
            m_readers.pop_back();
            return reader;
        }
    }
    return makeConnection();
}

void PostgresMemoryStore::returnReader(std::unique_ptr<PostgresConnection> reader)
{
    std::lock_guard lock(m_readersMutex);
    // A reader is put back even after a failure; its next run reconnects when the back-off allows.
    m_readers.push_back(std::move(reader));
}

bool PostgresMemoryStore::read(const std::string& sql, const PostgresParameters& parameters,
                               const PostgresConnection::RowSink& sink, std::string* error)
{
    std::unique_ptr<PostgresConnection> reader = takeReader();
    std::string why;
    const bool ok = reader->run(sql, parameters, sink, &why);
    returnReader(std::move(reader));
    return ok || fail(error, "cannot read the translation memory", why);
}

std::optional<MemoryMatch> PostgresMemoryStore::find(std::string_view language, std::string_view source,
                                                     bool machineToo, std::string* error)
{
    std::optional<MemoryMatch> match;
    // md5(source) = md5($2) matches the key of the conflict target, source = $2 guards against
    // equal hashes, and reviewed entries come first. A $3 of false keeps reviewed entries only.
    const bool ok = read(
        "SELECT id, target, origin FROM memory_entries WHERE language = $1 AND md5(source) = md5($2) "
        "AND source = $2 AND (origin = 'reviewed' OR $3::boolean) ORDER BY origin = 'reviewed' DESC LIMIT 1",
        {std::string(language), std::string(source), std::string(machineToo ? "true" : "false")},
        [&match](const pg_result* row) {
            match.emplace();
            match->id = number(row, 0);
            match->target = cell(row, 1);
            match->origin = originOf(cell(row, 2));
            return true;
        },
        error);
    if (!ok) {
        return std::nullopt;
    }
    // No matching row gives nullopt with error left untouched, just as a failure gives nullopt
    // with error set.
    return match;
}

bool PostgresMemoryStore::apply(const std::vector<MemoryWrite>& writes, std::string* error, bool* busy)
{
    std::lock_guard lock(m_writeMutex);
    if (busy) {
        // another writer's row locks are waited for within the statement limit
        *busy = false;
    }
    std::string why;
    if (!m_writer->run("BEGIN", &why)) {
        return fail(error, "cannot write the translation memory", why);
    }
    bool ok = true;
    for (const MemoryWrite& write : writes) {
        // A Use never moves last_used backwards (greatest) and adds one to use_count. An id that
        // matches no row changes nothing.
        if (write.kind == MemoryWrite::Kind::Use) {
            ok = m_writer->run(
                "UPDATE memory_entries SET last_used = greatest(coalesce(last_used, 0), $2::bigint), "
                "use_count = use_count + 1 WHERE id = $1",
                {std::to_string(write.entry), std::to_string(write.time)}, {}, &why);
        } else {
            // Review learns as reviewed; any other kind that is not Use learns as machine.
            const MemoryOrigin origin =
                write.kind == MemoryWrite::Kind::Review ? MemoryOrigin::Reviewed : MemoryOrigin::Machine;
            ok = m_writer->run(kLearn,
                               {write.language, write.source, write.target, std::string(OriginName(origin)),
                                std::to_string(write.time)},
                               {}, &why);
        }
        if (!ok) {
            break;
        }
    }
    // The loop stops at the first failure, and COMMIT is sent only when every write succeeded.
    ok = ok && m_writer->run("COMMIT", &why);
    if (!ok) {
        std::string ignored;
        // ROLLBACK is sent only while the writer is still connected.
        if (m_writer->connected()) {
            m_writer->run("ROLLBACK", &ignored);
        }
        return fail(error, "cannot write the translation memory", why);
    }
    return true;
}

bool PostgresMemoryStore::entries(std::optional<MemoryOrigin> origin,
                                  const std::function<bool(const MemoryEntry&)>& entry, std::string* error)
{
    // a connection of its own: an export may take longer than a look-up's limit
    PostgresConnection reader(m_location, {"lindora-translated", std::chrono::milliseconds(0), {}}, nullptr,
                              m_backoff);
    // One entry is reused across rows, and every field is overwritten for each row.
    MemoryEntry current;
    std::string why;
    const bool ok = reader.run(
        "SELECT language, source, target, origin, created, changed, last_used, use_count FROM memory_entries "
        "WHERE $1::text IS NULL OR origin = $1 ORDER BY id",
        {originParameter(origin)},
        [&](const pg_result* row) {
            current.language = cell(row, 0);
            current.source = cell(row, 1);
            current.target = cell(row, 2);
            current.origin = originOf(cell(row, 3));
            current.created = number(row, 4);
            current.changed = number(row, 5);
            current.lastUsed =
                PQgetisnull(row, 0, 6) ? std::nullopt : std::optional<std::int64_t>(number(row, 6));
            current.useCount = number(row, 7);
            // A callback that returns false stops the reading of further rows.
            return entry(current);
        },
        &why);
    return ok || fail(error, "cannot read the translation memory", why);
}

std::optional<std::vector<std::string>> PostgresMemoryStore::languages(std::optional<MemoryOrigin> origin,
                                                                       std::string* error)
{
    std::vector<std::string> languages;
    const bool ok = read(
        "SELECT DISTINCT language FROM memory_entries WHERE $1::text IS NULL OR origin = $1 "
        "ORDER BY language",
        {originParameter(origin)},
        [&languages](const pg_result* row) {
            languages.emplace_back(cell(row, 0));
            return true;
        },
        error);
    if (!ok) {
        return std::nullopt;
    }
    return languages;
}

std::unique_ptr<MemoryImport> PostgresMemoryStore::beginImport(std::string* error)
{
    // The lock moves into the Import. If BEGIN fails, the lock is released on return.
    std::unique_lock lock(m_writeMutex);
    std::string why;
    if (!m_writer->run("BEGIN", &why)) {
        fail(error, "cannot write the translation memory", why);
        return nullptr;
    }
    return std::make_unique<Import>(*this, std::move(lock));
}

std::optional<MemoryCounts> PostgresMemoryStore::counts(std::string* error)
{
    MemoryCounts counts;
    const bool ok = read(
        "SELECT origin, count(*) FROM memory_entries GROUP BY origin", {},
        [&counts](const pg_result* row) {
            (cell(row, 0) == "reviewed" ? counts.reviewed : counts.machine) = number(row, 1);
            return true;
        },
        error);
    if (!ok) {
        return std::nullopt;
    }
    return counts;
}

} // namespace lindora::storage
