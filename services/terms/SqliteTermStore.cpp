/*
 * Keeps the terminology table in a SQLite file opened directly. open() checks the file and its
 * table, or creates both, and the find, write and slice-read methods run on three prepared
 * statements that are made on first use and kept until close(). Each failing method records
 * SQLite's message through fail() for lastError() and returns false or nothing. A write batch goes
 * in one immediate transaction, so it is stored whole or not at all, and the busy timeout makes
 * this program and the service wait for each other's locks.
 */
#include "SqliteTermStore.h"

#include "dictionary/TermsSchema.h"

#include <sqlite3.h>
#include <sys/stat.h>

namespace lindora {

namespace {

// A NULL column gives the empty string. The byte count is read after the text, so it is the length
// of that UTF-8 text, and bytes after an embedded NUL are kept.
std::string columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                : std::string();
}

void bindText(sqlite3_stmt* statement, int index, const std::string& text)
{
    // SQLITE_STATIC makes SQLite use the caller's buffer without copying it, so the string must
    // stay alive and unchanged until the statement is stepped and reset or rebound.
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

} // namespace

SqliteTermStore::~SqliteTermStore()
{
    close();
}

void SqliteTermStore::close()
{
    // Statements are finalized before the connection is closed; finalizing a null statement does
    // nothing, so close() may run any number of times.
    for (sqlite3_stmt** statement : {&m_find, &m_insert, &m_slice}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

// Returns false so that callers can write "return fail();". Without a connection the message says
// that the database is not open.
bool SqliteTermStore::fail()
{
    m_error = m_db ? std::string("数据库出错：") + sqlite3_errmsg(m_db) : std::string("数据库没有打开");
    return false;
}

// Prepares the statement once and caches it in the given member; each later call only resets it
// and clears its bindings. When preparation fails the member stays null, the caller sees null, and
// the next call tries again.
sqlite3_stmt* SqliteTermStore::prepare(sqlite3_stmt*& statement, const char* sql)
{
    if (!statement && m_db) {
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    }
    if (statement) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }
    return statement;
}

bool SqliteTermStore::open(const std::string& path, bool create, std::string& error, bool* created)
{
    // Drops any earlier connection and its cached statements, so open() may be called again on the
    // same object.
    close();
    struct stat info {};
    // Existence is tested first because SQLITE_OPEN_CREATE would silently make a missing file; it
    // also decides whether the schema must be laid down.
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (!exists && !create) {
        error = "词库文件不存在：" + path;
        return false;
    }
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        error = "无法打开词库文件：" + std::string(m_db ? sqlite3_errmsg(m_db) : "内存不足");
        // sqlite3_open_v2 can leave a handle even when it fails; close() releases it.
        close();
        return false;
    }
    sqlite3_extended_result_codes(m_db, 1);
    // the service may be writing: wait for it as it waits for others
    sqlite3_busy_timeout(m_db, 10000);
    // a row this program reports as written survives a crash, as the service's do
    sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
    // WAL mode and the schema are set only for a file made here; an existing file keeps its own
    // settings.
    if (!exists) {
        char* message = nullptr;
        if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &message) != SQLITE_OK ||
            sqlite3_exec(m_db, kTermsSchema, nullptr, nullptr, &message) != SQLITE_OK) {
            error = "无法建立词库：" + std::string(message ? message : sqlite3_errmsg(m_db));
            sqlite3_free(message);
            close();
            return false;
        }
    }
    sqlite3_stmt* probe = nullptr;
    // With LIMIT 0 no rows are read, but preparation fails unless 词汇表 and all six columns exist.
    if (sqlite3_prepare_v2(m_db, "SELECT 编号,单词,词义,语种,类别,地域 FROM 词汇表 LIMIT 0", -1, &probe,
                           nullptr) != SQLITE_OK) {
        error = "文件中没有词汇表（" + std::string(sqlite3_errmsg(m_db)) + "）：" + path;
        sqlite3_finalize(probe);
        close();
        return false;
    }
    sqlite3_finalize(probe);
    if (created) {
        *created = !exists;
    }
    return true;
}

