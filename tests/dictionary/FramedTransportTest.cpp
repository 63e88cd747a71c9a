/*
 * Tests the client side of the dictionary wire against a raw TCP peer in the same process.
 * Requests go out as framed messages whose identifiers come from a counter, and Request waits for
 * the reply bearing its own identifier. Request returns 1 with the reply, 0 on a time-out and -1
 * when the request is invalid or the connection is gone; each test that gets 0 or -1 also finds
 * the reply string unchanged. Most tests run a service thread that reads frames with its own
 * decoder and writes replies while the main thread calls Request. Others check Connect and Close,
 * including a Close from another thread ending a blocked Connect or Request.
 */
#include "dictionary/FramedTransport.h"

#include "FullBacklogSupport.h"
#include "HeldLookupSupport.h"
#include "dictionary/FrameCodec.h"
#include "testsupport/RawTcpPeer.h"
#include "testsupport/FrameBytes.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace lindora {
namespace {

using namespace std::chrono_literals;
using test::RawTcpPeer;

// Every frame in these tests uses the EMSG magic, so only the identifier and sizes vary.
std::string header(std::string_view id, std::uint32_t total, std::uint32_t index, std::uint32_t length)
{
    return test::frameHeader("EMSG", id, total, index, length);
}

// Reads whole messages from the peer's connection, keeping the raw bytes too.
struct PeerReader {
    explicit PeerReader(RawTcpPeer& p) : peer(p) {}

    RawTcpPeer& peer;
    // The peer side's decoder keeps its state across read calls, so bytes received past one
    // message serve the next.
    FrameCodec codec;
    // Every byte received so far, kept for comparing exact wire bytes; callers clear it between
    // messages.
    std::string raw;

    bool read(FramedMessage& message, std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // A message already completed by an earlier receive is returned without touching the
        // socket.
        while (!codec.next(message)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Stops at the deadline or once the decoder has refused the stream; the feed result
            // below is ignored and picked up here through failed.
            if (left <= 0ms || codec.failed()) {
                return false;
            }
            const std::string bytes = peer.receiveSome(left);
            // An empty receive ends the read as a failure.
            if (bytes.empty()) {
                return false;
            }
            raw += bytes;
            codec.feed(bytes);
        }
        return true;
    }
};

// Connected transport + accepted peer connection.
class FramedTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp asserts, so a test body runs only with a connected transport and an accepted peer
        // connection.
        ASSERT_TRUE(transport.Connect("127.0.0.1", peer.port()));
        ASSERT_TRUE(peer.accept());
    }

    // peer is declared first, so it is built before the transport and destroyed after it.
    RawTcpPeer peer;
    FramedTransport transport;
};

