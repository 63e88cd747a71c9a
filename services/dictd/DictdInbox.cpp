/*
 * Carries one socket's incoming bytes through a FrameCodec into a queue of FramedMessage, and
 * keeps the address account equal to what the codec and the queue hold. read() does one recv,
 * feeds the codec, drains every complete message and tracks when the unfinished one began. take()
 * and takeCancelNotice() remove messages and recount. Once read() has left Open, it returns that
 * state without reading again.
 */
#include "DictdInbox.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <utility>

namespace lindora {

// Each read takes at most 64 KiB from the socket.
DictdInbox::DictdInbox(int fd, DictdMemoryBudget::Account& account)
    : m_fd(fd), m_account(account), m_buffer(64 * 1024, '\0')
{}

DictdInbox::~DictdInbox()
{
    // Gives back everything still counted for this inbox.
    m_account.release(m_counted);
}

DictdInbox::State DictdInbox::read(bool wait)
{
    if (m_state != State::Open) {
        return m_state;
    }
    const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), wait ? 0 : MSG_DONTWAIT);
    // Nothing to read now, or the call was interrupted: the state stays Open and nothing is
    // counted.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        return m_state;
    }
    if (n == 0) {
        return m_state = State::PeerGone;
    }
    if (n < 0) {
        m_error = std::strerror(errno);
        return m_state = State::Error;
    }
    const bool healthy = m_codec.feed(std::string_view(m_buffer.data(), static_cast<std::size_t>(n)));
    FramedMessage message;
    bool completed = false;
    while (m_codec.next(message)) {
        m_messages.push_back(std::move(message));
        completed = true;
    }
    // The clock restarts when one read both finishes messages and begins another, so each message
    // is timed from its own first bytes.
    if (!m_codec.midMessage()) {
        m_messageStarted.reset();
    } else if (completed || !m_messageStarted) {
        m_messageStarted = Clock::now();
    }
    // Checked after draining, so messages completed before the bad bytes are still queued.
    if (!healthy) {
        m_error = m_codec.error();
        return m_state = State::Broken;
    }
    if (!count()) {
        return m_state = State::OverBudget;
    }
    return m_state;
}

bool DictdInbox::take(FramedMessage& message)
{
    if (m_messages.empty()) {
        return false;
    }
    message = std::move(m_messages.front());
    m_messages.pop_front();
    count();
    return true;
}

bool DictdInbox::takeCancelNotice(std::string_view identifier)
{
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
        if (FrameCodec::isCancelNotice(*it) && it->payload == identifier) {
            m_messages.erase(it);
            count();
            return true;
        }
    }
    return false;
}

std::size_t DictdInbox::heldBytes() const
{
    std::size_t held = m_codec.bufferedBytes();
    for (const FramedMessage& message : m_messages) {
        held += sizeof(FramedMessage) + message.payload.capacity();
    }
    return held;
}

bool DictdInbox::fits()
{
    const std::size_t held = heldBytes();
    // Only the growth is reserved, and only the shrinkage is released.
    if (held > m_counted && !m_account.reserve(held - m_counted)) {
        return false;
    }
    if (held < m_counted) {
        m_account.release(m_counted - held);
    }
    m_counted = held;
    return true;
}

bool DictdInbox::count()
{
    if (fits()) {
        return true;
    }
    m_codec.discardCurrent();
    if (fits()) {
        return true;
    }
    // Newest first. Cancel notices keep their payload so that a running statement can still be
    // cancelled.
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
        if (!it->discarded && !FrameCodec::isCancelNotice(*it)) {
            std::string().swap(it->payload);
            it->discarded = true;
            if (fits()) {
                return true;
            }
        }
    }
    return false;
}

} // namespace lindora
