/*
 * Turns database commands into text requests and reads the service's text replies. A request is a
 * command word, the protocol line break, then arguments separated by that break; statements go out
 * converted from UTF-8 to GB18030, and text replies come back converted to UTF-8. Every command
 * runs as one exchange on a single FramedTransport under m_commandMutex, and all of them share
 * m_reply as scratch space. Replies are read as a "1" flag, a value where "0" means nothing, a
 * number parsed by ReplyNumber, or a list split by SplitReplyList. Close may be called from
 * another thread while a command waits.
 */
#include "dictionary/RemoteDbClient.h"

#include "support/Text.h"

#include <limits>

namespace lindora {

namespace {

constexpr std::string_view kCrLf = kProtocolLineBreak;

// Builds the command word, one line break and the argument; the result has no trailing break.
std::string line(CommandWord commandWord, std::string_view argument)
{
    std::string request(CommandWordBytes(commandWord));
    request.append(kCrLf).append(argument);
    return request;
}

std::string recordSetRequest(CommandWord commandWord, int recordSet)
{
    return line(commandWord, std::to_string(recordSet));
}

std::string fieldRequest(CommandWord commandWord, int recordSet, int field)
{
    // For record set 3 and field 7 this yields the command word, a break, "3", a break, "7".
    return line(commandWord, std::to_string(recordSet)).append(kCrLf).append(std::to_string(field));
}

// Byte ranges of GB18030: a lead byte opens every multi-byte character, a trail byte follows it in
// a two-byte one, and a digit byte is the second and fourth byte of a four-byte one.
bool isLead(unsigned char c)
{
    return c >= 0x81 && c <= 0xFE;
}

bool isTrail(unsigned char c)
{
    return c >= 0x40 && c <= 0xFE && c != 0x7F;
}

bool isDigit(unsigned char c)
{
    return c >= 0x30 && c <= 0x39;
}

// Bytes taken by a multi-byte GB18030 character at the start of bytes: 4 (lead,
// digit, lead, digit), 2 (lead, trail), or 0 when none starts there.
std::size_t characterLength(std::string_view bytes)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() < 2 || !isLead(at(0))) {
        return 0;
    }
    // The second byte decides the length: digits (0x30..0x39) lie below every trail byte, so 0x81
    // 0x30 0x81 0x30 gives 4, while 0x81 0x0D gives 0 and leaves the CR free to start a separator.
    if (bytes.size() >= 4 && isDigit(at(1)) && isLead(at(2)) && isDigit(at(3))) {
        return 4;
    }
    return isTrail(at(1)) ? 2 : 0;
}

} // namespace

bool RemoteDbClient::Connect(const std::string& address, int port, int requestTimeoutMs)
{
    if (!m_transport.Connect(address, port)) {
        return false;
    }
    // Stored only after a successful connect, so a failed Connect keeps the previous request
    // time-out.
    m_requestTimeoutMs.store(requestTimeoutMs);
    return true;
}

void RemoteDbClient::Close()
{
    // No command lock: a command stuck in a long wait must be ended by this call,
    // not waited for.
    m_transport.Close();
}

bool RemoteDbClient::IsConnected() const
{
    return m_transport.IsConnected();
}

void RemoteDbClient::setConnectTimeout(std::chrono::milliseconds timeout)
{
    m_transport.setConnectTimeout(timeout);
}

std::unique_lock<std::recursive_mutex> RemoteDbClient::holdCommands()
{
    // The mutex is recursive, so a caller holding this lock can still issue commands on its own
    // thread while other threads are kept out of the whole sequence.
    return std::unique_lock(m_commandMutex);
}

bool RemoteDbClient::flagCommand(std::string_view request)
{
    std::lock_guard lock(m_commandMutex);
    // Request leaves reply untouched on time-out or failure, so presetting "0" makes every failure
    // read as false instead of as a stale earlier reply.
    m_reply = "0";
    m_transport.Request(request, m_reply, m_requestTimeoutMs.load());
    return m_reply == "1";
}

std::string RemoteDbClient::valueCommand(std::string_view request)
{
    std::lock_guard lock(m_commandMutex);
    m_reply = "0";
    m_transport.Request(request, m_reply, m_requestTimeoutMs.load());
    // A real reply of "0" and a failed exchange both come back as an empty string.
    return m_reply == "0" ? std::string() : m_reply;
}

void RemoteDbClient::fireAndForget(std::string_view request)
{
    std::lock_guard lock(m_commandMutex);
    // The outcome is ignored, but a reply that arrives still overwrites m_reply.
    m_transport.Request(request, m_reply, m_requestTimeoutMs.load());
}

bool RemoteDbClient::ExecuteBatch(std::string_view statements)
{
    return flagCommand(line(CommandWord::ExecuteBatch, Utf8ToGb18030(statements)));
}

bool RemoteDbClient::Execute(std::string_view statement, std::string_view parameter)
{
    // The parameter goes out as given, without GB18030 conversion.
    if (parameter.empty()) {
        return flagCommand(line(CommandWord::Execute, Utf8ToGb18030(statement)));
    }
    return flagCommand(
        line(CommandWord::ExecuteParam, Utf8ToGb18030(statement)).append(kCrLf).append(parameter));
}

