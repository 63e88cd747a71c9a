#pragma once

#include "MemoryStore.h"

#include <mutex>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace lindora::storage {

// The translation memory in an SQLite file of its own (table memory_entries), in
// WAL mode: look-ups read while a write is in progress, and a write that was
// committed survives a crash of the server. Entries are found through a 64-bit
// hash of language and source, so the index stays small however long the
// segments are. Another process (lindora-translated memory import) may write the
// same file at the same time; each waits for the other's transaction.
class SqliteMemoryStore final : public MemoryStore {
public:
    SqliteMemoryStore();
    ~SqliteMemoryStore() override;
    SqliteMemoryStore(const SqliteMemoryStore&) = delete;
    SqliteMemoryStore& operator=(const SqliteMemoryStore&) = delete;

    // Opens the file, making it (and its table) when it is missing. A file that holds
    // other tables but no memory_entries (a terminology database named by mistake)
    // is refused. busyTimeoutMs: how long a write waits for another writer.
    bool open(const std::string& path, std::string* error, int busyTimeoutMs = 1000);

    std::optional<MemoryMatch> find(std::string_view language, std::string_view source, bool machineToo,
                                    std::string* error) override;
    bool apply(const std::vector<MemoryWrite>& writes, std::string* error, bool* busy = nullptr) override;
    bool entries(std::optional<MemoryOrigin> origin, const std::function<bool(const MemoryEntry&)>& entry,
                 std::string* error) override;
    std::optional<std::vector<std::string>> languages(std::optional<MemoryOrigin> origin,
                                                      std::string* error) override;
    std::unique_ptr<MemoryImport> beginImport(std::string* error) override;
    std::optional<MemoryCounts> counts(std::string* error) override;
    std::string describe() const override { return m_path; }

    // The key hash of a segment (stable: it is stored in the file).
    static std::int64_t keyHash(std::string_view language, std::string_view source);

private:
    class Import;
    struct Reader;

    sqlite3* openConnection(bool readOnly, std::string* error) const;
    std::unique_ptr<Reader> takeReader(std::string* error);
    void returnReader(std::unique_ptr<Reader> reader);
    // The id of the entry of (language, source, origin), 0 when none; -1 on failure.
    std::int64_t findExact(std::string_view language, std::string_view source, MemoryOrigin origin);
    bool upsert(const MemoryEntry& entry, bool keepHistory, bool* replaced);
    bool fail(std::string* error, const std::string& what) const;

    std::string m_path;
    int m_busyTimeoutMs = 1000;

    // the writer's connection and statements; one writer at a time
    std::mutex m_writeMutex;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_exact = nullptr;
    sqlite3_stmt* m_insert = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_replace = nullptr;
    sqlite3_stmt* m_use = nullptr;

    // connections for look-ups, one per thread that is looking up at the moment
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<Reader>> m_readers;
};

} // namespace lindora::storage
