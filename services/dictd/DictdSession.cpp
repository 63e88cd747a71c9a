/*
 * Runs one connection's requests. handle reads a payload into a command, decodes its GB18030
 * statement text and translates it through SqlDialect before the store runs it, and keeps query
 * results as numbered record sets that later cursor and read commands use. Memory is counted in
 * two places that both feed the address's account: m_heldBytes for record sets, taken value by
 * value through Allowance while a query runs, and m_replyBytes for the last read reply, released
 * when the next request starts. Every refusal goes through fail, which records the reason in
 * m_outcome and answers "0".
 */
#include "DictdSession.h"

#include "DictdCommand.h"
#include "SqlDialect.h"
#include "dictionary/FrameCodec.h"
#include "support/Text.h"

#include <algorithm>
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
    // Only CR LF pairs are replaced; a lone CR or LF passes unchanged. Example: "a\r\nb" is
    // appended as "a\nb\r\n".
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

// Counts every byte at or above 0x80, so a multi-byte character inside a name is not split and a
// digit right after one is not masked as a number.
bool isNamePart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' ||
           c == '$' || u >= 0x80;
}

} // namespace

// Room for one query's rows: each value within the set's, the connection's and the
// address's bounds, taken before the value is built. The account is asked in steps of
// kStep, not once per value, and what is left of the last step goes back at the end.
class DictdSession::Allowance final : public DictdAllowance {
public:
    // Example: a first take of 100 bytes with nothing spare reserves 262144 and leaves 262044
    // spare for the following values; a 300 KiB value reserves exactly its shortfall.
    static constexpr std::size_t kStep = 256 * 1024;

    explicit Allowance(DictdSession& session) : m_session(session) {}
    // Only the unused spare goes back; the taken bytes stay counted in m_heldBytes until the
    // caller releases them on failure or the record set is closed or requeried.
    ~Allowance() override { m_session.m_account.release(m_spare); }
    Allowance(const Allowance&) = delete;
    Allowance& operator=(const Allowance&) = delete;

    bool take(std::size_t bytes) override
    {
        // The bounds are checked by subtraction, so no sum can overflow; this relies on m_taken
        // and m_heldBytes never passing their maxima, which these checks keep.
        if (bytes > kMaxRecordSetBytes - m_taken || bytes > kMaxSessionBytes - m_session.m_heldBytes) {
            return false;
        }
        if (bytes > m_spare) {
            const std::size_t need = bytes - m_spare;
            const std::size_t step = std::max(need, kStep);
            if (m_session.m_account.reserve(step)) {
                m_spare += step;
            } else if (step > need && m_session.m_account.reserve(need)) {
                m_spare += need;
            } else {
                return false;
            }
        }
        m_spare -= bytes;
        m_session.m_heldBytes += bytes;
        m_taken += bytes;
        return true;
    }

    std::size_t taken() const { return m_taken; }

private:
    DictdSession& m_session;
    std::size_t m_taken = 0;
    std::size_t m_spare = 0; // reserved in the account, not yet taken
};

DictdSession::~DictdSession()
{
    // Both the record sets and the last reply go back, so a closed connection leaves nothing
    // counted against its address.
    release(m_heldBytes);
    m_account.release(m_replyBytes);
}

// m_heldBytes and the account must move together; callers pass only bytes they took.
void DictdSession::release(std::size_t bytes)
{
    m_heldBytes -= bytes;
    m_account.release(bytes);
}

bool DictdSession::reserveReply(std::size_t bytes)
{
    if (!m_account.reserve(bytes)) {
        return false;
    }
    // This overwrites m_replyBytes; handle has already released the previous reply, so nothing
    // leaks.
    m_replyBytes = bytes;
    return true;
}

std::size_t DictdSession::maxReplySize()
{
    // payload + "<Msg0000>" + up to 8 digits + "</Msg0000>" must stay within the limit
    return FrameCodec::kDefaultMaxBodySize - 32;
}

