/*
 * Implements the term store on the dictionary service client. Every read goes through readQuery,
 * which runs a query, reads all listed fields and closes the record set while holding the client's
 * command lock; writes go as one batch. Each failure sets m_error through fail, which names a lost
 * connection instead of the given message.
 */
#include "dictionary/ServiceTermStore.h"

namespace lindora {

bool ServiceTermStore::fail(std::string_view refused)
{
    m_error = m_client.IsConnected() ? std::string(refused) : "与词库服务的连接已断开";
    return false;
}

std::optional<std::vector<std::string>> ServiceTermStore::readQuery(const std::string& statement,
                                                                    const std::vector<int>& fields)
{
    // Holding the lock keeps another thread's commands from coming between query, read and close
    // on the shared client.
    auto hold = m_client.holdCommands();
    const int recordSet = m_client.Query(statement);
    if (recordSet == 0) {
        return std::nullopt;
    }
    // The service answers "0" when it cannot send the rows (a reply over its size cap,
    // say), and the client then leaves the list as it was: the mark tells that apart
    // from a record set without rows, so a failed read never passes for the end.
    const std::string mark = "\x01";
    std::vector<std::string> values = {mark};
    const bool read = m_client.ReadAll(recordSet, fields, values);
    m_client.CloseRecordSet(recordSet);
    if (!read || (values.size() == 1 && values.front() == mark)) {
        return std::nullopt;
    }
    return values;
}

bool ServiceTermStore::findTerms(const std::vector<std::string>& words, std::vector<TermFields>& found)
{
    if (words.empty()) {
        return true;
    }
    static const std::vector<int> kFields = {1, 2, 3};
    const auto values = readQuery(TermStatements::find(words), kFields);
    if (!values) {
        return fail("词库服务没有回答查询");
    }
    // Values arrive flat, three per row in field order; an incomplete last group is dropped, so
    // seven values give two terms.
    for (std::size_t b = 0; b + 3 <= values->size(); b += 3) {
        TermFields fields;
        fields.word = (*values)[b];
        fields.meaning = (*values)[b + 1];
        fields.language = (*values)[b + 2];
        found.push_back(std::move(fields));
    }
    return true;
}

bool ServiceTermStore::writeTerms(const std::vector<TermFields>& rows)
{
    if (rows.empty()) {
        return true;
    }
    // The rows are sent as one batch, built by insertBatch with kStatementBytes passed as its
    // statement size.
    if (!m_client.ExecuteBatch(TermStatements::insertBatch(rows, kStatementBytes))) {
        return fail("词库服务拒绝了这批词条");
    }
    return true;
}

bool ServiceTermStore::readTerms(int after, std::size_t limit, std::vector<TermRow>& rows)
{
    const auto values = readQuery(TermStatements::slice(after, limit), DictionaryStatements::allFields());
    if (!values) {
        return fail("词库服务没有回答查询");
    }
    std::vector<TermRow> slice = DictionaryStatements::rowsFromValues(*values);
    rows.insert(rows.end(), std::make_move_iterator(slice.begin()), std::make_move_iterator(slice.end()));
    return true;
}

std::optional<std::size_t> ServiceTermStore::countTerms()
{
    // The count arrives as the single value of field 1.
    const auto values = readQuery(TermStatements::count(), {1});
    if (!values || values->empty()) {
        fail("词库服务没有回答查询");
        return std::nullopt;
    }
    const int count = RemoteDbClient::ReplyNumber(values->front());
    // ReplyNumber gives 0 for a reply that is not a number, and a negative count is clamped to 0.
    return count < 0 ? 0 : static_cast<std::size_t>(count);
}

} // namespace lindora
