#include "DictdDatabase.h"

#include "SqlDialect.h"
#include "SqliteSubstringIndex.h"
#include "SubstringQuery.h"
#include "dictionary/TermsSchema.h"
#include "support/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace lindora {

namespace {

using Clock = std::chrono::steady_clock;

// How often, in virtual machine instructions, a running statement looks at its clock.
constexpr int kProgressInterval = 1000;
constexpr auto kStopCheckInterval = std::chrono::milliseconds(20);
// The page's substring search puts the typed word between two "%"; a long pattern over
// a long value costs time inside one instruction, where the deadline cannot reach.
constexpr int kMaxLikePatternBytes = 1000;

std::string openFailure(sqlite3* db)
{
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// The most bytes a column's value can take on the wire (GB18030 takes at most two
// bytes for each byte of UTF-8), known before the value is converted.
std::size_t wireBound(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return 0;
    case SQLITE_INTEGER:
        return 20;
    case SQLITE_FLOAT:
        return 40;
    case SQLITE_BLOB:
        return static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
    default:
        return 2 * static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
    }
}

std::string wireValue(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(stmt, column);
        const int size = sqlite3_column_bytes(stmt, column);
        return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
                    : std::string();
    }
    case SQLITE_FLOAT: {
        char text[40];
        std::snprintf(text, sizeof text, "%.15g", sqlite3_column_double(stmt, column));
        return text;
    }
    default: {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        const int size = sqlite3_column_bytes(stmt, column);
        return data ? Utf8ToGb18030(std::string_view(data, static_cast<std::size_t>(size))) : std::string();
    }
    }
}

} // namespace

DictdDatabase::~DictdDatabase()
{
    close();
}

bool DictdDatabase::prepareFile(const std::string& path, std::string& error,
                                const std::function<void(const std::string&)>& log)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        // The last connection to close folds the write-ahead log back into the file
        // under an exclusive lock. At start-up that would shut out lindora-translated,
        // which reads the same file at the same moment; the clients' connections of the
        // running service fold the log in as they go.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        char* text = nullptr;
        ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &text) == SQLITE_OK &&
             sqlite3_exec(db, kTermsSchema, nullptr, nullptr, &text) == SQLITE_OK;
        if (!ok) {
            error = text ? text : openFailure(db);
        }
        sqlite3_free(text);
        ok = ok && SqliteSubstringIndex::ensure(db, log, error);
    } else {
        error = openFailure(db);
    }
    sqlite3_close(db);
    return ok;
}

bool DictdDatabase::open(const std::string& path, std::string& error, DictdLimits limits)
{
    close();
    m_limits = std::move(limits);
    sqlite3* db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (path == ":memory:" ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = openFailure(db);
        sqlite3_close(db);
        return false;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The substring index's triggers write its full-text table, which SQLite allows a
    // trigger only in a trusted schema. The schema is out of the clients' reach (the
    // authorizer refuses every change to it and checks what each trigger does on a
    // client's behalf), so nothing a client sends runs under this trust.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 1, nullptr);
    // FULL: a row the service has answered "1" for survives a crash of the machine too.
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // A row that INSERT OR REPLACE removes leaves the substring index through its trigger.
    sqlite3_exec(db, "PRAGMA recursive_triggers=ON", nullptr, nullptr, nullptr);
    if (path == ":memory:") {
        sqlite3_exec(db, kTermsSchema, nullptr, nullptr, nullptr);
        std::string ignored;
        SqliteSubstringIndex::ensure(db, {}, ignored);
    }
    // The first connection to a file whose write-ahead log was left over rebuilds the
    // log's index under an exclusive lock; a connection opened meanwhile waits for it
    // here (the busy handler below needs a statement's deadline), so that a busy file is
    // never taken for one without the substring index, whose triggers the access rules
    // would then refuse to every write of this connection.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    const std::optional<bool> indexed = SqliteSubstringIndex::present(db);
    if (!indexed) {
        error = openFailure(db);
        sqlite3_close(db);
        return false;
    }
    m_substringIndex = *indexed;
    const int valueBytes = m_limits.maxValueBytes;
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, valueBytes);
    // room for a statement that carries a few values of the largest size
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, valueBytes > (1 << 29) ? (1 << 30) : 2 * valueBytes);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxLikePatternBytes);
    // no attached files also rules out VACUUM, which attaches its copy
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    if (!m_functions.install(db, valueBytes)) {
        error = openFailure(db);
        sqlite3_close(db);
        return false;
    }
    sqlite3_set_authorizer(db, authorize, this);
    sqlite3_progress_handler(db, kProgressInterval, progress, this);
    sqlite3_busy_handler(db, busy, this);
    {
        std::lock_guard lock(m_handleMutex);
        m_db = db;
    }
    startDeadline(); // a busy file is waited for within one statement's time
    connectIndex();
    return true;
}

