#pragma once

#include "dictionary/DictionarySession.h"
#include "dictionary/RemoteDbClient.h"
#include "translate/TermCheck.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace lindora {

// Looks terms up in the dictionary service's table 词汇表 through connected
// RemoteDbClients: many terms per "查询" statement
//   SELECT 单词,词义,类别,地域 FROM 词汇表 WHERE 单词 IN ('a','b',...) ORDER BY 单词,编号
// each followed by one "读所有" and one "关闭记录集", so a check of a long text costs a
// few requests instead of one per word. The ORDER BY follows the column's index, so
// the service sorts nothing; a term's rows come in the order of their numbers.
//
// With several clients (connections), the statements run side by side, one client
// per thread: the service answers each connection on a thread of its own.
class DictionaryTermLookup final : public TermLookup {
public:
    // Statements stay below this size (SQLite and the service take far longer ones;
    // smaller ones keep each answer quick to build and to read).
    static constexpr std::size_t kStatementBytes = 256 * 1024;

    explicit DictionaryTermLookup(std::vector<RemoteDbClient*> clients,
                                  std::size_t statementBytes = kStatementBytes)
        : m_clients(std::move(clients)), m_statementBytes(statementBytes)
    {}

    // nullopt when a statement fails (no record set, a read that does not arrive).
    std::optional<std::vector<TermEntry>> lookUp(const std::vector<std::string>& terms,
                                                 std::stop_token stop) override;

    // The requests sent so far (three per statement).
    std::size_t requests() const { return m_requests.load(); }

    // The statements for these terms: as few as keep each within statementBytes (a
    // single longer term gets one of its own), their number a multiple of count so
    // that count clients share them evenly, the terms spread evenly over them.
    static std::vector<std::string> Statements(const std::vector<std::string>& terms,
                                               std::size_t statementBytes, std::size_t count = 1);

private:
    std::optional<std::vector<TermEntry>> run(RemoteDbClient& client, const std::string& statement);

    std::vector<RemoteDbClient*> m_clients;
    std::size_t m_statementBytes;
    std::atomic<std::size_t> m_requests{0};
};

// The check of the text page against the dictionary service: a connection of its own
// to the server address (the port and connect time-out of the dictionary options),
// the lookups, then the connection closed. ConnectionFailed when the service cannot
// be reached. A stop ends the exchange in flight at once.
//
// Its own connection, not the dictionary page's: the page's requests may wait up to
// 100 minutes and its keep-alive reconnects only every 4 minutes, while a check is
// short and should work as soon as the service answers; a connection of its own
// also keeps the check's record sets and big statements out of the page's way.
class DictionaryTermCheck final {
public:
    // A check's request never waits longer than this for its answer.
    static constexpr int kRequestTimeoutMs = 30000;
    // Connections a check opens (a second one that fails is done without).
    static constexpr std::size_t kConnections = 2;

    DictionaryTermCheck(std::string address, DictionaryOptions options)
        : m_address(std::move(address)), m_options(options)
    {}

    TermCheckResult run(std::string_view source, std::string_view translation, std::stop_token stop = {});

    // Requests sent by the last run (benchmarks).
    std::size_t requests() const { return m_requests; }

private:
    std::string m_address;
    DictionaryOptions m_options;
    std::size_t m_requests = 0;
};

} // namespace lindora
