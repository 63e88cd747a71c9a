/*
 * Builds a terminology database for tests with SQLite: it opens or creates the file, runs the
 * shared schema and then the caller's rows in one batch, and reports any failure as text instead
 * of throwing.
 */
#include "TermsDatabase.h"

#include "dictionary/TermsSchema.h"

#include <sqlite3.h>

namespace lindora::test {

std::string WriteTermsDatabase(const std::string& path, const std::string& rowsSql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        // sqlite3_open can return a handle even when it fails, so that handle supplies the message
        // and is closed too.
        const std::string reason = db ? sqlite3_errmsg(db) : "cannot open";
        sqlite3_close(db);
        return reason;
    }
    // The schema is joined to "BEGIN;" with no separator, so it has to end a statement; the rows
    // all go into one transaction.
    const std::string sql = std::string(kTermsSchema) + "BEGIN;" + rowsSql + "COMMIT;";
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
