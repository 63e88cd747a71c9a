#pragma once

#include "dictionary/RemoteDbClient.h"
#include "dictionary/TermStore.h"

namespace lindora {

// 词汇表 behind the dictionary service, through a connected client of its own:
// finds and slices are "查询" statements each read with one "读所有" and closed; a
// write is one "多句执行" batch, which the service runs in one transaction.
//
// The sizes stay far inside what lindora-dictd allows, so a batch is never cut: a
// batch holds at most 1,000 rows in statements of at most 64 KiB (the service's
// statement length limit is twice its longest value, 1 MiB unless configured
// otherwise), about 100 KiB in all for ordinary terms, and runs in a few tens of
// milliseconds against the 2 s statement limit. A read reply stays far below the
// service's 16 MiB.
class ServiceTermStore final : public TermStore {
public:
    static constexpr std::size_t kWriteBatchRows = 1000;
    static constexpr std::size_t kStatementBytes = 64 * 1024;
    static constexpr std::size_t kFindBatchWords = 500;
    static constexpr std::size_t kReadSliceRows = 10000;

    explicit ServiceTermStore(RemoteDbClient& client) : m_client(client) {}

    bool findTerms(const std::vector<std::string>& words, std::vector<TermFields>& found) override;
    bool writeTerms(const std::vector<TermFields>& rows) override;
    bool readTerms(int after, std::size_t limit, std::vector<TermRow>& rows) override;
    std::optional<std::size_t> countTerms() override;

    std::string lastError() const override { return m_error; }
    bool broken() const override { return !m_client.IsConnected(); }

    std::size_t writeBatchRows() const override { return kWriteBatchRows; }
    std::size_t findBatchWords() const override { return kFindBatchWords; }
    std::size_t readSliceRows() const override { return kReadSliceRows; }

private:
    // Query, read the fields, close: the values, or nothing when one of them failed.
    std::optional<std::vector<std::string>> readQuery(const std::string& statement,
                                                      const std::vector<int>& fields);
    bool fail(std::string_view refused);

    RemoteDbClient& m_client;
    std::string m_error;
};

} // namespace lindora
