#include "TermsDatabase.h"

#include <sqlite3.h>

namespace lindora::test {

std::string WriteTermsDatabase(const std::string& path, const std::string& rowsSql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        const std::string reason = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return reason;
    }
    const std::string sql =
        "CREATE TABLE 词汇表 (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 单词 TEXT NOT NULL COLLATE "
        "NOCASE, 词义 TEXT, 语种 TEXT, 类别 TEXT, 地域 TEXT);"
        "CREATE INDEX 词汇表_单词 ON 词汇表(单词);BEGIN;" +
        rowsSql + "COMMIT;";
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string reason;
    if (rc != SQLITE_OK)
        reason = error ? error : "error " + std::to_string(rc);
    sqlite3_free(error);
    sqlite3_close(db);
    return reason;
}

} // namespace lindora::test
