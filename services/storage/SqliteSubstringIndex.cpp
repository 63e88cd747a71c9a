#include "SqliteSubstringIndex.h"

#include <chrono>
#include <cstring>
#include <sqlite3.h>

namespace lindora {

namespace {

constexpr const char* kTable = "词汇表";
constexpr const char* kTrigram = "词汇表_trigram";
constexpr const char* kTriggerPrefix = "词汇表_index_";

// The characters of a 单词 outside ASCII, as rows of 词汇表_chars. lindora_positions
// numbers the characters (a trigger may not hold a recursive query).
#define LINDORA_CHARS_OF(word, number)                                                                \
    "INSERT OR IGNORE INTO 词汇表_chars(字, 编号) SELECT substr(" word ", n, 1), " number               \
    " FROM lindora_positions WHERE n <= length(" word ") AND unicode(substr(" word ", n, 1)) > 127; " \
    "INSERT OR IGNORE INTO 词汇表_chars(字, 编号) SELECT '', " number " WHERE length(" word ") > 1024; "
#define LINDORA_DROP_CHARS_OF(word, number)                                                           \
    "DELETE FROM 词汇表_chars WHERE 编号 = " number " AND 字 IN (SELECT substr(" word                  \
    ", n, 1) FROM lindora_positions WHERE n <= length(" word ") UNION ALL SELECT ''); "

constexpr const char* kCreate =
    "CREATE VIRTUAL TABLE 词汇表_trigram USING fts5(单词, content='', tokenize='trigram', detail='full');"
    "CREATE TABLE 词汇表_chars(字 TEXT NOT NULL, 编号 INTEGER NOT NULL, PRIMARY KEY(字, 编号)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS lindora_positions(n INTEGER PRIMARY KEY);"
    "INSERT OR IGNORE INTO lindora_positions(n) WITH RECURSIVE p(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
    "FROM p WHERE n < 1024) SELECT n FROM p;"
    "CREATE TRIGGER 词汇表_index_insert AFTER INSERT ON 词汇表 BEGIN "
    "INSERT INTO 词汇表_trigram(rowid, 单词) VALUES (new.编号, new.单词); " LINDORA_CHARS_OF("new.单词", "new.编号")
    "END;"
    "CREATE TRIGGER 词汇表_index_delete AFTER DELETE ON 词汇表 BEGIN "
    "INSERT INTO 词汇表_trigram(词汇表_trigram, rowid, 单词) VALUES ('delete', old.编号, old.单词); "
    LINDORA_DROP_CHARS_OF("old.单词", "old.编号") "END;"
    "CREATE TRIGGER 词汇表_index_update AFTER UPDATE OF 编号, 单词 ON 词汇表 BEGIN "
    "INSERT INTO 词汇表_trigram(词汇表_trigram, rowid, 单词) VALUES ('delete', old.编号, old.单词); "
    LINDORA_DROP_CHARS_OF("old.单词", "old.编号")
    "INSERT INTO 词汇表_trigram(rowid, 单词) VALUES (new.编号, new.单词); " LINDORA_CHARS_OF("new.单词", "new.编号")
    "END;";

constexpr const char* kFill =
    "INSERT INTO 词汇表_trigram(rowid, 单词) SELECT 编号, 单词 FROM 词汇表;"
    "INSERT OR IGNORE INTO 词汇表_chars(字, 编号) SELECT substr(t.单词, p.n, 1), t.编号 FROM 词汇表 t "
    "JOIN lindora_positions p ON p.n <= length(t.单词) WHERE unicode(substr(t.单词, p.n, 1)) > 127;"
    "INSERT OR IGNORE INTO 词汇表_chars(字, 编号) SELECT '', 编号 FROM 词汇表 WHERE length(单词) > 1024;";

#undef LINDORA_CHARS_OF
#undef LINDORA_DROP_CHARS_OF

// Whether the schema names the object; nothing when the schema could not be read (a
// lock held too long, a damaged file), which is not the same as "absent".
std::optional<bool> hasObject(sqlite3* db, const char* name)
{
    sqlite3_stmt* stmt = nullptr;
    std::optional<bool> found;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) {
            found = rc == SQLITE_ROW;
        }
    }
    sqlite3_finalize(stmt);
    return found;
}

long long countRows(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    long long count = 0;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM 词汇表", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        count = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return count;
}

bool startsWith(const char* name, const char* prefix)
{
    return name && std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

} // namespace

