/*
 * Splits a list of terms into batched IN-list statements, runs them side by side over one or more
 * connected clients, and gathers the rows. It also opens and closes the connections for a whole
 * check. DictionaryTermCheck::run connects and hands the connected clients to a
 * DictionaryTermLookup. Its lookUp calls Statements to split the terms, then run once per
 * statement. Every thread adds the requests it sends to the atomic m_requests, which
 * DictionaryTermCheck::run copies out once CheckTerms is done.
 */
#include "translate/DictionaryTermLookup.h"

#include "dictionary/DictionaryStatements.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace lindora {

namespace {

constexpr std::string_view kHead = "SELECT 单词,词义,类别,地域 FROM 词汇表 WHERE 单词 IN (";
constexpr std::string_view kTail = ") ORDER BY 单词,编号";
// The four columns of the SELECT, in order. ReadAll returns their values flat, row after row, and
// run regroups them four at a time.
const std::vector<int> kFields = {1, 2, 3, 4};

} // namespace

std::vector<std::string> DictionaryTermLookup::Statements(const std::vector<std::string>& terms,
                                                          std::size_t statementBytes, std::size_t count)
{
    std::vector<std::string> literals;
    literals.reserve(terms.size());
    std::size_t total = 0;
    for (const std::string& term : terms) {
        literals.push_back(SqlStringLiteral(term));
        // The +1 counts the comma before each literal. The first literal follows kHead instead, so
        // total is at most one byte too high.
        total += literals.back().size() + 1;
    }
    if (literals.empty()) {
        return {};
    }
    const std::size_t room =
        statementBytes > kHead.size() + kTail.size() ? statementBytes - kHead.size() - kTail.size() : 1;
    count = std::max<std::size_t>(count, 1);
    const std::size_t needed = (total + room - 1) / room;
    // Example: with total 1000, room 300 and count 2, needed is 4, already a multiple of 2, and
    // share is 250. With total 100, needed is 1, rounded up to 2 statements of about 50 bytes, so
    // both clients get work.
    const std::size_t statementCount = std::max<std::size_t>((needed + count - 1) / count * count, 1);
    const std::size_t share = (total + statementCount - 1) / statementCount;

    std::vector<std::string> statements;
    std::string statement;
    std::size_t filled = 0;
    for (const std::string& literal : literals) {
        // A statement is closed before a literal that would overflow room, or once it has reached
        // its share. An empty statement always takes the literal, so a literal longer than room
        // still gets a statement of its own.
        if (!statement.empty() && (filled + literal.size() + 1 > room || filled >= share)) {
            statements.push_back(statement.append(kTail));
            statement.clear();
            filled = 0;
        }
        statement.append(statement.empty() ? kHead : ",").append(literal);
        filled += literal.size() + 1;
    }
    statements.push_back(statement.append(kTail));
    return statements;
}

std::optional<std::vector<TermEntry>> DictionaryTermLookup::run(RemoteDbClient& client,
                                                                const std::string& statement)
{
    // the statement, its read and its close belong together
    auto hold = client.holdCommands();
    const int recordSet = client.Query(statement);
    ++m_requests;
    // A record set number of 0 means the query failed. Nothing is open to read or close, so only
    // the query is counted.
    if (recordSet == 0) {
        return std::nullopt;
    }
    std::vector<std::string> values;
    const bool read = client.ReadAll(recordSet, kFields, values);
    // The record set is closed even when the read failed, and the read and the close count as two
    // requests.
    client.CloseRecordSet(recordSet);
    m_requests += 2;
    if (!read) {
        return std::nullopt;
    }
    std::vector<TermEntry> entries;
    entries.reserve(values.size() / kFields.size());
    // Any trailing partial row is dropped.
    for (std::size_t b = 0; b + kFields.size() <= values.size(); b += kFields.size()) {
        entries.push_back({std::move(values[b]), std::move(values[b + 1]), std::move(values[b + 2]),
                           std::move(values[b + 3])});
    }
    return entries;
}