bool DictdDatabase::openShadow(const std::string& schema, std::string& error, DictdLimits limits)
{
    close();
    m_limits = std::move(limits);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = openFailure(db);
        sqlite3_close(db);
        return false;
    }
    char* text = nullptr;
    if (sqlite3_exec(db, schema.c_str(), nullptr, nullptr, &text) != SQLITE_OK) {
        error = text ? text : openFailure(db);
        sqlite3_free(text);
        sqlite3_close(db);
        return false;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    if (!m_functions.install(db, m_limits.maxValueBytes)) {
        error = openFailure(db);
        sqlite3_close(db);
        return false;
    }
    sqlite3_set_authorizer(db, authorize, this);
    std::lock_guard lock(m_handleMutex);
    m_db = db;
    return true;
}

bool DictdDatabase::check(std::string_view statement, bool readOnly, std::string& error)
{
    m_ended = Ended::No;
    sqlite3_stmt* stmt = prepareClient(statement, readOnly, error);
    sqlite3_finalize(stmt);
    return stmt != nullptr;
}

void DictdDatabase::connectIndex()
{
    // The full-text module reads its configuration and the schema when its table is first
    // used on a connection. Done here, as the service, that never happens while a
    // client's statement is checked.
    if (m_substringIndex) {
        runTrusted("SELECT rowid FROM 词汇表_trigram WHERE 词汇表_trigram MATCH 'abc' LIMIT 1");
    }
}