std::optional<bool> SqliteSubstringIndex::present(sqlite3* db)
{
    return hasObject(db, kTrigram);
}

bool SqliteSubstringIndex::ensure(sqlite3* db, const std::function<void(const std::string&)>& log,
                                  std::string& error)
{
    const std::optional<bool> table = hasObject(db, kTable);
    const std::optional<bool> index = present(db);
    if (!table || !index) {
        error = std::string("cannot read the schema: ") + sqlite3_errmsg(db);
        return false;
    }
    if (!*table || *index) {
        return *index;
    }
    char* text = nullptr;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &text) != SQLITE_OK) {
        error = text ? text : "cannot begin";
        sqlite3_free(text);
        return false;
    }
    // another program may have built it while this one waited for the lock
    if (present(db).value_or(false)) {
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return true;
    }
    const long long rows = countRows(db);
    if (log) {
        log("building the substring index of 词汇表 (" + std::to_string(rows) + " terms)");
    }
    const auto start = std::chrono::steady_clock::now();
    if (sqlite3_exec(db, kCreate, nullptr, nullptr, &text) != SQLITE_OK ||
        sqlite3_exec(db, kFill, nullptr, nullptr, &text) != SQLITE_OK ||
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, &text) != SQLITE_OK) {
        error = text ? text : sqlite3_errmsg(db);
        sqlite3_free(text);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (log) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char took[32];
        std::snprintf(took, sizeof took, "%.1f", seconds);
        log(std::string("substring index of 词汇表 built in ") + took + " s");
    }
    return true;
}

bool SqliteSubstringIndex::isIndexTable(const char* name)
{
    return name && (std::strcmp(name, kTrigram) == 0 || startsWith(name, "词汇表_trigram_") ||
                    std::strcmp(name, "词汇表_chars") == 0 || std::strcmp(name, "lindora_positions") == 0);
}

bool SqliteSubstringIndex::isIndexTrigger(const char* name)
{
    return startsWith(name, kTriggerPrefix);
}

std::optional<SqliteSubstringIndex::Search> SqliteSubstringIndex::search(const SubstringQuery& query)
{
    if (query.table != kTable) {
        return std::nullopt;
    }
    const std::string limit = query.limit ? " LIMIT " + std::to_string(*query.limit) : std::string();
    // Candidates come from the index in 编号 order; the pattern itself decides, so the
    // index only has to hold every row that may match.
    const std::string phrases = query.phraseQuery(3);
    if (!phrases.empty()) {
        return Search{"SELECT t.* FROM 词汇表_trigram f JOIN 词汇表 t ON t.编号 = f.rowid WHERE 词汇表_trigram "
                      "MATCH ?1 AND t.单词 LIKE ?2 ORDER BY f.rowid" + limit,
                      {phrases, query.pattern}};
    }
    const std::vector<std::string> wide = query.wideCharacters();
    if (wide.empty()) {
        return std::nullopt;
    }
    // Candidates straight from 词汇表_chars's key (字, 编号), in 编号 order, so a common
    // character stops at the limit instead of gathering every row that holds it; the
    // words too long to be listed by character (under '') are few and merged in.
    // CROSS JOIN keeps 词汇表_chars the outer loop: ordered by 编号 either way, SQLite
    // might otherwise walk 词汇表 and look up each row's character instead.
    std::string listed = "SELECT t.* FROM 词汇表_chars c CROSS JOIN 词汇表 t ON t.编号 = c.编号 WHERE c.字 = ?1";
    std::vector<std::string> parameters{wide[0], query.pattern};
    if (wide.size() > 1) {
        listed += " AND EXISTS (SELECT 1 FROM 词汇表_chars d WHERE d.字 = ?3 AND d.编号 = c.编号)";
        parameters.push_back(wide[1]);
    }
    listed += " AND t.单词 LIKE ?2 ORDER BY c.编号" + limit;
    const std::string longWords = "SELECT t.* FROM 词汇表_chars c CROSS JOIN 词汇表 t ON t.编号 = c.编号 WHERE c.字 = '' "
                                  "AND t.单词 LIKE ?2 ORDER BY c.编号" +
                                  limit;
    return Search{"SELECT * FROM (" + listed + ") UNION ALL SELECT * FROM (" + longWords + ") ORDER BY 编号" + limit,
                  parameters};
}

} // namespace lindora
