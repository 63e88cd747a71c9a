#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace lindora::test {

// The far end of one TCP connection, driven step by step from a test: listens on
// 127.0.0.1 and a free port, accepts a connection when told to, reads and writes
// raw bytes with time-outs, and closes or resets the connection on request. It
// runs no thread of its own; a test that must answer while its client blocks runs
// the peer's steps on a thread of the test. Everything closes in the destructor.
class RawTcpPeer final {
public:
    using Ms = std::chrono::milliseconds;

    RawTcpPeer(); // listening; port() is set
    ~RawTcpPeer();
    RawTcpPeer(const RawTcpPeer&) = delete;
    RawTcpPeer& operator=(const RawTcpPeer&) = delete;

    int port() const { return m_port; }

    // Accepts the next connection (replacing the current one). False on time-out.
    bool accept(Ms timeout = Ms(5000));
    bool hasConnection() const { return m_conn >= 0; }

    // Whatever bytes arrive first, up to 64 KiB; empty on time-out or end of stream
    // (then closedByClient() is true).
    std::string receiveSome(Ms timeout = Ms(5000));
    // Exactly n bytes, or fewer when the time-out passes or the stream ends first.
    std::string receiveExactly(std::size_t n, Ms timeout = Ms(5000));
    bool closedByClient() const { return m_eof; }
    // True when the client ends the stream within the time-out (bytes before that
    // are discarded).
    bool waitForClientClose(Ms timeout = Ms(5000));

    bool send(std::string_view bytes);

    // Orderly close of the accepted connection (the client reads end of stream).
    void closeConnection();
    // Close with a reset (SO_LINGER 0): the client sees a connection error.
    void resetConnection();
    // Stops listening: later connection attempts to port() are refused.
    void stopListening();

private:
    int m_listener = -1;
    int m_conn = -1;
    int m_port = 0;
    bool m_eof = false;
};

} // namespace lindora::test
