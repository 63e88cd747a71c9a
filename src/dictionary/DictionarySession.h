#pragma once

#include "dictionary/DictionaryStatements.h"
#include "dictionary/FramedTransport.h"
#include "dictionary/RemoteDbClient.h"

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

class Config;

// Where and how the dictionary connects.
struct DictionaryOptions {
    int port = RemoteDbClient::kDefaultPort;
    int requestTimeoutMs = RemoteDbClient::kDefaultRequestTimeoutMs;
    std::chrono::milliseconds connectTimeout = FramedTransport::kDefaultConnectTimeout;

    // dictionary.port (10005) and dictionary.connect_timeout_seconds (5).
    static DictionaryOptions fromConfig(const Config& config);
};

// The dictionary page's session with the dictionary service (lindora-dictd), on
// the client's side and without widgets: the connection, the listing of a
// statement's rows, and the four changes. Every call blocks on the
// network, so the page runs them on its worker thread.
class DictionarySession final {
public:
    enum class KeepAliveOutcome { Alive, Reconnected, Failed };

    explicit DictionarySession(DictionaryOptions options = {});
    DictionarySession(const DictionarySession&) = delete;
    DictionarySession& operator=(const DictionarySession&) = delete;

    // Connects to address on the configured port (true at once when connected
    // already). Fails once CloseDictionary ran.
    bool ConnectDictionary(const std::string& address);
    // Runs the statement and returns its rows; a failed query gives no rows. The
    // query, its read and its close are one unit against other users of the client.
    std::vector<TermRow> FillTermList(std::string_view statement);
    std::vector<TermRow> LoadDefaultTerms();
    std::vector<TermRow> QueryTerms(std::string_view word, bool substring);

    bool AddTerm(const TermFields& fields);
    bool ChangeTerm(const TermFields& fields, int number);
    bool DeleteTerm(int number);

    // Alive when the service answers; otherwise the client is closed (a broken
    // connection would still block a new one) and connected again.
    KeepAliveOutcome KeepAlive(const std::string& address);

    // Closes the client, ending an exchange in flight; no later call reconnects.
    void CloseDictionary();

    // Whether the client holds a working connection: false once the service went away,
    // so an empty list can be told from a service that did not answer.
    bool isConnected() const { return m_client.IsConnected(); }

    // The record set the last FillTermList opened.
    int currentRecordSet() const { return m_currentRecordSet.load(); }
    RemoteDbClient& client() { return m_client; }

private:
    DictionaryOptions m_options;
    RemoteDbClient m_client;
    std::atomic<int> m_currentRecordSet{0};
    std::atomic<bool> m_closed{false};
};

} // namespace lindora
