#pragma once

#include "MemoryStore.h"
#include "PostgresConnection.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lindora::storage {

// The translation memory in a PostgreSQL database (table memory_entries of
// data/postgresql-schema.sql), shared by every server that names it: the same entries,
// keys and times as SqliteMemoryStore. Entries are found through a unique index of
// language, the MD5 of the source and origin, so the index stays small however long the
// segments are, and two servers that learn the same segment at once make one entry.
//
// Look-ups run on a pool of connections, one per thread looking up at the moment; writes
// and imports on one connection of their own. While the database is out of reach, every
// call fails at once (a back-off shared by all the connections) and the store connects
// again by itself once it is back.
class PostgresMemoryStore final : public MemoryStore {
public:
    explicit PostgresMemoryStore(PostgresConnection::Log log = {});
    ~PostgresMemoryStore() override;
    PostgresMemoryStore(const PostgresMemoryStore&) = delete;
    PostgresMemoryStore& operator=(const PostgresMemoryStore&) = delete;

    // Connects and checks that the table is there and may be written.
    bool open(const std::string& location, std::string* error);

    std::optional<MemoryMatch> find(std::string_view language, std::string_view source, bool machineToo,
                                    std::string* error) override;
    bool apply(const std::vector<MemoryWrite>& writes, std::string* error, bool* busy = nullptr) override;
    bool entries(std::optional<MemoryOrigin> origin, const std::function<bool(const MemoryEntry&)>& entry,
                 std::string* error) override;
    std::optional<std::vector<std::string>> languages(std::optional<MemoryOrigin> origin,
                                                      std::string* error) override;
    std::unique_ptr<MemoryImport> beginImport(std::string* error) override;
    std::optional<MemoryCounts> counts(std::string* error) override;
    std::string describe() const override;

private:
    class Import;

    std::unique_ptr<PostgresConnection> makeConnection() const;
    std::unique_ptr<PostgresConnection> takeReader();
    void returnReader(std::unique_ptr<PostgresConnection> reader);
    // Runs a read on a pooled connection; on failure error says why.
    bool read(const std::string& sql, const PostgresParameters& parameters,
              const PostgresConnection::RowSink& sink, std::string* error);
    bool fail(std::string* error, const std::string& what, const std::string& why) const;

    PostgresConnection::Log m_log;
    std::string m_location;
    std::shared_ptr<PostgresBackoff> m_backoff = std::make_shared<PostgresBackoff>();

    std::mutex m_writeMutex;
    std::unique_ptr<PostgresConnection> m_writer;

    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<PostgresConnection>> m_readers;
};

} // namespace lindora::storage