std::optional<std::vector<TermEntry>> DictionaryTermLookup::lookUp(const std::vector<std::string>& terms,
                                                                   std::stop_token stop)
{
    if (m_clients.empty()) {
        return std::nullopt;
    }
    const std::vector<std::string> statements = Statements(terms, m_statementBytes, m_clients.size());
    // One slot per statement, so the answers stay in statement order whichever thread fills them.
    std::vector<std::optional<std::vector<TermEntry>>> answers(statements.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex retryMutex;
    std::vector<std::size_t> retry; // guarded by retryMutex
    // Each client takes the next statement until none is left. A statement that fails
    // on a further client goes back to the first one, and that client is given up: the
    // service may have closed it at once (it refuses connections beyond its limit that
    // way). One that fails on the first client fails the lookup.
    const auto work = [&](RemoteDbClient& client, bool first) {
        // Each thread takes its index from the shared counter, so no statement is run twice. A set
        // failed flag or a stop makes every thread stop taking more.
        for (std::size_t k = next++; k < statements.size() && !failed && !stop.stop_requested(); k = next++) {
            answers[k] = run(client, statements[k]);
            if (answers[k]) {
                continue;
            }
            if (first) {
                failed = true;
            } else {
                std::lock_guard lock(retryMutex);
                retry.push_back(k);
            }
            // Either way this client takes no more statements. A failed helper leaves its slot
            // empty until the retry below.
            return;
        }
    };
    {
        // The jthreads join when this block ends, so every helper has finished before the retry
        // loop reads retry and answers without a lock.
        std::vector<std::jthread> helpers;
        for (std::size_t c = 1; c < m_clients.size() && c < statements.size(); ++c) {
            helpers.emplace_back([&work, client = m_clients[c]] { work(*client, false); });
        }
        work(*m_clients.front(), true);
    }
    for (const std::size_t k : retry) {
        if (failed || stop.stop_requested()) {
            break;
        }
        // Retries run one after another on the first client, and a failure here fails the whole
        // lookup.
        answers[k] = run(*m_clients.front(), statements[k]);
        failed = !answers[k];
    }
    if (failed || stop.stop_requested()) {
        return std::nullopt;
    }
    // Past the check above, every slot holds a value: each index was either answered or retried,
    // and a failed retry sets failed.
    std::vector<TermEntry> entries;
    for (auto& answer : answers) {
        std::move(answer->begin(), answer->end(), std::back_inserter(entries));
    }
    return entries;
}

TermCheckResult DictionaryTermCheck::run(std::string_view source, std::string_view translation,
                                         std::stop_token stop)
{
    m_requests = 0;
    std::vector<std::unique_ptr<RemoteDbClient>> clients;
    for (std::size_t c = 0; c < kConnections; ++c) {
        clients.push_back(std::make_unique<RemoteDbClient>());
        clients.back()->setConnectTimeout(m_options.connectTimeout);
    }
    // Closing the clients ends a connect or an exchange in flight.
    std::stop_callback closeOnStop(stop, [&clients] {
        for (const auto& client : clients) {
            client->Close();
        }
    });
    // connected is always a prefix of clients, because the loop stops at the first client that
    // fails to connect.
    std::vector<RemoteDbClient*> connected;
    for (const auto& client : clients) {
        if (!client->Connect(m_address, m_options.port, kRequestTimeoutMs)) {
            break; // the first one decides whether the service is there
        }
        connected.push_back(client.get());
    }
    if (connected.empty()) {
        TermCheckResult result;
        // With no connection, a stop during connecting is told apart from an unreachable service.
        result.status = stop.stop_requested() ? TermCheckResult::Status::Stopped
                                              : TermCheckResult::Status::ConnectionFailed;
        return result;
    }
    DictionaryTermLookup lookup(connected);
    TermCheckResult result = CheckTerms(source, translation, lookup, stop);
    m_requests = lookup.requests();
    for (RemoteDbClient* client : connected) {
        client->Close();
    }
    return result;
}

} // namespace lindora
