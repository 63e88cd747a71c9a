#include "translate/DictionaryTermLookup.h"

#include "dictionary/DictionaryStatements.h"

#include <stop_token>

namespace lindora {

namespace {

constexpr std::string_view kHead = "SELECT 单词,词义,类别,地域 FROM 词汇表 WHERE 单词 IN (";
constexpr std::string_view kTail = ") ORDER BY 单词,编号";
const std::vector<int> kFields = {1, 2, 3, 4};

} // namespace

std::vector<std::string> DictionaryTermLookup::Statements(const std::vector<std::string>& terms,
                                                          std::size_t statementBytes)
{
    std::vector<std::string> statements;
    std::string statement;
    for (const std::string& term : terms) {
        const std::string literal = SqlStringLiteral(term);
        if (!statement.empty() && statement.size() + 1 + literal.size() + kTail.size() > statementBytes) {
            statements.push_back(statement.append(kTail));
            statement.clear();
        }
        statement.append(statement.empty() ? kHead : ",").append(literal);
    }
    if (!statement.empty()) {
        statements.push_back(statement.append(kTail));
    }
    return statements;
}

std::optional<std::vector<TermEntry>> DictionaryTermLookup::lookUp(const std::vector<std::string>& terms,
                                                                   std::stop_token stop)
{
    std::vector<TermEntry> entries;
    for (const std::string& statement : Statements(terms, m_statementBytes)) {
        if (stop.stop_requested()) {
            return std::nullopt;
        }
        // the statement, its read and its close belong together
        auto hold = m_client.holdCommands();
        const int recordSet = m_client.Query(statement);
        ++m_requests;
        if (recordSet == 0) {
            return std::nullopt;
        }
        std::vector<std::string> values;
        const bool read = m_client.ReadAll(recordSet, kFields, values);
        m_client.CloseRecordSet(recordSet);
        m_requests += 2;
        if (!read) {
            return std::nullopt;
        }
        for (std::size_t b = 0; b + kFields.size() <= values.size(); b += kFields.size()) {
            entries.push_back({std::move(values[b]), std::move(values[b + 1]), std::move(values[b + 2]),
                               std::move(values[b + 3])});
        }
    }
    return entries;
}

TermCheckResult DictionaryTermCheck::run(std::string_view source, std::string_view translation,
                                         std::stop_token stop)
{
    m_requests = 0;
    RemoteDbClient client;
    client.setConnectTimeout(m_options.connectTimeout);
    // Closing the client ends a connect or an exchange in flight.
    std::stop_callback closeOnStop(stop, [&client] { client.Close(); });
    if (!client.Connect(m_address, m_options.port, kRequestTimeoutMs)) {
        TermCheckResult result;
        result.status = stop.stop_requested() ? TermCheckResult::Status::Stopped
                                              : TermCheckResult::Status::ConnectionFailed;
        return result;
    }
    DictionaryTermLookup lookup(client);
    TermCheckResult result = CheckTerms(source, translation, lookup, stop);
    m_requests = lookup.requests();
    client.Close();
    return result;
}

} // namespace lindora
