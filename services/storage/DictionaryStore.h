#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// What one client statement may touch and cost.
struct DictdLimits {
    // The tables whose rows clients read and write; nothing else is theirs.
    std::vector<std::string> tables = {"词汇表"};
    // A statement (a "多句执行" batch as a whole) that runs longer is ended.
    std::chrono::milliseconds statementTimeout{2000};
    // The longest text or blob a statement may make (SQLITE_LIMIT_LENGTH).
    int maxValueBytes = 1024 * 1024;
};

// Asked for room before each value of a query's rows is built; false stops the query.
class DictdAllowance {
public:
    virtual ~DictdAllowance() = default;
    virtual bool take(std::size_t bytes) = 0;
};

// Where the dictionary service runs one client connection's statements: a SQLite file
// (DictdDatabase) or a PostgreSQL database (PostgresDictionaryStore). Statements come in
// the SQLite dialect, UTF-8; query results go out in wire form (GB18030 text, numbers in
// decimal, NULL as empty). Errors are fixed texts that never quote a statement or its
// values. Each client connection has a store of its own, used from its thread only
// (interrupt() excepted).
class DictionaryStore {
public:
    // Why a statement was ended before its own end.
    enum class Ended { No, TimeLimit, Stopped };

    virtual ~DictionaryStore() = default;

    // Asked about every 20 ms while a statement runs, on the thread that runs it: true
    // ends the statement (its client went away or gave up on it).
    virtual void setStopCheck(std::function<bool()> check) = 0;

    // Runs one statement to its end (rows of a SELECT are stepped over). A non-empty
    // parameter is bound as a blob to the statement's first "?" when it has one.
    virtual bool execute(std::string_view statement, std::string_view parameter, std::string& error) = 0;
    // Runs the statements in one transaction: all of them take effect or none.
    virtual bool executeBatch(const std::vector<std::string>& statements, std::string& error) = 0;
    // Runs one read-only statement and collects its rows, row after row; before each
    // value is built the allowance is asked for its room, and a refusal ends the query.
    virtual bool query(std::string_view statement, DictdAllowance& allowance, int& columns,
                       std::vector<std::string>& cells, std::string& error) = 0;

    virtual Ended lastEnded() const = 0;
    // Makes a running statement stop soon; safe from any thread while the store is open.
    virtual void interrupt() = 0;
    virtual void close() = 0;
};

// The clients' access rules, asked before a statement goes to a database that cannot
// ask them itself: true when the statement (one, in the SQLite dialect) reads and writes
// only what a client may, and is read-only when readOnly is set; else the refusal.
class StatementCheck {
public:
    virtual ~StatementCheck() = default;
    virtual bool check(std::string_view statement, bool readOnly, std::string& error) = 0;
};

} // namespace lindora
