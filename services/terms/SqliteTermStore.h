#pragma once

#include "dictionary/TermStore.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace lindora {

// 词汇表 in a SQLite file of its own, opened directly (the file lindora-dictd serves;
// both may use it at once: the service keeps it in WAL mode and each side waits for
// the other's writes).
class SqliteTermStore final : public TermStore {
public:
    static constexpr std::size_t kWriteBatchRows = 5000;
    static constexpr std::size_t kFindBatchWords = 1000;
    static constexpr std::size_t kReadSliceRows = 10000;

    SqliteTermStore() = default;
    ~SqliteTermStore() override;
    SqliteTermStore(const SqliteTermStore&) = delete;
    SqliteTermStore& operator=(const SqliteTermStore&) = delete;

    // Opens the file; with create, a missing file is made with an empty 词汇表. A file
    // without 词汇表 is refused. created tells whether the file was made.
    bool open(const std::string& path, bool create, std::string& error, bool* created = nullptr);

    bool findTerms(const std::vector<std::string>& words, std::vector<TermFields>& found) override;
    bool writeTerms(const std::vector<TermFields>& rows) override;
    bool readTerms(int after, std::size_t limit, std::vector<TermRow>& rows) override;
    std::optional<std::size_t> countTerms() override;

    std::string lastError() const override { return m_error; }
    bool broken() const override { return m_db == nullptr; }

    std::size_t writeBatchRows() const override { return kWriteBatchRows; }
    std::size_t findBatchWords() const override { return kFindBatchWords; }
    std::size_t readSliceRows() const override { return kReadSliceRows; }

private:
    bool fail();
    void close();
    sqlite3_stmt* prepare(sqlite3_stmt*& statement, const char* sql);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_slice = nullptr;
    std::string m_error;
};

} // namespace lindora
