#include "SqliteTermSource.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace lindora::storage {

namespace {

std::string_view columnText(sqlite3_stmt* statement, int column)
{
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string_view();
}

// Opens the file read-only; nothing and a reason when it cannot.
sqlite3* openReadOnly(const std::string& path, int busyTimeoutMs, std::string* error)
{
    sqlite3* db = nullptr;
    // SQLite would make a missing file on open; a term file that is gone is a failure.
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) {
        if (error) {
            *error = "cannot open database " + path + ": no such file";
        }
        return nullptr;
    }
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (error) {
            *error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        }
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, busyTimeoutMs);
    return db;
}

} // namespace

SqliteTermSource::SqliteTermSource(std::string path, int busyTimeoutMs)
    : m_path(std::move(path)), m_busyTimeoutMs(busyTimeoutMs)
{}

SqliteTermSource::~SqliteTermSource()
{
    closeWatch();
}

bool SqliteTermSource::readTerms(const std::function<void(const TermRow&)>& row, std::string* error)
{
    // A connection of its own for each read: it sees the file that is there now, also
    // when the previous one was replaced.
    sqlite3* db = openReadOnly(m_path, m_busyTimeoutMs, error);
    if (!db) {
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    // One statement is one read transaction: every row comes from the same state.
    const char* sql = "SELECT 编号, 单词, 词义, 语种, 类别, 地域 FROM 词汇表";
    bool ok = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK;
    int rc = SQLITE_OK;
    if (ok) {
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            TermRow term;
            term.id = sqlite3_column_int64(statement, 0);
            term.word = columnText(statement, 1);
            term.meaning = columnText(statement, 2);
            term.language = columnText(statement, 3);
            term.category = columnText(statement, 4);
            term.region = columnText(statement, 5);
            row(term);
        }
        ok = rc == SQLITE_DONE;
    }
    if (!ok && error) {
        *error = "cannot read table 词汇表 of " + m_path + ": " + sqlite3_errmsg(db);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

bool SqliteTermSource::openWatch(std::string* error)
{
    struct stat info{};
    if (::stat(m_path.c_str(), &info) != 0) {
        if (error) {
            *error = "cannot open database " + m_path + ": no such file";
        }
        return false;
    }
    m_watch = openReadOnly(m_path, m_busyTimeoutMs, error);
    if (!m_watch) {
        return false;
    }
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_dataVersion = -1;
    return true;
}

void SqliteTermSource::closeWatch()
{
    sqlite3_close(m_watch);
    m_watch = nullptr;
    m_dataVersion = -1;
}

TermChange SqliteTermSource::pollChange(std::string* error)
{
    bool replaced = false;
    if (m_watch) {
        // Another file under the name (a copy moved over it, a restored backup): the
        // open connection still reads the old one.
        struct stat info{};
        if (::stat(m_path.c_str(), &info) != 0 || info.st_dev != m_device || info.st_ino != m_inode) {
            closeWatch();
            replaced = true;
        }
    }
    if (!m_watch) {
        // back after a failure or a replacement: whatever happened meanwhile is a change
        replaced = replaced || m_watched;
        if (!openWatch(error)) {
            return TermChange::Failed;
        }
        m_watched = true;
    }
    sqlite3_stmt* statement = nullptr;
    long long version = -1;
    if (sqlite3_prepare_v2(m_watch, "PRAGMA data_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        version = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    if (version < 0) {
        if (error) {
            *error = "cannot watch " + m_path + ": " + sqlite3_errmsg(m_watch);
        }
        closeWatch();
        return TermChange::Failed;
    }
    const bool changed = replaced || (m_dataVersion >= 0 && version != m_dataVersion);
    m_dataVersion = version;
    return changed ? TermChange::Changed : TermChange::Unchanged;
}

} // namespace lindora::storage
