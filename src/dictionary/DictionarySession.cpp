#include "dictionary/DictionarySession.h"

#include "core/Config.h"

namespace lindora {

DictionaryOptions DictionaryOptions::fromConfig(const Config& config)
{
    DictionaryOptions options;
    options.port = config.intValue("dictionary.port", RemoteDbClient::kDefaultPort, 1, 65535);
    options.connectTimeout = std::chrono::seconds(config.intValue("dictionary.connect_timeout_seconds", 5, 1, 600));
    return options;
}

DictionarySession::DictionarySession(DictionaryOptions options) : m_options(options)
{
    m_client.setConnectTimeout(m_options.connectTimeout);
}

bool DictionarySession::ConnectDictionary(const std::string& address)
{
    if (m_closed.load()) {
        return false;
    }
    // A second start-up step finds the client connected: that is its outcome, not
    // the refusal the client gives to a second Connect.
    if (m_client.IsConnected()) {
        return true;
    }
    const bool connected = m_client.Connect(address, m_options.port, m_options.requestTimeoutMs);
    // A close that came while the connection was being made wins.
    if (connected && m_closed.load()) {
        m_client.Close();
        return false;
    }
    return connected;
}

std::vector<TermRow> DictionarySession::FillTermList(std::string_view statement)
{
    // Another thread's query must neither slip between these three requests nor
    // replace the record set before its rows have been read.
    auto hold = m_client.holdCommands();
    const int recordSet = m_client.Query(statement);
    m_currentRecordSet.store(recordSet);
    std::vector<std::string> values;
    m_client.ReadAll(recordSet, DictionaryStatements::allFields(), values);
    m_client.CloseRecordSet(recordSet);
    return DictionaryStatements::rowsFromValues(values);
}

std::vector<TermRow> DictionarySession::LoadDefaultTerms()
{
    return FillTermList(DictionaryStatements::defaultTerms());
}

std::vector<TermRow> DictionarySession::QueryTerms(std::string_view word, bool substring)
{
    return FillTermList(substring ? DictionaryStatements::substringQuery(word)
                                  : DictionaryStatements::exactQuery(word));
}

bool DictionarySession::AddTerm(const TermFields& fields)
{
    return m_client.Execute(DictionaryStatements::insert(fields));
}

bool DictionarySession::ChangeTerm(const TermFields& fields, int number)
{
    return m_client.Execute(DictionaryStatements::update(fields, number));
}

bool DictionarySession::DeleteTerm(int number)
{
    return m_client.Execute(DictionaryStatements::remove(number));
}

DictionarySession::KeepAliveOutcome DictionarySession::KeepAlive(const std::string& address)
{
    if (m_client.Execute(DictionaryStatements::keepAlive())) {
        return KeepAliveOutcome::Alive;
    }
    m_client.Close();
    return ConnectDictionary(address) ? KeepAliveOutcome::Reconnected : KeepAliveOutcome::Failed;
}

void DictionarySession::CloseDictionary()
{
    m_closed.store(true);
    m_client.Close();
}

} // namespace lindora