int RemoteDbClient::Query(std::string_view statement)
{
    // A missing or non-numeric reply gives 0.
    return ReplyNumber(valueCommand(line(CommandWord::Query, Utf8ToGb18030(statement))));
}

std::string RemoteDbClient::ReadField(int recordSet, int field)
{
    return Gb18030ToUtf8(valueCommand(fieldRequest(CommandWord::ReadField, recordSet, field)));
}

std::string RemoteDbClient::ReadFieldBytes(int recordSet, int field)
{
    // Raw reply bytes, with no conversion from GB18030.
    return valueCommand(fieldRequest(CommandWord::ReadFieldBytes, recordSet, field));
}

bool RemoteDbClient::listCommand(CommandWord commandWord, int recordSet, const std::vector<int>& fields,
                                 std::vector<std::string>& values)
{
    if (fields.empty()) {
        return false;
    }
    // Unlike other requests this ends with a break: record set 5 and fields {1, 2} give the word,
    // break, "5", break, "1", break, "2", break.
    std::string request = line(commandWord, std::to_string(recordSet));
    request.append(kCrLf);
    for (const int field : fields) {
        request.append(std::to_string(field)).append(kCrLf);
    }
    std::lock_guard lock(m_commandMutex);
    // Deliberately no reset to "0": only a reply that actually arrived is read.
    if (m_transport.Request(request, m_reply, m_requestTimeoutMs.load()) != 1) {
        return false;
    }
    // A "0" reply counts as success but leaves values as the caller passed them.
    if (m_reply == "0") {
        return true;
    }
    values.clear();
    for (const std::string& piece : SplitReplyList(m_reply)) {
        values.push_back(Gb18030ToUtf8(piece));
    }
    return true;
}

bool RemoteDbClient::ReadRecord(int recordSet, const std::vector<int>& fields,
                                std::vector<std::string>& values)
{
    return listCommand(CommandWord::ReadRecord, recordSet, fields, values);
}

bool RemoteDbClient::ReadAll(int recordSet, const std::vector<int>& fields, std::vector<std::string>& values)
{
    return listCommand(CommandWord::ReadAll, recordSet, fields, values);
}

void RemoteDbClient::CloseRecordSet(int recordSet)
{
    fireAndForget(recordSetRequest(CommandWord::CloseRecordSet, recordSet));
}

bool RemoteDbClient::Requery(int recordSet)
{
    return flagCommand(recordSetRequest(CommandWord::Requery, recordSet));
}

bool RemoteDbClient::IsBeforeFirst(int recordSet)
{
    return flagCommand(recordSetRequest(CommandWord::IsBeforeFirst, recordSet));
}

bool RemoteDbClient::IsAfterLast(int recordSet)
{
    return flagCommand(recordSetRequest(CommandWord::IsAfterLast, recordSet));
}

void RemoteDbClient::MoveFirst(int recordSet)
{
    fireAndForget(recordSetRequest(CommandWord::MoveFirst, recordSet));
}

void RemoteDbClient::MoveLast(int recordSet)
{
    fireAndForget(recordSetRequest(CommandWord::MoveLast, recordSet));
}

void RemoteDbClient::MovePrevious(int recordSet)
{
    fireAndForget(recordSetRequest(CommandWord::MovePrevious, recordSet));
}

void RemoteDbClient::MoveNext(int recordSet)
{
    fireAndForget(recordSetRequest(CommandWord::MoveNext, recordSet));
}

std::vector<std::string> RemoteDbClient::SplitReplyList(std::string_view reply)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    // Trace "a\r\n\r\nb": the first break closes "a", the second closes an empty piece, and the
    // tail adds "b". An empty reply gives no pieces.
    while (i < reply.size()) {
        // A multi-byte character is stepped over whole, so none of its bytes is
        // ever taken for part of a separator.
        if (const std::size_t length = characterLength(reply.substr(i))) {
            i += length;
            continue;
        }
        if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') {
            pieces.emplace_back(reply.substr(start, i - start));
            i += 2;
            start = i;
            continue;
        }
        ++i;
    }
    // A trailing break adds no empty last piece.
    if (start < reply.size()) {
        pieces.emplace_back(reply.substr(start));
    }
    return pieces;
}

int RemoteDbClient::ReplyNumber(std::string_view reply)
{
    // Accepts surrounding blanks, an optional sign, digits and an optional fraction; any other
    // text gives 0. " 42.9\r\n" gives 42, "-7." gives -7, ".5" gives 0, "1e3" gives 0.
    std::size_t b = 0;
    std::size_t e = reply.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (b < e && blank(reply[b])) {
        ++b;
    }
    while (e > b && blank(reply[e - 1])) {
        --e;
    }
    const std::string_view text = reply.substr(b, e - b);
    // sign? digits (. digits?)? -- nothing else (no exponent, hex, inf or nan)
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0 || i != text.size()) {
        return 0;
    }
    // Truncation toward zero keeps the integer part only; the fraction was checked
    // above and plays no further role.
    std::size_t p = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const bool negative = text[0] == '-';
    long long value = 0;
    for (; p < text.size() && text[p] != '.'; ++p) {
        value = value * 10 + (text[p] - '0');
        // Stopping past INT_MAX + 1 keeps the long long from overflowing however many digits come;
        // that bound lets "-2147483648" through, while "2147483648" is then refused below.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            return 0;
        }
    }
    value = negative ? -value : value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(value);
}

} // namespace lindora