void DictdDatabase::close()
{
    std::lock_guard lock(m_handleMutex);
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

void DictdDatabase::interrupt()
{
    std::lock_guard lock(m_handleMutex);
    if (m_db) {
        sqlite3_interrupt(m_db);
    }
}

bool DictdDatabase::isTerminologyTable(const char* table, const char* database) const
{
    // no database: the table as written in the statement, without one
    if (!table || (database && sqlite3_stricmp(database, "main") != 0)) {
        return false;
    }
    for (const std::string& name : m_limits.tables) {
        if (sqlite3_stricmp(table, name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

int DictdDatabase::authorize(void* self, int action, const char* a, const char* b, const char* database,
                             const char* trigger)
{
    auto* d = static_cast<DictdDatabase*>(self);
    if (d->m_trusted || d->m_ownStatement) {
        return SQLITE_OK;
    }
    const bool rowAction =
        action == SQLITE_READ || action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE;
    if (rowAction && SqliteSubstringIndex::isIndexTable(a) &&
        (SqliteSubstringIndex::isIndexTrigger(trigger) || !d->m_clientPrepare)) {
        // the index's own triggers, and the full-text module's statements on its tables
        // while a statement runs; a client's statement naming them is refused below
        return SQLITE_OK;
    }
    if (action == SQLITE_PRAGMA && !d->m_clientPrepare && a && std::strcmp(a, "data_version") == 0) {
        return SQLITE_OK; // the full-text module asks whether another connection wrote
    }
    const int verdict = d->verdict(action, a, b, database);
    // SQLite reports some refusals (functions, virtual tables) as plain errors
    d->m_denied = d->m_denied || verdict == SQLITE_DENY;
    return verdict;
}

int DictdDatabase::verdict(int action, const char* a, const char* b, const char* database) const
{
    // What a trigger, view or common table expression does for the statement is asked
    // about here too, so the same rules hold for it.
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        // b is the function's name
        return DictdFunctions::isAllowed(b) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_READ:
        // A table used without reading any of its columns (count(*)) comes with an empty
        // column; SQLite also names a common table expression that way.
        return (b && !*b) || isTerminologyTable(a, database) ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        return isTerminologyTable(a, database) ? SQLITE_OK : SQLITE_DENY;
    default:
        // schema changes of every kind, transactions and savepoints, ATTACH, DETACH,
        // PRAGMA, REINDEX, ANALYZE
        return SQLITE_DENY;
    }
}

bool DictdDatabase::keepGoing()
{
    if (m_ended != Ended::No) {
        return false;
    }
    const auto now = Clock::now();
    if (now >= m_deadline) {
        m_ended = Ended::TimeLimit;
        return false;
    }
    if (m_stopCheck && now >= m_nextStopCheck) {
        m_nextStopCheck = now + kStopCheckInterval;
        if (m_stopCheck()) {
            m_ended = Ended::Stopped;
            return false;
        }
    }
    return true;
}

int DictdDatabase::progress(void* self)
{
    auto* d = static_cast<DictdDatabase*>(self);
    return d->m_trusted || d->keepGoing() ? 0 : 1;
}

int DictdDatabase::busy(void* self, int count)
{
    // Another connection holds the write lock: wait for it within this statement's own
    // deadline (the holder's statement is bounded by the same limit), a little longer
    // each time, and end the wait as soon as the client is gone.
    auto* d = static_cast<DictdDatabase*>(self);
    if (!d->keepGoing()) {
        return 0;
    }
    const auto pause = std::chrono::milliseconds(std::min(1 << std::min(count, 5), 20));
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, d->m_deadline - Clock::now()));
    return d->keepGoing() ? 1 : 0;
}

void DictdDatabase::startDeadline()
{
    const auto now = Clock::now();
    m_deadline = now + m_limits.statementTimeout;
    m_nextStopCheck = now + kStopCheckInterval;
    m_ended = Ended::No;
    m_denied = false;
}

bool DictdDatabase::runTrusted(const char* sql)
{
    m_trusted = true;
    const bool ok = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    m_trusted = false;
    return ok;
}

std::string DictdDatabase::failure(int rc) const
{
    switch (m_ended) {
    case Ended::TimeLimit:
        return "ended by the time limit";
    case Ended::Stopped:
        return "ended early";
    case Ended::No:
        break;
    }
    if (m_denied || (rc & 0xFF) == SQLITE_AUTH) {
        return "not allowed";
    }
    // the fixed text of the result code: SQLite's message would quote the statement
    return sqlite3_errstr(rc);
}

sqlite3_stmt* DictdDatabase::prepareClient(std::string_view statement, bool readOnly, std::string& error)
{
    if (!m_db) {
        error = "database not open";
        return nullptr;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_denied = false;
        m_clientPrepare = true;
        rc = sqlite3_prepare_v2(m_db, statement.data(), static_cast<int>(statement.size()), &stmt, &tail);
        m_clientPrepare = false;
        // After another program changed the schema the full-text module connects anew
        // inside the next prepare; connect it as the service and try once more.
        if (rc == SQLITE_OK || !m_denied || !m_substringIndex || attempt > 0) {
            break;
        }
        connectIndex();
    }
    if (rc != SQLITE_OK) {
        error = failure(sqlite3_extended_errcode(m_db));
        return nullptr;
    }
    if (!stmt) {
        error = "empty statement";
        return nullptr;
    }
    // One statement per command: a second one hidden behind the first is refused.
    std::string_view rest = statement.substr(static_cast<std::size_t>(tail - statement.data()));
    while (!rest.empty() && (rest.front() == ';' || rest.front() == ' ')) {
        rest.remove_prefix(1);
    }
    if (!SqlDialect::isBlank(rest)) {
        sqlite3_finalize(stmt);
        error = "more than one statement";
        return nullptr;
    }
    if (readOnly && !sqlite3_stmt_readonly(stmt)) {
        sqlite3_finalize(stmt);
        error = "not a read-only statement";
        return nullptr;
    }
    return stmt;
}

bool DictdDatabase::step(std::string_view statement, std::string_view parameter, bool readOnly,
                         DictdAllowance* allowance, int* columns, std::vector<std::string>* cells,
                         std::string& error)
{
    sqlite3_stmt* stmt = prepareClient(statement, readOnly, error);
    if (!stmt) {
        return false;
    }
    if (!parameter.empty() && sqlite3_bind_parameter_count(stmt) > 0) {
        sqlite3_bind_blob64(stmt, 1, parameter.data(), parameter.size(), SQLITE_TRANSIENT);
    }
    return run(stmt, allowance, columns, cells, error);
}

bool DictdDatabase::run(sqlite3_stmt* stmt, DictdAllowance* allowance, int* columns,
                        std::vector<std::string>* cells, std::string& error)
{
    int rc = SQLITE_OK;
    const int count = sqlite3_column_count(stmt);
    if (columns) {
        *columns = count;
    }
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!cells) {
            continue;
        }
        // building rows outside the virtual machine counts against the deadline too
        if (Clock::now() >= m_deadline) {
            m_ended = Ended::TimeLimit;
            rc = SQLITE_INTERRUPT;
            break;
        }
        for (int c = 0; c < count; ++c) {
            if (!allowance->take(wireBound(stmt, c) + sizeof(std::string))) {
                sqlite3_finalize(stmt);
                cells->clear();
                error = "rows over the memory budget";
                return false;
            }
            cells->push_back(wireValue(stmt, c));
        }
    }
    if (rc != SQLITE_DONE) {
        error = failure(rc == SQLITE_INTERRUPT ? rc : sqlite3_extended_errcode(m_db));
        sqlite3_finalize(stmt);
        if (cells) {
            cells->clear();
        }
        return false;
    }
    sqlite3_finalize(stmt);
    return true;
}

