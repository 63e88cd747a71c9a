#pragma once

#include "DictdMemoryBudget.h"
#include "dictionary/FrameCodec.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace lindora {

// The incoming side of one connection: bytes from the socket through the frame
// decoder into a queue of messages, read between requests and, without waiting, while
// a statement runs (so a cancel notice or the peer's going away can end it). What the
// decoder and the queue hold is counted in the address's account after each read; when
// it has no room, the message being received is read on but thrown away (it is
// answered "0"), then the payloads of the newest waiting messages.
class DictdInbox final {
public:
    using Clock = std::chrono::steady_clock;
    enum class State { Open, PeerGone, Broken, OverBudget, Error };

    DictdInbox(int fd, DictdMemoryBudget::Account& account);
    ~DictdInbox();
    DictdInbox(const DictdInbox&) = delete;
    DictdInbox& operator=(const DictdInbox&) = delete;

    // One read; wait says whether to block until bytes come.
    State read(bool wait);
    // The oldest waiting message, if there is one.
    bool take(FramedMessage& message);
    // Takes a waiting cancel notice that names the identifier, if there is one.
    bool takeCancelNotice(std::string_view identifier);

    State state() const { return m_state; }
    const std::string& error() const { return m_error; }
    bool midMessage() const { return m_codec.midMessage(); }
    // When the first byte of the message being received came; empty between messages.
    std::optional<Clock::time_point> messageStarted() const { return m_messageStarted; }

private:
    std::size_t heldBytes() const;
    // Brings the account in line with what is held.
    bool fits();
    // False when not even the messages' identifiers fit.
    bool count();

    int m_fd;
    DictdMemoryBudget::Account& m_account;
    std::string m_buffer;
    FrameCodec m_codec;
    std::deque<FramedMessage> m_messages;
    std::size_t m_counted = 0;
    std::optional<Clock::time_point> m_messageStarted;
    State m_state = State::Open;
    std::string m_error;
};

} // namespace lindora
