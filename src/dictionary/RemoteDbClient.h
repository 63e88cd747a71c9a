#pragma once

#include "dictionary/DictionaryProtocol.h"
#include "dictionary/FramedTransport.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// Client of the dictionary service (lindora-dictd): one request per operation, a
// command word and its argument lines separated by CR LF, one reply. The service
// runs the SQL statements and keeps record sets on its side, named by the numbers
// Query returns.
//
// Texts are UTF-8 here and GB18030 on the wire (statements, field values, read
// lists): byte for byte GBK for every character GBK holds, and every other
// character carried instead of lost as "?". ReadFieldBytes and Execute's parameter
// are raw bytes and travel unchanged.
//
// Nothing here reports an error: every failure becomes the neutral result of its
// kind (false, record set 0, empty text, an unchanged output list). Commands that
// read their reply reset it to "0" first, so a missing reply reads as failure.
//
// Thread safety: each command holds the command lock across its reset, exchange
// and reading, so commands from different threads never see each other's reply.
// A caller that needs several commands as one unit (a query, its read and its
// close) holds holdCommands() around them. Close does not wait for a running
// command: it ends the exchange in flight, which then returns its neutral result.
class RemoteDbClient final {
public:
    // The request time-out the dictionary page uses (100 minutes).
    static constexpr int kDefaultRequestTimeoutMs = 6000000;
    static constexpr int kDefaultPort = 10005;

    RemoteDbClient() = default;
    RemoteDbClient(const RemoteDbClient&) = delete;
    RemoteDbClient& operator=(const RemoteDbClient&) = delete;

    // Opens the connection; on success the request time-out is stored for every
    // later command. Fails while connected.
    bool Connect(const std::string& address, int port, int requestTimeoutMs);
    void Close();
    bool IsConnected() const;
    // How long Connect may take before giving up (5 s unless set, e.g. from the
    // configuration key dictionary.connect_timeout_seconds).
    void setConnectTimeout(std::chrono::milliseconds timeout);

    bool ExecuteBatch(std::string_view statements);
    // An empty parameter sends the statement alone ("无执行"); any other parameter
    // is appended as raw bytes after a CR LF ("有执行").
    bool Execute(std::string_view statement, std::string_view parameter = {});
    // The number of the new record set, 0 on failure.
    int Query(std::string_view statement);
    // The field's value; empty when the service answers "0" (a value that is the
    // single character 0 therefore reads as empty).
    std::string ReadField(int recordSet, int field);
    std::string ReadFieldBytes(int recordSet, int field);
    // Fill values with the listed fields of the current record (ReadRecord) or of
    // every record, record after record (ReadAll). False without sending when
    // fields is empty; false with values unchanged when the exchange fails; true
    // with values unchanged when the service answers "0".
    bool ReadRecord(int recordSet, const std::vector<int>& fields, std::vector<std::string>& values);
    bool ReadAll(int recordSet, const std::vector<int>& fields, std::vector<std::string>& values);
    void CloseRecordSet(int recordSet);
    bool Requery(int recordSet);
    bool IsBeforeFirst(int recordSet);
    bool IsAfterLast(int recordSet);
    void MoveFirst(int recordSet);
    void MoveLast(int recordSet);
    void MovePrevious(int recordSet);
    void MoveNext(int recordSet);

    // While the returned lock is held, commands from other threads wait; commands
    // from the holding thread go ahead.
    [[nodiscard]] std::unique_lock<std::recursive_mutex> holdCommands();

    // The reply list split at CR LF on GB18030 bytes: pieces between separators
    // are kept even when empty, a last piece only when not empty; the scan steps
    // over two- and four-byte characters. Returns the pieces as they are (still
    // GB18030).
    static std::vector<std::string> SplitReplyList(std::string_view reply);

    // Reads a reply as a record-set number: a decimal number (sign, digits, an
    // optional fraction, surrounding blanks allowed) truncated toward zero; 0 when
    // it is not a number or does not fit 32 bits.
    static int ReplyNumber(std::string_view reply);

private:
    bool flagCommand(std::string_view request);
    void fireAndForget(std::string_view request);
    std::string valueCommand(std::string_view request);
    bool listCommand(CommandWord word, int recordSet, const std::vector<int>& fields,
                     std::vector<std::string>& values);

    FramedTransport m_transport;
    std::recursive_mutex m_commandMutex;
    std::string m_reply = "0"; // guarded by m_commandMutex
    std::atomic<int> m_requestTimeoutMs{kDefaultRequestTimeoutMs};
};

} // namespace lindora
