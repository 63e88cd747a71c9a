#pragma once

#include "DictionaryStore.h"
#include "DictdMemoryBudget.h"
#include "DictdRecordSet.h"
#include "dictionary/DictionaryProtocol.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace lindora {

// What a request was and how it went, for the service's log: never the values.
struct DictdOutcome {
    std::optional<CommandWord> word; // none when the payload named no command
    std::int32_t recordSet = 0;      // the set the request named or opened; 0 for none
    bool answered = true;            // false: answered "0"
    std::string reason;              // why "0" (fixed English text)
    std::string statement;           // logPrefix of the statement, when the request had one
};

// The command side of one client connection: reads each request payload, runs it on the
// connection's database and builds the reply payload. Holds the connection's record sets
// by number (1, 2, ...; 0 is never a record set, it is the client's "failed").
//
// Replies: "1" for success, "0" for anything that cannot be done (unknown command word,
// malformed arguments, text that is not GB18030, a failing or refused statement, an
// unknown record set or field, a cursor outside the rows, a reply over its cap). Values
// are GB18030; list replies put CR LF after every value.
class DictdSession final {
public:
    static constexpr std::size_t kMaxRecordSets = 1024;
    // Record sets live in memory until the client closes them, so what they may hold is
    // bounded per set and per connection, and the address's share of the service's budget
    // bounds all of them together; each value is counted before it is built, and a query
    // past a bound is answered "0". Read replies are counted until the next request.
    static constexpr std::size_t kMaxRecordSetBytes = 64u * 1024u * 1024u;
    static constexpr std::size_t kMaxSessionBytes = 256u * 1024u * 1024u;

    // The account is the client address's share of the service's budget.
    DictdSession(DictionaryStore& database, DictdMemoryBudget::Account& account)
        : m_database(database), m_account(account)
    {}
    ~DictdSession();
    DictdSession(const DictdSession&) = delete;
    DictdSession& operator=(const DictdSession&) = delete;

    std::string handle(std::string_view payload);

    std::size_t openRecordSets() const { return m_sets.size(); }
    // What the record sets of this connection hold, as counted in the account.
    std::size_t heldBytes() const { return m_heldBytes; }

    const DictdOutcome& lastOutcome() const { return m_outcome; }

    // A statement as the log shows it: string literals, numbers and comments masked
    // ('?', ?), control characters as blanks, cut to at most kLogPrefixBytes on a
    // character boundary. The statement's values are the client's data.
    static constexpr std::size_t kLogPrefixBytes = 40;
    static std::string logPrefix(std::string_view utf8);

    // The largest reply the client's decoder takes.
    static std::size_t maxReplySize();

private:
    class Allowance;

    std::string fail(std::string reason);
    bool reserveReply(std::size_t bytes);
    DictdRecordSet* find(std::int32_t number);
    void release(std::size_t bytes);
    std::string readList(const DictdRecordSet& set, const std::vector<std::int32_t>& fields, bool all);

    DictionaryStore& m_database;
    DictdMemoryBudget::Account& m_account;
    std::map<std::int32_t, DictdRecordSet> m_sets;
    std::int32_t m_lastNumber = 0;
    std::size_t m_heldBytes = 0;  // record sets, also counted in m_account
    std::size_t m_replyBytes = 0; // the last read reply, also counted in m_account
    DictdOutcome m_outcome;
};

} // namespace lindora
