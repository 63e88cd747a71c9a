#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace lindora {

// One SQLite connection of the dictionary service (each client connection has its own,
// so readers never wait for each other and writers queue on the busy timeout). Takes
// and gives UTF-8 statements; query results come back in wire form (GBK text).
//
// Clients send whole statements by design, so the connection is confined to its one
// database file: ATTACH, DETACH and PRAGMA are refused, extensions cannot be loaded and
// the defensive mode keeps the schema from being written directly.
class DictdDatabase final {
public:
    static constexpr int kBusyTimeoutMs = 5000;

    DictdDatabase() = default;
    ~DictdDatabase();
    DictdDatabase(const DictdDatabase&) = delete;
    DictdDatabase& operator=(const DictdDatabase&) = delete;

    // Run once by the service before it listens: creates the file when missing, switches
    // it to the WAL journal and creates the table 词汇表 when the file has none.
    static bool prepareFile(const std::string& path, std::string& error);

    // ":memory:" opens a private in-memory database (tests, fuzzing).
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Runs one statement to its end (rows of a SELECT are stepped over). A non-empty
    // parameter is bound as a blob to the statement's first "?" when it has one.
    bool execute(std::string_view statement, std::string_view parameter, std::string& error);

    // Runs the statements in one transaction: all of them take effect or none.
    bool executeBatch(const std::vector<std::string>& statements, std::string& error);

    // Runs one statement and collects its rows, row after row, as wire values: text in
    // GBK, numbers in decimal, NULL as empty, blobs as their bytes. Fails when the rows
    // would take more than maxBytes.
    bool query(std::string_view statement, std::size_t maxBytes, int& columns,
               std::vector<std::string>& cells, std::string& error);

    // Makes a running statement stop soon; safe from any thread while the connection is open.
    void interrupt();

private:
    static void configure(sqlite3* db);
    bool step(std::string_view statement, std::string_view parameter, std::size_t maxBytes, int* columns,
              std::vector<std::string>* cells, std::string& error);

    // close() and interrupt() may come from different threads
    std::mutex m_handleMutex;
    sqlite3* m_db = nullptr;
};

} // namespace lindora
