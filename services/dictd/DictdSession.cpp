#include "DictdSession.h"

#include "DictdCommand.h"
#include "SqlDialect.h"
#include "dictionary/FrameCodec.h"
#include "support/Text.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace lindora {

namespace {

const std::string kYes = "1";
const std::string kNo = "0";

std::string flag(bool value)
{
    return value ? kYes : kNo;
}

// The client splits list replies at CR LF, so a line break inside a value would shift
// every later value into the wrong column; it travels as a bare LF instead.
void appendListValue(std::string& out, std::string_view value)
{
    std::size_t pos = 0;
    while (true) {
        const std::size_t crlf = value.find("\r\n", pos);
        if (crlf == std::string_view::npos) {
            out.append(value.substr(pos));
            break;
        }
        out.append(value.substr(pos, crlf - pos));
        out.push_back('\n');
        pos = crlf + 2;
    }
    out.append("\r\n");
}

// what the record sets of all connections hold
std::atomic<std::size_t> g_serviceHeldBytes{0};

} // namespace

DictdSession::~DictdSession()
{
    release(m_heldBytes);
}

std::size_t DictdSession::queryBudget() const
{
    const std::size_t service = g_serviceHeldBytes.load();
    const std::size_t serviceLeft = service >= kMaxServiceBytes ? 0 : kMaxServiceBytes - service;
    const std::size_t sessionLeft = m_heldBytes >= kMaxSessionBytes ? 0 : kMaxSessionBytes - m_heldBytes;
    return std::min({kMaxRecordSetBytes, sessionLeft, serviceLeft});
}

void DictdSession::hold(std::size_t bytes)
{
    m_heldBytes += bytes;
    g_serviceHeldBytes += bytes;
}

void DictdSession::release(std::size_t bytes)
{
    m_heldBytes -= bytes;
    g_serviceHeldBytes -= bytes;
}

std::size_t DictdSession::maxReplySize()
{
    // payload + "<Msg0000>" + up to 8 digits + "</Msg0000>" must stay within the limit
    return FrameCodec::kDefaultMaxBodySize - 32;
}

std::string DictdSession::logPrefix(std::string_view utf8)
{
    constexpr std::size_t kMax = 24;
    if (utf8.size() <= kMax) {
        return std::string(utf8);
    }
    std::size_t cut = kMax;
    // never cut a UTF-8 character in half
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return std::string(utf8.substr(0, cut)) + "...";
}

std::string DictdSession::fail(std::string reason, std::string_view statement)
{
    m_lastError = std::move(reason);
    if (!statement.empty()) {
        m_lastError += " [" + logPrefix(statement) + "]";
    }
    return kNo;
}

bool DictdSession::toUtf8(std::string_view gbk, std::string& utf8)
{
    // Text that does not survive the way back is not GBK (or holds a zero byte); running
    // it with replacement characters would store something the client never sent.
    utf8 = GbkToUtf8(gbk);
    return Utf8ToGbk(utf8) == gbk;
}

DictdRecordSet* DictdSession::find(std::int32_t number)
{
    const auto it = m_sets.find(number);
    return it == m_sets.end() ? nullptr : &it->second;
}

std::string DictdSession::readList(const DictdRecordSet& set, const std::vector<std::int32_t>& fields,
                                   bool all)
{
    for (const auto f : fields) {
        if (!set.hasField(f)) {
            return fail("no such field");
        }
    }
    std::string out;
    auto appendRow = [&](std::size_t row) {
        for (const auto f : fields) {
            appendListValue(out, *set.cell(row, f));
        }
    };
    if (all) {
        for (std::size_t row = 0; row < set.rows(); ++row) {
            appendRow(row);
            if (out.size() > maxReplySize()) {
                return fail("reply too large");
            }
        }
    } else {
        if (!set.current(fields.front())) {
            return fail("no current record");
        }
        for (const auto f : fields) {
            appendListValue(out, *set.current(f));
        }
        if (out.size() > maxReplySize()) {
            return fail("reply too large");
        }
    }
    return out;
}