std::string DictdSession::logPrefix(std::string_view text)
{
    std::string out;
    std::size_t i = 0;
    // The scan stops once the output has passed the cap, so a long statement is not walked to its
    // end.
    while (i < text.size() && out.size() <= kLogPrefixBytes) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // A doubled quote is an escaped quote inside the literal, so 'it''s' is masked as '?' in
        // one piece; an unclosed literal is masked to the end of the text.
        if (c == '\'' || c == '"') {
            // a literal (or a quoted name, which may be taken for one) is masked whole
            std::size_t end = i + 1;
            while (end < text.size()) {
                if (text[end] == c) {
                    if (end + 1 < text.size() && text[end + 1] == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            out += c;
            out += '?';
            out += c;
            i = std::min(end + 1, text.size());
        } else if (c >= '0' && c <= '9' && (i == 0 || !isNamePart(text[i - 1]))) {
            // 12, 1.5, 1e5, 0x1F
            while (i < text.size() && (isNamePart(text[i]) || text[i] == '.')) {
                ++i;
            }
            out += '?';
        } else if (c == '-' && next == '-') {
            // The line comment is dropped up to its newline; that newline then becomes a blank in
            // the last branch.
            i = std::min(text.find('\n', i), text.size());
            out += ' ';
        } else if (c == '/' && next == '*') {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
            out += ' ';
        } else {
            out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? ' ' : c;
            ++i;
        }
    }
    // A short statement that was read to its end comes back without "...".
    if (out.size() <= kLogPrefixBytes && i >= text.size()) {
        return out;
    }
    std::size_t cut = std::min(out.size(), kLogPrefixBytes);
    // never cut a UTF-8 character in half
    while (cut > 0 && cut < out.size() && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    out.resize(cut);
    return out + "...";
}

std::string DictdSession::fail(std::string reason)
{
    m_outcome.answered = false;
    m_outcome.reason = std::move(reason);
    return kNo;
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
    // For a single record, the first field stands for the whole row when checking that a current
    // record exists.
    if (!all && !set.current(fields.front())) {
        return fail("no current record");
    }
    // the reply's size is known before it is built: every value and its CR LF (a CR LF
    // inside a value only gets shorter)
    std::size_t size = 0;
    // The same visitor order serves both the sizing pass and the building pass, so the reserved
    // size matches what is built.
    auto each = [&](auto visit) {
        if (all) {
            for (std::size_t row = 0; row < set.rows(); ++row) {
                for (const auto f : fields) {
                    visit(*set.cell(row, f));
                }
            }
        } else {
            for (const auto f : fields) {
                visit(*set.current(f));
            }
        }
    };
    // Example: the values "ab" and "" count 4 + 2 = 6 bytes.
    each([&](const std::string& value) { size += value.size() + 2; });
    if (size > maxReplySize()) {
        return fail("reply over its size cap");
    }
    if (!reserveReply(size)) {
        return fail("reply over the memory budget");
    }
    std::string out;
    out.reserve(size);
    each([&](const std::string& value) { appendListValue(out, value); });
    return out;
}

std::string DictdSession::handle(std::string_view payload)
{
    // The previous reply has been handed to the client by now, so its reservation is dropped
    // before anything else.
    m_account.release(m_replyBytes);
    m_replyBytes = 0;
    m_outcome = {};
    const auto command = DictdCommand::read(payload);
    if (!command) {
        return fail("unknown command or malformed arguments");
    }
    using Kind = DictdCommand::Kind;
    m_outcome.word = command->kind;
    m_outcome.recordSet = command->recordSet;
    std::string error;
    std::string statement;
    switch (command->kind) {
    case Kind::ExecuteBatch: {
        if (!DecodeGb18030Exactly(command->statement, statement)) {
            return fail("statements are not GB18030 text");
        }
        m_outcome.statement = logPrefix(statement);
        // The batch is split first and each piece translated on its own.
        std::vector<std::string> pieces = SqlDialect::split(statement);
        for (auto& p : pieces) {
            p = SqlDialect::translate(p);
        }
        if (!m_database.executeBatch(pieces, error)) {
            return fail(error);
        }
        return kYes;
    }
    case Kind::Execute:
    case Kind::ExecuteParam: {
        if (!DecodeGb18030Exactly(command->statement, statement)) {
            return fail("statement is not GB18030 text");
        }
        m_outcome.statement = logPrefix(statement);
        const std::string sql = SqlDialect::translate(statement);
        if (!m_database.execute(sql, command->parameter, error)) {
            return fail(error);
        }
        return kYes;
    }
    case Kind::Query: {
        if (!DecodeGb18030Exactly(command->statement, statement)) {
            return fail("statement is not GB18030 text");
        }
        m_outcome.statement = logPrefix(statement);
        if (m_sets.size() >= kMaxRecordSets) {
            return fail("too many open record sets");
        }
        const std::string sql = SqlDialect::translate(statement);
        int columns = 0;
        std::vector<std::string> cells;
        Allowance allowance(*this);
        if (!m_database.query(sql, allowance, columns, cells, error)) {
            // Cells taken before the failure are given back, since no record set will hold them.
            release(allowance.taken());
            return fail(error);
        }
        // numbers are never reused while the connection lives, and never 0
        do {
            // Wraps from the int32 maximum to 1 and skips numbers still open; with at most
            // kMaxRecordSets open, the loop always ends.
            m_lastNumber = m_lastNumber == std::numeric_limits<std::int32_t>::max() ? 1 : m_lastNumber + 1;
        } while (m_sets.count(m_lastNumber));
        // The set keeps the byte count taken for it, so closing or requerying releases exactly
        // that amount.
        m_sets.emplace(m_lastNumber, DictdRecordSet(sql, columns, std::move(cells), allowance.taken()));
        m_outcome.recordSet = m_lastNumber;
        return std::to_string(m_lastNumber);
    }
    default:
        break;
    }

    // Every remaining command works on an existing record set.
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
        if (value->size() > maxReplySize()) {
            return fail("reply over its size cap");
        }
        if (!reserveReply(value->size())) {
            return fail("reply over the memory budget");
        }
        return *value;
    }
    case Kind::ReadRecord:
        return readList(*set, command->fields, false);
    case Kind::ReadAll:
        return readList(*set, command->fields, true);
    case Kind::CloseRecordSet:
        // The bytes are released before the set is erased, while its count can still be read.
        release(set->bytes());
        m_sets.erase(command->recordSet);
        return kYes;
    case Kind::Requery: {
        int columns = 0;
        std::vector<std::string> cells;
        // the old rows go first, so a requery fits the budget the first query did
        const std::string sql = set->statement();
        m_outcome.statement = logPrefix(sql);
        release(set->bytes());
        // The set is emptied before the new query, so a failed requery leaves it open with no rows
        // rather than with rows no longer counted.
        set->replace(0, {}, 0);
        Allowance allowance(*this);
        if (!m_database.query(sql, allowance, columns, cells, error)) {
            release(allowance.taken());
            return fail(error);
        }
        set->replace(columns, std::move(cells), allowance.taken());
        return kYes;
    }
    case Kind::IsBeforeFirst:
        return flag(set->isBeforeFirst());
    case Kind::IsAfterLast:
        return flag(set->isAfterLast());
    case Kind::MoveFirst:
        // An empty set answers "0" with a reason instead of moving the cursor.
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
