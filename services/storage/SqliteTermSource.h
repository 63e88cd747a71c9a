#pragma once

#include "TermSource.h"

#include <sys/types.h>

struct sqlite3;

namespace lindora::storage {

// 词汇表 in an SQLite file that others write (lindora-dictd, lindora-terms, the seed
// builder, a script), opened read-only. Changes are seen through PRAGMA data_version
// on a connection kept for that alone, which changes whenever another connection
// (of any process) commits, and through the file's identity, which changes when
// the file is replaced by another one.
class SqliteTermSource final : public TermSource {
public:
    // busyTimeoutMs: how long a read waits for a writer that holds the file (a
    // lindora-dictd folding in a log a killed run left).
    explicit SqliteTermSource(std::string path, int busyTimeoutMs = 2000);
    ~SqliteTermSource() override;
    SqliteTermSource(const SqliteTermSource&) = delete;
    SqliteTermSource& operator=(const SqliteTermSource&) = delete;

    bool readTerms(const std::function<void(const TermRow&)>& row, std::string* error) override;
    TermChange pollChange(std::string* error) override;
    std::string describe() const override { return m_path; }

private:
    bool openWatch(std::string* error);
    void closeWatch();

    std::string m_path;
    int m_busyTimeoutMs;
    sqlite3* m_watch = nullptr;
    long long m_dataVersion = -1;
    bool m_watched = false; // a watch connection was open once
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace lindora::storage
