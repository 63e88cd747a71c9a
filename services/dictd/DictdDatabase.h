#pragma once

#include "DictdFunctions.h"
#include "DictionaryStore.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lindora {

// One SQLite connection of the dictionary service (each client connection has its own,
// so readers never wait for each other and writers queue on the busy timeout). Takes
// and gives UTF-8 statements; query results come back in wire form (GB18030 text).
//
// Clients send whole statements by design, so the authorizer lets a statement do only
// what the page's statements need: read and write rows of the terminology tables. It
// refuses every schema change (tables, indexes, triggers, views, virtual tables),
// transaction control, ATTACH/DETACH, PRAGMA, reads and writes of any other table
// (sqlite_sequence and sqlite_schema included), also when a view or trigger would do it
// on a statement's behalf. Limits bound what a statement costs: a deadline through the
// progress handler, the length of any value, no attached files, no extensions, and only
// the SQL functions whose single call cannot outrun the deadline (DictdFunctions).
// Waiting for another connection's write lock counts against the deadline too.
class DictdDatabase final : public DictionaryStore, public StatementCheck {
public:
    // How long the service's own start-up waits for a lock on the file.
    static constexpr int kBusyTimeoutMs = 5000;

    DictdDatabase() = default;
    ~DictdDatabase() override;
    DictdDatabase(const DictdDatabase&) = delete;
    DictdDatabase& operator=(const DictdDatabase&) = delete;

    // Run once by the service before it listens: creates the file when missing, switches
    // it to the WAL journal, creates the table 词汇表 when the file has none and the
    // substring index when the file has none (log hears about its building).
    static bool prepareFile(const std::string& path, std::string& error,
                            const std::function<void(const std::string&)>& log = {});

    // ":memory:" opens a private in-memory database (tests, fuzzing).
    bool open(const std::string& path, std::string& error, DictdLimits limits = {});
    // A private in-memory database with the given tables (CREATE TABLE statements), whose
    // statements are prepared, never run: the access rules for another database.
    bool openShadow(const std::string& schema, std::string& error, DictdLimits limits);
    void close() override;
    bool isOpen() const { return m_db != nullptr; }

    // Asked about every 20 ms while a statement runs, on the thread that runs it: true
    // ends the statement (its client went away or gave up on it).
    void setStopCheck(std::function<bool()> check) override { m_stopCheck = std::move(check); }

    // Runs one statement to its end (rows of a SELECT are stepped over). A non-empty
    // parameter is bound as a blob to the statement's first "?" when it has one.
    // Errors are fixed texts that never quote the statement or its values.
    bool execute(std::string_view statement, std::string_view parameter, std::string& error) override;

    // Runs the statements in one transaction: all of them take effect or none. The
    // deadline covers the whole batch, since it holds the write lock throughout.
    bool executeBatch(const std::vector<std::string>& statements, std::string& error) override;

    // Runs one read-only statement and collects its rows, row after row, as wire values:
    // text in GB18030, numbers in decimal, NULL as empty, blobs as their bytes. Before
    // each value is built the allowance is asked for its room (at most the value's wire
    // size plus its keeping); a refusal ends the query.
    bool query(std::string_view statement, DictdAllowance& allowance, int& columns,
               std::vector<std::string>& cells, std::string& error) override;

    // Prepares the statement under the access rules without running it.
    bool check(std::string_view statement, bool readOnly, std::string& error) override;

    // How the last statement ended.
    Ended lastEnded() const override { return m_ended; }

    // Makes a running statement stop soon; safe from any thread while the connection is open.
    void interrupt() override;

private:
    static int authorize(void* self, int action, const char* a, const char* b, const char* database,
                         const char* trigger);
    static int progress(void* self);
    static int busy(void* self, int count);
    // False once the statement's deadline has passed or the stop check says so (asked at
    // most every 20 ms); records why in m_ended.
    bool keepGoing();
    int verdict(int action, const char* a, const char* b, const char* database) const;
    bool isTerminologyTable(const char* table, const char* database) const;
    void startDeadline();
    bool runTrusted(const char* sql);
    void connectIndex();
    std::string failure(int rc) const;
    // The client's statement, prepared under the access rules; nullptr with the reason.
    sqlite3_stmt* prepareClient(std::string_view statement, bool readOnly, std::string& error);
    bool step(std::string_view statement, std::string_view parameter, bool readOnly,
              DictdAllowance* allowance, int* columns, std::vector<std::string>* cells, std::string& error);
    // Steps a prepared statement to its end, collecting rows when cells is given; takes
    // the statement and finalizes it.
    bool run(sqlite3_stmt* stmt, DictdAllowance* allowance, int* columns, std::vector<std::string>* cells,
             std::string& error);
    // The page's substring search answered from the index; nothing when it does not apply.
    std::optional<bool> indexedQuery(std::string_view statement, DictdAllowance& allowance, int& columns,
                                     std::vector<std::string>& cells, std::string& error);

    DictdLimits m_limits;
    std::function<bool()> m_stopCheck;
    // The service's own statements (BEGIN, COMMIT, ROLLBACK) pass the authorizer and
    // are never ended early. Only the connection's thread touches these.
    bool m_trusted = false;
    bool m_denied = false; // the authorizer refused something since the last prepare
    // The service's own look-up in the substring index: its text is the service's, the
    // client's values are bound parameters. It runs under the deadline like any other.
    bool m_ownStatement = false;
    // While the client's statement is being prepared. The full-text module prepares
    // statements of its own on its tables while a statement runs; those are let through.
    bool m_clientPrepare = false;
    bool m_substringIndex = false;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_nextStopCheck;
    Ended m_ended = Ended::No;
    DictdFunctions m_functions{[this] { return keepGoing(); }};

    // close() and interrupt() may come from different threads
    std::mutex m_handleMutex;
    sqlite3* m_db = nullptr;
};

} // namespace lindora