std::optional<bool> DictdDatabase::indexedQuery(std::string_view statement, DictdAllowance& allowance,
                                                int& columns, std::vector<std::string>& cells,
                                                std::string& error)
{
    if (!m_substringIndex) {
        return std::nullopt;
    }
    const auto query = SubstringQuery::recognize(statement);
    // a pattern over the limit is refused by LIKE itself, as the scan would be
    if (!query || query->pattern.size() > static_cast<std::size_t>(kMaxLikePatternBytes)) {
        return std::nullopt;
    }
    const auto search = SqliteSubstringIndex::search(*query);
    if (!search) {
        return std::nullopt;
    }
    // The client's statement passes the access rules first, as if it ran itself.
    sqlite3_stmt* checked = prepareClient(statement, true, error);
    if (!checked) {
        return false;
    }
    sqlite3_finalize(checked);
    sqlite3_stmt* stmt = nullptr;
    m_ownStatement = true;
    const int rc = sqlite3_prepare_v2(m_db, search->sql.c_str(), -1, &stmt, nullptr);
    m_ownStatement = false;
    if (rc != SQLITE_OK) {
        error = failure(sqlite3_extended_errcode(m_db));
        return false;
    }
    for (std::size_t i = 0; i < search->parameters.size(); ++i) {
        const std::string& p = search->parameters[i];
        sqlite3_bind_text64(stmt, static_cast<int>(i + 1), p.data(), p.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    return run(stmt, &allowance, &columns, &cells, error);
}

bool DictdDatabase::execute(std::string_view statement, std::string_view parameter, std::string& error)
{
    startDeadline();
    return step(statement, parameter, false, nullptr, nullptr, nullptr, error);
}

bool DictdDatabase::executeBatch(const std::vector<std::string>& statements, std::string& error)
{
    if (!m_db) {
        error = "database not open";
        return false;
    }
    if (statements.empty()) {
        error = "no statement";
        return false;
    }
    startDeadline();
    if (!runTrusted("BEGIN IMMEDIATE")) {
        error = failure(sqlite3_extended_errcode(m_db));
        return false;
    }
    for (const auto& s : statements) {
        if (!step(s, {}, false, nullptr, nullptr, nullptr, error)) {
            if (!sqlite3_get_autocommit(m_db)) {
                runTrusted("ROLLBACK");
            }
            return false;
        }
    }
    if (!runTrusted("COMMIT")) {
        error = failure(sqlite3_extended_errcode(m_db));
        if (!sqlite3_get_autocommit(m_db)) {
            runTrusted("ROLLBACK");
        }
        return false;
    }
    return true;
}

bool DictdDatabase::query(std::string_view statement, DictdAllowance& allowance, int& columns,
                          std::vector<std::string>& cells, std::string& error)
{
    cells.clear();
    startDeadline();
    if (const auto indexed = indexedQuery(statement, allowance, columns, cells, error)) {
        return *indexed;
    }
    return step(statement, {}, true, &allowance, &columns, &cells, error);
}

} // namespace lindora