// Polls the condition every 5 ms until it holds or the time-out has passed; used for state that
// changes on another thread.
template <typename Predicate> bool eventually(Predicate predicate, std::chrono::milliseconds timeout = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(FramedTransportTest, RequestBytesAndReplyMatchedByIdentifier)
{
    std::string rawFirst;
    // The service answers each request under the request's own identifier, so a reply reaches
    // Request only if the transport matches identifiers.
    std::thread service([&] {
        PeerReader reader(peer);
        FramedMessage m;
        if (reader.read(m)) {
            rawFirst = reader.raw;
            peer.send(FrameCodec::encode(m.identifier, "pong"));
        }
        reader.raw.clear();
        if (reader.read(m)) {
            peer.send(FrameCodec::encode(m.identifier, "second:" + m.identifier));
        }
    });
    std::string reply = "untouched";
    // 1 means a reply arrived and was stored in reply.
    EXPECT_EQ(transport.Request("ping", reply, 5000), 1);
    EXPECT_EQ(reply, "pong");
    EXPECT_EQ(transport.Request("again", reply, 5000), 1);
    // The second request got identifier 0012, one above the first.
    EXPECT_EQ(reply, "second:0012");
    service.join();
    // ping is 4 bytes, so the body is 24 and fits in one chunk with index 0.
    EXPECT_EQ(rawFirst, header("0011", 24, 0, 24) + "<Msg0011>4</Msg0011>ping");
}

TEST_F(FramedTransportTest, IdentifiersRunFrom0011AndWrapTo0010After9999)
{
    // From 0011 to 9999 there are 9989 identifiers, so 9991 requests reach 9999 at index 9988 and
    // make two more after the wrap.
    constexpr int kRequests = 9991;
    std::vector<std::string> identifiers;
    std::thread service([&] {
        PeerReader reader(peer);
        FramedMessage m;
        while (static_cast<int>(identifiers.size()) < kRequests && reader.read(m)) {
            identifiers.push_back(m.identifier);
            peer.send(FrameCodec::encode(m.identifier, "ok"));
        }
    });
    std::string reply;
    for (int i = 0; i < kRequests; ++i) {
        ASSERT_EQ(transport.Request("x", reply, 5000), 1) << i;
    }
    service.join();
    ASSERT_EQ(identifiers.size(), static_cast<std::size_t>(kRequests));
    EXPECT_EQ(identifiers[0], "0011");
    EXPECT_EQ(identifiers[1], "0012");
    EXPECT_EQ(identifiers[9988], "9999");
    // After 9999 the counter comes back to 0010, not to 0000.
    EXPECT_EQ(identifiers[9989], "0010");
    EXPECT_EQ(identifiers[9990], "0011");
}

TEST_F(FramedTransportTest, CounterSurvivesCloseAndConnect)
{
    std::string lastIdentifier;
    // Each call reads with a fresh decoder, which suits a fresh connection, and answers only one
    // request.
    auto answerOne = [&] {
        PeerReader reader(peer);
        FramedMessage m;
        if (reader.read(m)) {
            lastIdentifier = m.identifier;
            peer.send(FrameCodec::encode(m.identifier, "ok"));
        }
    };
    std::string reply;
    std::thread first(answerOne);
    EXPECT_EQ(transport.Request("a", reply, 5000), 1);
    first.join();
    EXPECT_EQ(lastIdentifier, "0011");

    transport.Close();
    EXPECT_FALSE(transport.IsConnected());
    transport.Close(); // closing twice does nothing
    ASSERT_TRUE(transport.Connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.accept());
    std::thread second(answerOne);
    EXPECT_EQ(transport.Request("b", reply, 5000), 1);
    second.join();
    // Close and Connect do not reset the counter: the first request on the new connection gets
    // 0012.
    EXPECT_EQ(lastIdentifier, "0012");
}

TEST_F(FramedTransportTest, LargeMessagesTravelInChunksOf8192BothWays)
{
    std::string payload(20000, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Values 0 to 250 repeat, so NUL bytes appear throughout the payload.
        payload[i] = static_cast<char>(i % 251);
    }
    std::string raw;
    std::thread service([&] {
        PeerReader reader(peer);
        FramedMessage m;
        if (reader.read(m)) {
            raw = reader.raw;
            // Reversing the payload shows the reply was reassembled in order, not just passed
            // back.
            std::string echoed = m.payload;
            std::reverse(echoed.begin(), echoed.end());
            peer.send(FrameCodec::encode(m.identifier, echoed));
        }
    });
    std::string reply;
    EXPECT_EQ(transport.Request(payload, reply, 5000), 1);
    service.join();
    const std::string body = "<Msg0011>20000</Msg0011>" + payload;
    ASSERT_EQ(body.size(), 20024u);
    // The 20024-byte body goes out as chunks of 8192, 8192 and 3640.
    EXPECT_EQ(raw, header("0011", 20024, 0, 8192) + body.substr(0, 8192) + header("0011", 20024, 1, 8192) +
                       body.substr(8192, 8192) + header("0011", 20024, 2, 3640) + body.substr(16384));
    std::reverse(payload.begin(), payload.end());
    EXPECT_EQ(reply, payload);
}

TEST_F(FramedTransportTest, TimeOutSendsOneCancelNoticeAndLateReplyIsDropped)
{
    std::string reply = "kept";
    const auto start = std::chrono::steady_clock::now();
    // Nobody answers, so Request returns 0 once the 300 ms time-out has passed.
    EXPECT_EQ(transport.Request("slow", reply, 300), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(reply, "kept");

    // The reader is created after Request returned, so it finds both the request and the notice
    // waiting on the socket.
    PeerReader reader(peer);
    FramedMessage request;
    ASSERT_TRUE(reader.read(request));
    EXPECT_EQ(request.identifier, "0011");
    FramedMessage notice;
    ASSERT_TRUE(reader.read(notice));
    // On the wire: the request, then a notice under identifier 0001 carrying 0011.
    EXPECT_EQ(reader.raw,
              FrameCodec::encode("0011", "slow") + header("0001", 24, 0, 24) + "<Msg0001>4</Msg0001>0011");
    EXPECT_TRUE(FrameCodec::isCancelNotice(notice));
    EXPECT_EQ(notice.payload, "0011");
    // Exactly one notice.
    EXPECT_EQ(peer.receiveSome(100ms), "");

    // The late answer to 0011 comes in before the answer to 0012: it must not be
    // taken for the new reply.
    std::thread service([&] {
        FramedMessage m;
        if (reader.read(m)) {
            // The late reply to 0011 goes out in the same write, ahead of the reply to 0012.
            peer.send(FrameCodec::encode("0011", "late answer") + FrameCodec::encode(m.identifier, "fresh"));
        }
    });
    EXPECT_EQ(transport.Request("next", reply, 5000), 1);
    EXPECT_EQ(reply, "fresh");
    service.join();
    // Dropping the late reply did not close the connection.
    EXPECT_TRUE(transport.IsConnected());
}

TEST_F(FramedTransportTest, RepliesWithOtherIdentifiersAreDropped)
{
    std::thread service([&] {
        PeerReader reader(peer);
        FramedMessage m;
        if (reader.read(m)) {
            // Neither the stray 0099 nor a message under the notice identifier 0001 carrying 0011
            // is taken as the reply.
            peer.send(FrameCodec::encode("0099", "stray") + FrameCodec::encode("0001", "0011") +
                      FrameCodec::encode(m.identifier, "mine"));
        }
    });
    std::string reply;
    EXPECT_EQ(transport.Request("q", reply, 5000), 1);
    EXPECT_EQ(reply, "mine");
    service.join();
}

TEST_F(FramedTransportTest, ReplyStillArrivingRestartsTheWait)
{
    // Each chunk comes within the time-out of the previous one, the whole reply
    // does not: the requester keeps waiting while its reply is arriving.
    const std::string frames = FrameCodec::encode("0011", std::string(10000, 'r'));
    std::thread service([&] {
        PeerReader reader(peer);
        FramedMessage m;
        if (reader.read(m)) {
            std::this_thread::sleep_for(600ms);
            // The first send is one header and a full 8192-byte chunk, about 600 ms after the
            // request; the rest follows about 600 ms later.
            peer.send(frames.substr(0, 20 + 8192));
            std::this_thread::sleep_for(600ms);
            peer.send(frames.substr(20 + 8192));
        }
    });
    std::string reply;
    // A 1000 ms time-out against about 1200 ms for the whole reply: this passes only because each
    // arriving chunk restarts the wait.
    EXPECT_EQ(transport.Request("q", reply, 1000), 1);
    EXPECT_EQ(reply.size(), 10000u);
    service.join();
}

TEST_F(FramedTransportTest, HeaderWithoutEmsgIsRefusedAndDropsTheConnection)
{
    std::thread service([&] {
        PeerReader reader(peer);
        FramedMessage m;
        if (reader.read(m)) {
            std::string bad = FrameCodec::encode(m.identifier, "bad");
            // Overwriting the first byte breaks the magic, which the decoder refuses at once.
            bad[0] = 'X';
            peer.send(bad + FrameCodec::encode(m.identifier, "good"));
        }
    });
    std::string reply = "kept";
    // -1: the stream could not be decoded, so the well-formed reply that follows is never used.
    EXPECT_EQ(transport.Request("q", reply, 5000), -1);
    EXPECT_EQ(reply, "kept");
    service.join();
    EXPECT_FALSE(transport.IsConnected());
    // The transport closed its socket, and the peer sees the close.
    EXPECT_TRUE(peer.waitForClientClose());

    // Reconnecting needs no Close.
    ASSERT_TRUE(transport.Connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.accept());
    std::thread again([&] {
        PeerReader reader(peer);
        FramedMessage m;
        if (reader.read(m)) {
            peer.send(FrameCodec::encode(m.identifier, "back"));
        }
    });
    EXPECT_EQ(transport.Request("q", reply, 5000), 1);
    EXPECT_EQ(reply, "back");
    again.join();
}

TEST_F(FramedTransportTest, PeerClosingIsNoticedAndReconnectWorks)
{
    // No request is in flight, so the transport must notice the close by itself; eventually waits
    // for that.
    peer.closeConnection();
    ASSERT_TRUE(eventually([&] { return !transport.IsConnected(); }));
    std::string reply = "kept";
    // With the peer gone, Request gives -1.
    EXPECT_EQ(transport.Request("q", reply, 5000), -1);
    EXPECT_EQ(reply, "kept");

    ASSERT_TRUE(transport.Connect("127.0.0.1", peer.port()));
    ASSERT_TRUE(peer.accept());
    EXPECT_TRUE(transport.IsConnected());
}

TEST_F(FramedTransportTest, PeerDroppingMidRequestEndsTheWaitAtOnce)
{
    std::thread service([&] {
        PeerReader reader(peer);
        FramedMessage m;
        if (reader.read(m)) {
            // 30 bytes are the 20-byte header and the first 10 bytes of the body, followed by a
            // reset.
            peer.send(FrameCodec::encode(m.identifier, "partial reply").substr(0, 30));
            peer.resetConnection();
        }
    });
    std::string reply = "kept";
    const auto start = std::chrono::steady_clock::now();
    // The time-out is 60 s, but the lost connection ends the wait; the 30 s bound separates that
    // from waiting the time-out out.
    EXPECT_EQ(transport.Request("q", reply, 60000), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(reply, "kept");
    service.join();
    EXPECT_FALSE(transport.IsConnected());
}

TEST_F(FramedTransportTest, CloseFromAnotherThreadWakesTheWaitingRequester)
{
    std::string reply;
    int result = 99;
    // The requester blocks with a 60 s time-out, and no reply ever comes.
    std::thread requester([&] { result = transport.Request("q", reply, 60000); });
    PeerReader reader(peer);
    FramedMessage m;
    // Reading the request here ensures Request is already waiting when Close is called.
    ASSERT_TRUE(reader.read(m));
    transport.Close();
    requester.join();
    // Close turns the waiting Request into -1.
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(transport.IsConnected());
}

// The window's close must not wait out the connect time-out of a service that
// does not answer: a Close from another thread ends a Connect that is waiting.
TEST(FramedTransportStateTest, CloseFromAnotherThreadEndsAConnectThatWaits)
{
    // A listener whose connects do not complete, as the 300 ms check below confirms; port 0 would
    // mean it could not be set up.
    test::FullBacklog stalled;
    ASSERT_NE(stalled.port(), 0);
    FramedTransport transport;
    transport.setConnectTimeout(60s);
    auto connecting =
        std::async(std::launch::async, [&] { return transport.Connect("127.0.0.1", stalled.port()); });
    // Still pending after 300 ms, so the Connect is really waiting when Close comes.
    ASSERT_EQ(connecting.wait_for(300ms), std::future_status::timeout) << "the connect did not wait";

    const auto start = std::chrono::steady_clock::now();
    transport.Close();
    // Close itself returns promptly rather than waiting for the 60 s connect time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    ASSERT_EQ(connecting.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(connecting.get());
    EXPECT_FALSE(transport.IsConnected());

    // The close ended that attempt only: the next Connect works.
    RawTcpPeer peer;
    EXPECT_TRUE(transport.Connect("127.0.0.1", peer.port()));
    EXPECT_TRUE(peer.accept());
}

// A host name whose lookup never ends (its name server does not answer) holds a
// Connect no longer than the connect time-out, and a Close ends it at once.
TEST(FramedTransportStateTest, LookupThatWaitsIsBoundedAndEndedByClose)
{
    // This needs the name lookup replaced by one that never answers; otherwise the test is
    // skipped.
    if (!test::HeldLookups::active()) {
        GTEST_SKIP() << "the program's name lookup could not be replaced";
    }
    test::HeldLookups lookups;
    FramedTransport transport;
    // 300 ms bounds the whole Connect, the lookup included.
    transport.setConnectTimeout(300ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.Connect("dictionary.slow.test", 10005));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the lookup outlasted the connect time-out";
    // Exactly one lookup was held, the one this Connect started.
    EXPECT_EQ(lookups.held(), 1);

    transport.setConnectTimeout(60s);
    auto connecting =
        std::async(std::launch::async, [&] { return transport.Connect("dictionary.slow.test", 10005); });
    // Waiting until the second lookup is held ensures Close lands while the Connect is stuck in
    // it.
    ASSERT_TRUE(eventually([&] { return lookups.held() == 2; }));
    start = std::chrono::steady_clock::now();
    transport.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << "the close waited for the lookup";
    ASSERT_EQ(connecting.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(connecting.get());
}

TEST_F(FramedTransportTest, SendThatStallsHalfwayGivesUpAndDropsTheConnection)
{
    // The peer reads nothing, so the socket buffers fill long before 15 MB are out;
    // a half-sent message leaves the stream out of step, so the connection goes.
    const std::string big(15u * 1024u * 1024u, 'b');
    std::string reply = "kept";
    // 0: the send did not finish within 300 ms.
    EXPECT_EQ(transport.Request(big, reply, 300), 0);
    EXPECT_EQ(reply, "kept");
    // Only part of the message went out, so the connection is dropped rather than reused.
    EXPECT_FALSE(transport.IsConnected());
}

TEST_F(FramedTransportTest, RequestOverTheFrameLimitIsNotSent)
{
    // A payload the size of the limit makes a body over it, because the tags add bytes.
    const std::string tooBig(FrameCodec::kDefaultMaxBodySize, 'b');
    std::string reply = "kept";
    EXPECT_EQ(transport.Request(tooBig, reply, 1000), -1);
    // Nothing reached the peer, and the connection is kept.
    EXPECT_EQ(peer.receiveSome(100ms), "");
    EXPECT_TRUE(transport.IsConnected());
}

TEST_F(FramedTransportTest, ConnectWhileConnectedFails)
{
    // A second Connect while connected is refused and leaves the first connection in place.
    EXPECT_FALSE(transport.Connect("127.0.0.1", peer.port()));
    EXPECT_TRUE(transport.IsConnected());
}

TEST(FramedTransportStateTest, RequestsFailAtOnceWhenNotConnectedOrInvalid)
{
    FramedTransport transport;
    std::string reply = "kept";
    // Without a connection Request gives -1.
    EXPECT_EQ(transport.Request("q", reply, 1000), -1);

    RawTcpPeer peer;
    ASSERT_TRUE(transport.Connect("127.0.0.1", peer.port()));
    // An empty request and a negative time-out are each refused with -1, even when connected.
    EXPECT_EQ(transport.Request("", reply, 1000), -1);
    EXPECT_EQ(transport.Request("q", reply, -1), -1);
    EXPECT_EQ(reply, "kept");
}

TEST(FramedTransportStateTest, ConnectFailures)
{
    FramedTransport transport;
    int refusedPort = 0;
    {
        // The listener is closed before its scope ends, leaving a port that refuses connections.
        RawTcpPeer closed;
        refusedPort = closed.port();
        closed.stopListening();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(transport.Connect("127.0.0.1", refusedPort));
    // A refused connection fails quickly instead of waiting out a connect time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(transport.IsConnected());

    // Ports -1 and 65536 lie outside the TCP port range, and an empty host is refused.
    EXPECT_FALSE(transport.Connect("127.0.0.1", -1));
    EXPECT_FALSE(transport.Connect("127.0.0.1", 65536));
    EXPECT_FALSE(transport.Connect("", 10005));

    // A host name is resolved to its first IPv4 address.
    RawTcpPeer peer;
    EXPECT_TRUE(transport.Connect("localhost", peer.port()));
    EXPECT_TRUE(peer.accept());
}

} // namespace
} // namespace lindora
