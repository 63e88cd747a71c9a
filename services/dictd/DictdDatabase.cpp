#include "DictdDatabase.h"

#include "SqlDialect.h"
#include "dictionary/TermsSchema.h"
#include "support/Text.h"

#include <cstdio>
#include <mutex>
#include <sqlite3.h>

namespace lindora {

namespace {

int authorize(void*, int action, const char*, const char*, const char*, const char*)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_PRAGMA:
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

std::string message(sqlite3* db)
{
    return db ? sqlite3_errmsg(db) : "out of memory";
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
        return data ? Utf8ToGbk(std::string_view(data, static_cast<std::size_t>(size))) : std::string();
    }
    }
}

} // namespace

DictdDatabase::~DictdDatabase()
{
    close();
}

void DictdDatabase::configure(sqlite3* db)
{
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // FULL: a row the service has answered "1" for survives a crash of the machine too.
    sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

bool DictdDatabase::prepareFile(const std::string& path, std::string& error)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        char* text = nullptr;
        ok = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &text) == SQLITE_OK &&
             sqlite3_exec(db, kTermsSchema, nullptr, nullptr, &text) == SQLITE_OK;
        if (!ok) {
            error = text ? text : message(db);
        }
        sqlite3_free(text);
    } else {
        error = message(db);
    }
    sqlite3_close(db);
    return ok;
}

bool DictdDatabase::open(const std::string& path, std::string& error)
{
    close();
    sqlite3* db = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (path == ":memory:" ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = message(db);
        sqlite3_close(db);
        return false;
    }
    configure(db);
    if (path == ":memory:") {
        sqlite3_exec(db, kTermsSchema, nullptr, nullptr, nullptr);
    }
    sqlite3_set_authorizer(db, authorize, nullptr);
    // ATTACH is refused by the authorizer; no attached files also rules out VACUUM INTO.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    std::lock_guard lock(m_handleMutex);
    m_db = db;
    return true;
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

bool DictdDatabase::step(std::string_view statement, std::string_view parameter, std::size_t maxBytes,
                         int* columns, std::vector<std::string>* cells, std::string& error)
{
    if (!m_db) {
        error = "database not open";
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(m_db, statement.data(), static_cast<int>(statement.size()), &stmt, &tail) !=
        SQLITE_OK) {
        error = message(m_db);
        return false;
    }
    if (!stmt) {
        error = "empty statement";
        return false;
    }
    // One statement per command: a second one hidden behind the first is refused.
    std::string_view rest = statement.substr(static_cast<std::size_t>(tail - statement.data()));
    while (!rest.empty() && (rest.front() == ';' || rest.front() == ' ')) {
        rest.remove_prefix(1);
    }
    if (!SqlDialect::isBlank(rest)) {
        sqlite3_finalize(stmt);
        error = "more than one statement";
        return false;
    }
    if (!parameter.empty() && sqlite3_bind_parameter_count(stmt) > 0) {
        sqlite3_bind_blob64(stmt, 1, parameter.data(), parameter.size(), SQLITE_TRANSIENT);
    }
    const int count = sqlite3_column_count(stmt);
    if (columns) {
        *columns = count;
    }
    std::size_t bytes = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!cells) {
            continue;
        }
        for (int c = 0; c < count; ++c) {
            cells->push_back(wireValue(stmt, c));
            bytes += cells->back().size() + sizeof(std::string);
        }
        if (bytes > maxBytes) {
            sqlite3_finalize(stmt);
            cells->clear();
            error = "result too large";
            return false;
        }
    }
    if (rc != SQLITE_DONE) {
        error = message(m_db);
        sqlite3_finalize(stmt);
        if (cells) {
            cells->clear();
        }
        return false;
    }
    sqlite3_finalize(stmt);
    return true;
}

bool DictdDatabase::execute(std::string_view statement, std::string_view parameter, std::string& error)
{
    return step(statement, parameter, 0, nullptr, nullptr, error);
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
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = message(m_db);
        return false;
    }
    for (const auto& s : statements) {
        if (!step(s, {}, 0, nullptr, nullptr, error)) {
            if (!sqlite3_get_autocommit(m_db)) {
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            }
            return false;
        }
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = message(m_db);
        if (!sqlite3_get_autocommit(m_db)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        return false;
    }
    return true;
}

bool DictdDatabase::query(std::string_view statement, std::size_t maxBytes, int& columns,
                          std::vector<std::string>& cells, std::string& error)
{
    cells.clear();
    return step(statement, {}, maxBytes, &columns, &cells, error);
}

} // namespace lindora
