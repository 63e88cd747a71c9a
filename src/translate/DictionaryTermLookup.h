#pragma once

#include "dictionary/DictionarySession.h"
#include "dictionary/RemoteDbClient.h"
#include "translate/TermCheck.h"

#include <cstddef>
#include <string>
#include <vector>

namespace lindora {

// Looks terms up in the dictionary service's table 词汇表 through a connected
// RemoteDbClient: many terms per "查询" statement
//   SELECT 单词,词义,类别,地域 FROM 词汇表 WHERE 单词 IN ('a','b',...) ORDER BY 单词,编号
// each followed by one "读所有" and one "关闭记录集", so a check of a long text costs a
// few requests instead of one per word. The ORDER BY follows the column's index, so
// the service sorts nothing; a term's rows come in the order of their numbers.
class DictionaryTermLookup final : public TermLookup {
public:
    // Statements stay below this size (SQLite and the service take far longer ones;
    // smaller ones keep each answer quick to build and to read).
    static constexpr std::size_t kStatementBytes = 256 * 1024;

    explicit DictionaryTermLookup(RemoteDbClient& client, std::size_t statementBytes = kStatementBytes)
        : m_client(client), m_statementBytes(statementBytes)
    {}

    // nullopt when a statement fails (no record set, a read that does not arrive).
    std::optional<std::vector<TermEntry>> lookUp(const std::vector<std::string>& terms,
                                                 std::stop_token stop) override;

    // The requests sent so far (three per statement).
    std::size_t requests() const { return m_requests; }

    // The statements for these terms, each at most statementBytes long (a single term
    // longer than that gets a statement of its own).
    static std::vector<std::string> Statements(const std::vector<std::string>& terms,
                                               std::size_t statementBytes);

private:
    RemoteDbClient& m_client;
    std::size_t m_statementBytes;
    std::size_t m_requests = 0;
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