bool SqliteTermStore::findTerms(const std::vector<std::string>& words, std::vector<TermFields>& found)
{
    sqlite3_stmt* statement = prepare(m_find, "SELECT 单词,词义,语种 FROM 词汇表 WHERE 单词=?1");
    if (!statement) {
        return fail();
    }
    // Rows are appended to found, which is not cleared. A word may add several rows or none,
    // category and region stay empty, and a failure leaves the rows of earlier words in place.
    for (const std::string& word : words) {
        sqlite3_reset(statement);
        bindText(statement, 1, word);
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            found.push_back(
                {columnText(statement, 0), columnText(statement, 1), columnText(statement, 2), {}, {}});
        }
        if (rc != SQLITE_DONE) {
            return fail();
        }
    }
    return true;
}

bool SqliteTermStore::writeTerms(const std::vector<TermFields>& rows)
{
    // NOT EXISTS skips a row whose word, language and meaning already stand in the table. This
    // includes an identical row earlier in the same batch, since it is visible inside the
    // transaction.
    sqlite3_stmt* statement = prepare(
        m_insert, "INSERT INTO 词汇表(单词,词义,语种,类别,地域) SELECT ?1,?2,?3,?4,?5 WHERE NOT EXISTS "
                  "(SELECT 1 FROM 词汇表 WHERE 单词=?1 AND 语种=?3 AND 词义=?2)");
    if (!statement) {
        return fail();
    }
    // BEGIN IMMEDIATE takes the write lock before the first insert, and the busy timeout lets it
    // wait for a writer on the other side. An empty batch commits an empty transaction and returns
    // true.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail();
    }
    for (const TermFields& row : rows) {
        sqlite3_reset(statement);
        bindText(statement, 1, row.word);
        bindText(statement, 2, row.meaning);
        bindText(statement, 3, row.language);
        bindText(statement, 4, row.category);
        bindText(statement, 5, row.region);
        if (sqlite3_step(statement) != SQLITE_DONE) {
            // fail() runs before the rollback so that m_error keeps the insert's message; the
            // reset then ends the statement's run before ROLLBACK.
            fail();
            sqlite3_reset(statement);
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    sqlite3_reset(statement);
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

bool SqliteTermStore::readTerms(int after, std::size_t limit, std::vector<TermRow>& rows)
{
    // Pages by key: rows with 编号 above after, in ascending order, at most limit of them, appended
    // to rows. For the next slice the caller passes the last 编号 it got, e.g. after=0 and
    // limit=10000 first, then the last number of that slice.
    sqlite3_stmt* statement = prepare(
        m_slice, "SELECT 编号,单词,词义,语种,类别,地域 FROM 词汇表 WHERE 编号>?1 ORDER BY 编号 LIMIT ?2");
    if (!statement) {
        return fail();
    }
    sqlite3_bind_int64(statement, 1, after);
    sqlite3_bind_int64(statement, 2, static_cast<sqlite3_int64>(limit));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        TermRow row;
        row.number = sqlite3_column_int(statement, 0);
        row.fields = {columnText(statement, 1), columnText(statement, 2), columnText(statement, 3),
                      columnText(statement, 4), columnText(statement, 5)};
        rows.push_back(std::move(row));
    }
    sqlite3_reset(statement);
    // fail() always returns false, so this is true only when the step loop reached SQLITE_DONE.
    return rc == SQLITE_DONE || fail();
}

// Prepared on each call and finalized at the end, not cached. Nothing is returned when preparing
// or stepping fails, and m_error then holds the reason.
std::optional<std::size_t> SqliteTermStore::countTerms()
{
    sqlite3_stmt* statement = nullptr;
    if (!m_db ||
        sqlite3_prepare_v2(m_db, "SELECT count(*) FROM 词汇表", -1, &statement, nullptr) != SQLITE_OK) {
        fail();
        return std::nullopt;
    }
    std::optional<std::size_t> count;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        count = static_cast<std::size_t>(sqlite3_column_int64(statement, 0));
    } else {
        fail();
    }
    sqlite3_finalize(statement);
    return count;
}

} // namespace lindora