std::string DictdSession::handle(std::string_view payload)
{
    m_lastError.clear();
    const auto command = DictdCommand::read(payload);
    if (!command) {
        return fail("unknown command or malformed arguments");
    }
    using Kind = DictdCommand::Kind;
    std::string error;
    std::string statement;
    switch (command->kind) {
    case Kind::ExecuteBatch: {
        if (!toUtf8(command->statement, statement)) {
            return fail("statements are not GBK text");
        }
        std::vector<std::string> pieces = SqlDialect::split(statement);
        for (auto& p : pieces) {
            p = SqlDialect::translate(p);
        }
        if (!m_database.executeBatch(pieces, error)) {
            return fail(error, statement);
        }
        return kYes;
    }
    case Kind::Execute:
    case Kind::ExecuteParam: {
        if (!toUtf8(command->statement, statement)) {
            return fail("statement is not GBK text");
        }
        const std::string sql = SqlDialect::translate(statement);
        if (!m_database.execute(sql, command->parameter, error)) {
            return fail(error, statement);
        }
        return kYes;
    }
    case Kind::Query: {
        if (!toUtf8(command->statement, statement)) {
            return fail("statement is not GBK text");
        }
        if (m_sets.size() >= kMaxRecordSets) {
            return fail("too many open record sets");
        }
        const std::string sql = SqlDialect::translate(statement);
        int columns = 0;
        std::vector<std::string> cells;
        if (!m_database.query(sql, queryBudget(), columns, cells, error)) {
            return fail(error, statement);
        }
        // numbers are never reused while the connection lives, and never 0
        do {
            m_lastNumber = m_lastNumber == std::numeric_limits<std::int32_t>::max() ? 1 : m_lastNumber + 1;
        } while (m_sets.count(m_lastNumber));
        const auto it = m_sets.emplace(m_lastNumber, DictdRecordSet(sql, columns, std::move(cells))).first;
        hold(it->second.bytes());
        return std::to_string(m_lastNumber);
    }
    default:
        break;
    }

    DictdRecordSet* set = find(command->recordSet);
    if (!set) {
        return fail("no such record set");
    }
    switch (command->kind) {
    case Kind::ReadField:
    case Kind::ReadFieldBytes: {
        const std::string* value = set->current(command->field);
        if (!value) {
            return fail(set->hasField(command->field) ? "no current record" : "no such field");
        }
        return *value;
    }
    case Kind::ReadRecord:
        return readList(*set, command->fields, false);
    case Kind::ReadAll:
        return readList(*set, command->fields, true);
    case Kind::CloseRecordSet:
        release(set->bytes());
        m_sets.erase(command->recordSet);
        return kYes;
    case Kind::Requery: {
        int columns = 0;
        std::vector<std::string> cells;
        // the old rows go first, so a requery fits the budget the first query did
        const std::string sql = set->statement();
        release(set->bytes());
        set->replace(0, {});
        if (!m_database.query(sql, queryBudget(), columns, cells, error)) {
            return fail(error, sql);
        }
        set->replace(columns, std::move(cells));
        hold(set->bytes());
        return kYes;
    }
    case Kind::IsBeforeFirst:
        return flag(set->isBeforeFirst());
    case Kind::IsAfterLast:
        return flag(set->isAfterLast());
    case Kind::MoveFirst:
        return set->moveFirst() ? kYes : fail("no records");
    case Kind::MoveLast:
        return set->moveLast() ? kYes : fail("no records");
    case Kind::MovePrevious:
        return set->movePrevious() ? kYes : fail("already before the first record");
    case Kind::MoveNext:
        return set->moveNext() ? kYes : fail("already after the last record");
    default:
        return fail("unknown command");
    }
}

} // namespace lindora
