#pragma once

#include "DictdDatabase.h"
#include "DictdRecordSet.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace lindora {

// The command side of one client connection: reads each request payload, runs it on the
// connection's database and builds the reply payload. Holds the connection's record sets
// by number (1, 2, ...; 0 is never a record set, it is the client's "failed").
//
// Replies: "1" for success, "0" for anything that cannot be done (unknown command word,
// malformed arguments, text that is not GBK, a failing statement, an unknown record set
// or field, a cursor outside the rows). Values are GBK; list replies put CR LF after
// every value.
class DictdSession final {
public:
    static constexpr std::size_t kMaxRecordSets = 1024;
    // Record sets live in memory until the client closes them, so what they may hold is
    // bounded per set, per connection and for the whole service; a query past a bound is
    // answered "0".
    static constexpr std::size_t kMaxRecordSetBytes = 64u * 1024u * 1024u;
    static constexpr std::size_t kMaxSessionBytes = 256u * 1024u * 1024u;
    static constexpr std::size_t kMaxServiceBytes = 2048u * 1024u * 1024u;

    explicit DictdSession(DictdDatabase& database) : m_database(database) {}
    ~DictdSession();
    DictdSession(const DictdSession&) = delete;
    DictdSession& operator=(const DictdSession&) = delete;

    std::string handle(std::string_view payload);

    std::size_t openRecordSets() const { return m_sets.size(); }

    // Why the last request was answered "0" (English, with at most a short prefix of the
    // statement); empty after a success.
    const std::string& lastError() const { return m_lastError; }

    // A short prefix of a statement for logs: the statement's text is the client's data.
    static std::string logPrefix(std::string_view utf8);

    // The largest list reply the client's decoder takes.
    static std::size_t maxReplySize();

private:
    std::string fail(std::string reason, std::string_view statement = {});
    bool toUtf8(std::string_view gbk, std::string& utf8);
    DictdRecordSet* find(std::int32_t number);
    std::size_t queryBudget() const;
    void hold(std::size_t bytes);
    void release(std::size_t bytes);
    std::string readList(const DictdRecordSet& set, const std::vector<std::int32_t>& fields, bool all);

    DictdDatabase& m_database;
    std::map<std::int32_t, DictdRecordSet> m_sets;
    std::int32_t m_lastNumber = 0;
    std::size_t m_heldBytes = 0;
    std::string m_lastError;
};

} // namespace lindora
