#pragma once

#include "dictionary/FrameCodec.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lindora {

// One TCP connection to the dictionary service, carrying opaque byte messages in
// the framing of FrameCodec. Each Request gets the next identifier ("0011", "0012",
// ... "9999", then "0010"; the counter lives as long as the object and survives
// Close and Connect), is sent whole, and waits for the reply with the same
// identifier; replies with other identifiers (late answers to abandoned requests)
// are dropped. A requester that gives up sends the cancel notice.
//
// Threads: a receiving thread runs while connected and decodes the incoming
// stream into a queue. Two locks: m_requestMutex serialises whole exchanges
// (send + wait), so two threads never interleave chunks or take each other's
// replies; m_queueMutex guards the received queue and the connection state, and
// its condition variable wakes the requester when a message (or a break) arrives.
//
// A connection that breaks (end of stream, socket error, or a stream the decoder
// refuses) is noticed by the receiving thread and counts as not connected from then
// on: requests fail at once and Connect may open a new connection without Close.
class FramedTransport final {
public:
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{5000};
    static constexpr std::size_t kReadSize = 10240;

    FramedTransport();
    ~FramedTransport();
    FramedTransport(const FramedTransport&) = delete;
    FramedTransport& operator=(const FramedTransport&) = delete;

    // Opens the connection. address: dotted IPv4, else a host name whose first IPv4
    // address is used; port 0..65535. Gives up after the connect time-out (the
    // name lookup and the connection each get that long). Fails while connected.
    bool Connect(const std::string& address, int port);

    // 1: a reply arrived and replaced reply. 0: the time-out elapsed (reply kept).
    // -1: empty request, negative time-out, not connected, a request too large for
    // the service's frame limit, or a socket error (reply kept).
    int Request(std::string_view request, std::string& reply, int timeoutMs);

    // Shuts the connection down and stops the receiving thread; queued messages are
    // discarded. A waiting requester returns at once, and so does a Connect that
    // another thread started before this call. Closing twice does nothing.
    void Close();

    bool IsConnected() const;

    void setConnectTimeout(std::chrono::milliseconds timeout);

private:
    using Clock = std::chrono::steady_clock;

    void receiveLoop(int fd);
    // Writes all bytes, waiting for the socket to take data; the deadline restarts
    // whenever data goes out. Returns 1 done, 0 timed out, -1 error. sent counts
    // the bytes that went out.
    int sendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout, std::size_t& sent);
    void sendCancelNotice(int fd, const std::string& identifier);
    void markBroken(int fd);
    void shutDownLocked(); // needs m_lifecycleMutex

    // Connect and Close exclude each other; taken before the two locks below.
    std::mutex m_lifecycleMutex;
    std::mutex m_requestMutex;
    mutable std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;

    // Guarded by m_requestMutex (written also under m_lifecycleMutex + m_requestMutex).
    int m_fd = -1;
    int m_counter = 10;

    // Guarded by m_queueMutex.
    bool m_open = false; // a connection exists and has not broken
    std::deque<FramedMessage> m_received;
    std::string m_waitingIdentifier;  // the reply the current requester waits for
    std::string m_arrivingIdentifier; // message whose chunks are still coming in
    Clock::time_point m_arrivingSince{};

    // Close counts itself here and signals m_wakeFd (an eventfd; -1 if none could
    // be made) before it takes m_lifecycleMutex, so a Connect waiting for the
    // service notices and gives up.
    std::atomic<unsigned> m_closeRequests{0};
    int m_wakeFd = -1;

    std::thread m_receiver;
    std::chrono::milliseconds m_connectTimeout = kDefaultConnectTimeout;
};

} // namespace lindora
