/*
 * Keeps translation memory entries in one SQLite file. One writer connection, guarded by
 * m_writeMutex, carries its prepared statements for apply and imports. Read-only connections, each
 * with its own prepared find statement, are pooled for concurrent lookups. open must succeed
 * before writes work: it refuses files holding foreign tables, switches to WAL, creates the schema
 * and prepares the writer statements. Writes look an entry up by a 64-bit key hash plus language,
 * source and origin, then insert, update or replace it. An Import keeps the writer lock and an
 * open transaction until it commits or is destroyed.
 */
#include "SqliteMemoryStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace lindora::storage {

namespace {

// key_hash is indexed but not unique, and lookups also compare language and source, so hash
// collisions only cost a row comparison. At most one row per language, source and origin is kept
// by findExact and upsert running under the write mutex, not by a constraint.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS memory_entries ("
                                " id INTEGER PRIMARY KEY,"
                                " key_hash INTEGER NOT NULL,"
                                " language TEXT NOT NULL,"
                                " source TEXT NOT NULL,"
                                " target TEXT NOT NULL,"
                                " origin TEXT NOT NULL CHECK (origin IN ('machine', 'reviewed')),"
                                " created INTEGER NOT NULL,"
                                " changed INTEGER NOT NULL,"
                                " last_used INTEGER,"
                                " use_count INTEGER NOT NULL DEFAULT 0);"
                                "CREATE INDEX IF NOT EXISTS memory_entries_key ON memory_entries(key_hash);";

// A NULL column gives an empty view. The view points into SQLite's buffer, so it must be copied
// before the statement is stepped, reset or finalized. The text is fetched before the byte count,
// as SQLite requires for a correct length.
std::string_view columnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

// SQLITE_STATIC makes SQLite read the caller's bytes without copying them, so the text must
// outlive the step. Each user resets the statement and clears its bindings right after stepping.
void bindText(sqlite3_stmt* statement, int index, std::string_view text)
{
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// The low byte of an extended result code is its primary code, so extended busy and locked codes
// also count as busy.
bool isBusy(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

} // namespace

// A pooled read-only connection with its own find statement. The statement is finalized before the
// connection is closed, because a connection with live statements does not close.
struct SqliteMemoryStore::Reader {
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    ~Reader()
    {
        sqlite3_finalize(find);
        sqlite3_close(db);
    }
};

// The writer's connection is held, and a transaction open, for the whole import.
class SqliteMemoryStore::Import final : public MemoryImport {
public:
    // Owning the write lock means apply and any other import wait until this object is destroyed.
    Import(SqliteMemoryStore& store, std::unique_lock<std::mutex> lock) : m_store(store), m_lock(std::move(lock)) {}
    ~Import() override
    {
        // An import dropped without a commit undoes everything added since BEGIN.
        if (!m_done) {
            sqlite3_exec(m_store.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }

    bool add(const MemoryEntry& entry, bool* replaced, std::string* error) override
    {
        if (m_done) {
            return m_store.fail(error, "import already ended");
        }
        // keepHistory false makes a known entry take the imported created, changed, last-used and
        // use-count values, not just the new target.
        return m_store.upsert(entry, false, replaced) || m_store.fail(error, "cannot store an entry");
    }

    bool commit(std::string* error) override
    {
        if (m_done) {
            return m_store.fail(error, "import already ended");
        }
        // The import is marked ended before COMMIT, so a failed commit ends it too. Its rollback
        // happens here, and the destructor does not repeat it.
        m_done = true;
        if (sqlite3_exec(m_store.m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            m_store.fail(error, "cannot commit the import");
            sqlite3_exec(m_store.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return true;
    }

private:
    SqliteMemoryStore& m_store;
    std::unique_lock<std::mutex> m_lock;
    bool m_done = false;
};

SqliteMemoryStore::SqliteMemoryStore() = default;

SqliteMemoryStore::~SqliteMemoryStore()
{
    for (sqlite3_stmt* statement : {m_exact, m_insert, m_update, m_replace, m_use}) {
        sqlite3_finalize(statement);
    }
    sqlite3_close(m_db);
}

// The zero byte keeps pairs apart that would otherwise hash alike, such as ("ab","c") and
// ("a","bc"). The unsigned result is cast to the signed 64-bit integer SQLite stores, so large
// hashes become negative but still compare equal.
std::int64_t SqliteMemoryStore::keyHash(std::string_view language, std::string_view source)
{
    // FNV-1a over language, a zero byte and source
    std::uint64_t hash = 14695981039346656037ULL;
    const auto mix = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
    };
    mix(language);
    mix(std::string_view("\0", 1));
    mix(source);
    return static_cast<std::int64_t>(hash);
}

// Always returns false, so it can end a `return` or an `||` chain. The message adds the path and
// the writer connection's last error.
bool SqliteMemoryStore::fail(std::string* error, const std::string& what) const
{
    if (error) {
        *error = what + " (" + m_path + "): " + (m_db ? sqlite3_errmsg(m_db) : "not open");
    }
    return false;
}

// A read-only connection is opened read-write but without CREATE, so a missing file fails instead
// of appearing, and query_only then refuses writes. NOMUTEX leaves serialization to the caller:
// each connection is used by one thread at a time, through the pool or the write mutex.
sqlite3* SqliteMemoryStore::openConnection(bool readOnly, std::string* error) const
{
    sqlite3* db = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(m_path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        if (error) {
            *error = "cannot open the translation memory " + m_path + ": " +
                     (db ? sqlite3_errmsg(db) : "out of memory");
        }
        // A failed open may still hand back a handle carrying the error message, so it is closed
        // here.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, m_busyTimeoutMs);
    if (readOnly) {
        sqlite3_exec(db, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    }
    return db;
}

bool SqliteMemoryStore::open(const std::string& path, std::string* error, int busyTimeoutMs)
{
    m_path = path;
    m_busyTimeoutMs = busyTimeoutMs;
    struct stat info{};
    // If stat fails, for example because the file does not exist yet, the check is skipped and the
    // open below creates the file.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (error) {
            *error = "the translation memory " + path + " is not a regular file";
        }
        return false;
    }
    m_db = openConnection(false, error);
    if (!m_db) {
        return false;
    }
    // A file of other tables is someone else's database: writing ours into it would mix them.
    sqlite3_stmt* statement = nullptr;
    int others = 0;
    bool ours = false;
    if (sqlite3_prepare_v2(m_db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &statement,
                           nullptr) != SQLITE_OK) {
        const bool result = fail(error, "cannot read the translation memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        return result;
    }
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const std::string_view name = columnText(statement, 0);
        if (name == "memory_entries") {
            ours = true;
        } else if (name.rfind("sqlite_", 0) != 0) {
            ++others;
        }
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        fail(error, "cannot read the translation memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    if (!ours && others > 0) {
        if (error) {
            *error = path + " is not a translation memory (it holds other tables)";
        }
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    char* message = nullptr;
    // WAL: readers never wait for the writer, and a commit survives a crash of the
    // process (NORMAL syncs at checkpoints; only a power cut may cost the last commits).
    if (sqlite3_exec(m_db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr,
                     &message) != SQLITE_OK ||
        sqlite3_exec(m_db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) {
            *error = "cannot prepare the translation memory " + path + ": " + (message ? message : "");
        }
        sqlite3_free(message);
        sqlite3_close(m_db);
        m_db = nullptr;
        return false;
    }
    // PERSISTENT tells SQLite that these statements live as long as the store.
    const auto prepare = [this](sqlite3_stmt*& statement, const char* sql) {
        return sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) == SQLITE_OK;
    };
    if (!prepare(m_exact, "SELECT id FROM memory_entries WHERE key_hash = ?1 AND language = ?2 AND source = ?3 "
                          "AND origin = ?4") ||
        !prepare(m_insert, "INSERT INTO memory_entries (key_hash, language, source, target, origin, created, "
                           "changed, last_used, use_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)") ||
        !prepare(m_update, "UPDATE memory_entries SET target = ?2, changed = ?3 WHERE id = ?1 AND target <> ?2") ||
        !prepare(m_replace, "UPDATE memory_entries SET target = ?2, created = ?3, changed = ?4, last_used = ?5, "
                            "use_count = ?6 WHERE id = ?1") ||
        !prepare(m_use, "UPDATE memory_entries SET last_used = max(coalesce(last_used, 0), ?2), "
                        "use_count = use_count + 1 WHERE id = ?1")) {
        const bool result = fail(error, "cannot prepare the translation memory");
        return result;
    }
    return true;
}

// A pooled reader is taken under the lock, but a new connection is opened outside it, so a slow
// open does not stall other lookups. The pool grows to the most lookups that ever ran at once, and
// its connections are closed only with the store. On a failed prepare, the reader's destructor
// closes its connection.
std::unique_ptr<SqliteMemoryStore::Reader> SqliteMemoryStore::takeReader(std::string* error)
{
    {
        std::lock_guard lock(m_readersMutex);
        if (!m_readers.empty()) {
            std::unique_ptr<Reader> reader = std::move(m_readers.back());
            m_readers.pop_back();
            return reader;
        }
    }
    auto reader = std::make_unique<Reader>();
    reader->db = openConnection(true, error);
    if (!reader->db) {
        return nullptr;
    }
    // A small cache per connection: there may be as many as the server has threads.
    sqlite3_exec(reader->db, "PRAGMA cache_size = -4096", nullptr, nullptr, nullptr);
    // A false ?4 admits only reviewed rows. Otherwise, the ORDER BY puts a reviewed row first, so
    // a segment with both origins yields the reviewed target.
    if (sqlite3_prepare_v3(reader->db,
                           "SELECT id, target, origin FROM memory_entries WHERE key_hash = ?1 AND language = ?2 "
                           "AND source = ?3 AND (origin = 'reviewed' OR ?4) ORDER BY origin = 'reviewed' DESC "
                           "LIMIT 1",
                           -1, SQLITE_PREPARE_PERSISTENT, &reader->find, nullptr) != SQLITE_OK) {
        if (error) {
            *error = "cannot read the translation memory " + m_path + ": " + sqlite3_errmsg(reader->db);
        }
        return nullptr;
    }
    return reader;
}

void SqliteMemoryStore::returnReader(std::unique_ptr<Reader> reader)
{
    std::lock_guard lock(m_readersMutex);
    m_readers.push_back(std::move(reader));
}

std::optional<MemoryMatch> SqliteMemoryStore::find(std::string_view language, std::string_view source,
                                                   bool machineToo, std::string* error)
{
    std::unique_ptr<Reader> reader = takeReader(error);
    if (!reader) {
        return std::nullopt;
    }
    sqlite3_stmt* statement = reader->find;
    sqlite3_bind_int64(statement, 1, keyHash(language, source));
    bindText(statement, 2, language);
    bindText(statement, 3, source);
    sqlite3_bind_int(statement, 4, machineToo ? 1 : 0);
    std::optional<MemoryMatch> match;
    // No row leaves the result empty and error untouched. Only a real step failure writes error,
    // so an empty result alone does not mean failure.
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        match.emplace();
        match->id = sqlite3_column_int64(statement, 0);
        match->target = columnText(statement, 1);
        match->origin = columnText(statement, 2) == "reviewed" ? MemoryOrigin::Reviewed : MemoryOrigin::Machine;
    } else if (rc != SQLITE_DONE && error) {
        *error = "cannot read the translation memory " + m_path + ": " + sqlite3_errmsg(reader->db);
    }
    // Clearing the bindings drops the pointers into the caller's strings before the reader returns
    // to the pool.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    returnReader(std::move(reader));
    return match;
}

// Returns the row id when a row matches, 0 when none does, and -1 on a step error. Auto-assigned
// ids start at 1, so 0 cannot be a real id. It uses the writer statement, so callers must hold the
// write lock.
std::int64_t SqliteMemoryStore::findExact(std::string_view language, std::string_view source, MemoryOrigin origin)
{
    sqlite3_bind_int64(m_exact, 1, keyHash(language, source));
    bindText(m_exact, 2, language);
    bindText(m_exact, 3, source);
    bindText(m_exact, 4, OriginName(origin));
    const int rc = sqlite3_step(m_exact);
    const std::int64_t id = rc == SQLITE_ROW ? sqlite3_column_int64(m_exact, 0) : rc == SQLITE_DONE ? 0 : -1;
    sqlite3_reset(m_exact);
    sqlite3_clear_bindings(m_exact);
    return id;
}

// Inserts when no row matches. A known row with keepHistory true gets only its target and changed
// time. A known row with keepHistory false is overwritten with the entry's times and counts.
// replaced is set before the write runs.
bool SqliteMemoryStore::upsert(const MemoryEntry& entry, bool keepHistory, bool* replaced)
{
    const std::int64_t id = findExact(entry.language, entry.source, entry.origin);
    if (id < 0) {
        return false;
    }
    if (replaced) {
        *replaced = id > 0;
    }
    sqlite3_stmt* statement = nullptr;
    if (id == 0) {
        statement = m_insert;
        sqlite3_bind_int64(statement, 1, keyHash(entry.language, entry.source));
        bindText(statement, 2, entry.language);
        bindText(statement, 3, entry.source);
        bindText(statement, 4, entry.target);
        bindText(statement, 5, OriginName(entry.origin));
        sqlite3_bind_int64(statement, 6, entry.created);
        sqlite3_bind_int64(statement, 7, entry.changed);
        if (entry.lastUsed) {
            sqlite3_bind_int64(statement, 8, *entry.lastUsed);
        } else {
            sqlite3_bind_null(statement, 8);
        }
        sqlite3_bind_int64(statement, 9, entry.useCount);
    } else if (keepHistory) {
        // a new answer for a known segment: the target and when it changed; the
        // entry's history stays
        statement = m_update;
        sqlite3_bind_int64(statement, 1, id);
        bindText(statement, 2, entry.target);
        sqlite3_bind_int64(statement, 3, entry.changed);
    } else {
        statement = m_replace;
        sqlite3_bind_int64(statement, 1, id);
        bindText(statement, 2, entry.target);
        sqlite3_bind_int64(statement, 3, entry.created);
        sqlite3_bind_int64(statement, 4, entry.changed);
        if (entry.lastUsed) {
            sqlite3_bind_int64(statement, 5, *entry.lastUsed);
        } else {
            sqlite3_bind_null(statement, 5);
        }
        sqlite3_bind_int64(statement, 6, entry.useCount);
    }
    const bool ok = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return ok;
}

// The whole batch is one transaction, so any failure undoes all of it. BEGIN IMMEDIATE takes the
// write lock up front, after the busy timeout has waited, so contention shows at BEGIN or COMMIT.
// busy is set true only when the failure was a busy or locked code.
bool SqliteMemoryStore::apply(const std::vector<MemoryWrite>& writes, std::string* error, bool* busy)
{
    std::lock_guard lock(m_writeMutex);
    if (busy) {
        *busy = false;
    }
    if (!m_db) {
        return fail(error, "cannot write the translation memory");
    }
    int rc = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        if (busy) {
            *busy = isBusy(rc);
        }
        return fail(error, "cannot write the translation memory");
    }
    bool ok = true;
    for (const MemoryWrite& write : writes) {
        // last_used only moves forward, and the count is incremented even for an older time. An id
        // with no row updates nothing and still succeeds.
        if (write.kind == MemoryWrite::Kind::Use) {
            sqlite3_bind_int64(m_use, 1, write.entry);
            sqlite3_bind_int64(m_use, 2, write.time);
            ok = sqlite3_step(m_use) == SQLITE_DONE;
            sqlite3_reset(m_use);
        } else {
            MemoryEntry entry;
            entry.language = write.language;
            entry.source = write.source;
            entry.target = write.target;
            // Any write that is neither a use nor a review is stored as a machine entry, with
            // created and changed both set to the write's time.
            entry.origin = write.kind == MemoryWrite::Kind::Review ? MemoryOrigin::Reviewed : MemoryOrigin::Machine;
            entry.created = write.time;
            entry.changed = write.time;
            ok = upsert(entry, true, nullptr);
        }
        if (!ok) {
            break;
        }
    }
    if (ok) {
        rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        ok = rc == SQLITE_OK;
        if (!ok && busy) {
            *busy = isBusy(rc);
        }
    }
    if (!ok) {
        // The message is taken before ROLLBACK, so it reports the step that failed.
        fail(error, "cannot write the translation memory");
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return ok;
}

// Opens and closes a connection of its own rather than a pooled one. Rows arrive in id order, and
// a callback returning false stops the walk and counts as success. With no origin, ?1 stays NULL
// and every row matches.
bool SqliteMemoryStore::entries(std::optional<MemoryOrigin> origin,
                                const std::function<bool(const MemoryEntry&)>& entry, std::string* error)
{
    sqlite3* db = openConnection(true, error);
    if (!db) {
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    const char* sql = "SELECT language, source, target, origin, created, changed, last_used, use_count "
                      "FROM memory_entries WHERE ?1 IS NULL OR origin = ?1 ORDER BY id";
    bool ok = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    if (ok) {
        if (origin) {
            bindText(statement, 1, OriginName(*origin));
        }
        MemoryEntry current;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            current.language = columnText(statement, 0);
            current.source = columnText(statement, 1);
            current.target = columnText(statement, 2);
            current.origin = columnText(statement, 3) == "reviewed" ? MemoryOrigin::Reviewed : MemoryOrigin::Machine;
            current.created = sqlite3_column_int64(statement, 4);
            current.changed = sqlite3_column_int64(statement, 5);
            // A NULL last_used stays empty instead of reading as 0.
            current.lastUsed = sqlite3_column_type(statement, 6) == SQLITE_NULL
                                   ? std::nullopt
                                   : std::optional<std::int64_t>(sqlite3_column_int64(statement, 6));
            current.useCount = sqlite3_column_int64(statement, 7);
            if (!entry(current)) {
                rc = SQLITE_DONE;
                break;
            }
        }
        ok = rc == SQLITE_DONE;
    }
    if (!ok && error) {
        *error = "cannot read the translation memory " + m_path + ": " + sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

std::optional<std::vector<std::string>> SqliteMemoryStore::languages(std::optional<MemoryOrigin> origin,
                                                                     std::string* error)
{
    std::unique_ptr<Reader> reader = takeReader(error);
    if (!reader) {
        return std::nullopt;
    }
    sqlite3_stmt* statement = nullptr;
    std::optional<std::vector<std::string>> languages;
    // The statement is prepared on every call and finalized before the reader goes back to the
    // pool, so only the find statement lives in the pool.
    if (sqlite3_prepare_v2(reader->db,
                           "SELECT DISTINCT language FROM memory_entries WHERE ?1 IS NULL OR origin = ?1 "
                           "ORDER BY language",
                           -1, &statement, nullptr) == SQLITE_OK) {
        if (origin) {
            bindText(statement, 1, OriginName(*origin));
        }
        languages.emplace();
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            languages->emplace_back(columnText(statement, 0));
        }
        if (rc != SQLITE_DONE) {
            languages.reset();
        }
    }
    if (!languages && error) {
        *error = "cannot read the translation memory " + m_path + ": " + sqlite3_errmsg(reader->db);
    }
    sqlite3_finalize(statement);
    returnReader(std::move(reader));
    return languages;
}

std::unique_ptr<MemoryImport> SqliteMemoryStore::beginImport(std::string* error)
{
    // The lock moves into the Import, or is released on return if BEGIN fails. Because the mutex
    // is not recursive, a thread must destroy its Import before calling apply or beginImport.
    std::unique_lock lock(m_writeMutex);
    if (!m_db || sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail(error, "cannot write the translation memory");
        return nullptr;
    }
    return std::make_unique<Import>(*this, std::move(lock));
}

std::optional<MemoryCounts> SqliteMemoryStore::counts(std::string* error)
{
    std::unique_ptr<Reader> reader = takeReader(error);
    if (!reader) {
        return std::nullopt;
    }
    sqlite3_stmt* statement = nullptr;
    std::optional<MemoryCounts> counts;
    if (sqlite3_prepare_v2(reader->db, "SELECT origin, count(*) FROM memory_entries GROUP BY origin", -1,
                           &statement, nullptr) == SQLITE_OK) {
        counts.emplace();
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            (columnText(statement, 0) == "reviewed" ? counts->reviewed : counts->machine) =
                sqlite3_column_int64(statement, 1);
        }
        if (rc != SQLITE_DONE) {
            counts.reset();
        }
    }
    if (!counts && error) {
        *error = "cannot read the translation memory " + m_path + ": " + sqlite3_errmsg(reader->db);
    }
    sqlite3_finalize(statement);
    returnReader(std::move(reader));
    return counts;
}

} // namespace lindora::storage
