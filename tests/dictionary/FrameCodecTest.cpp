/*
 * Checks the dictionary wire's framing. A message becomes a body of an opening tag, the payload
 * length in decimal, a closing tag and the payload, cut into chunks of at most 8192 bytes. Each
 * chunk sits behind a 20-byte header of EMSG, the identifier, the body's total size, the chunk
 * index and the chunk length. Encoding is compared byte for byte against headers built by a test
 * helper. Decoding is driven through feed, which takes bytes however they are split, and next,
 * which hands out whole messages in order. A refused stream leaves the decoder failed until reset,
 * and discardCurrent drops a body while keeping the stream in step.
 */
#include "dictionary/FrameCodec.h"

#include "testsupport/FrameBytes.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lindora {
namespace {

using namespace std::string_literals;

// A thin wrapper so the cases below read as magic, identifier, total, index and chunk length.
std::string header(std::string_view magic, std::string_view id, std::uint32_t total, std::uint32_t index,
                   std::uint32_t length)
{
    return test::frameHeader(magic, id, total, index, length);
}

// Takes every message the decoder has completed so far, in arrival order; next returns false once
// none is whole.
std::vector<FramedMessage> drain(FrameCodec& codec)
{
    std::vector<FramedMessage> out;
    FramedMessage m;
    while (codec.next(m)) {
        out.push_back(m);
    }
    return out;
}

TEST(FrameCodecTest, IdentifiersAreLastFourDigitsOfTheCounter)
{
    // The counter is reduced to its last four decimal digits and zero-padded, so 12345 gives 2345
    // and 10 gives 0010.
    EXPECT_EQ(FrameCodec::identifierFromCounter(10), "0010");
    EXPECT_EQ(FrameCodec::identifierFromCounter(11), "0011");
    EXPECT_EQ(FrameCodec::identifierFromCounter(9999), "9999");
    EXPECT_EQ(FrameCodec::identifierFromCounter(12345), "2345");
    // Only exactly four decimal digits pass; three digits, or a letter among four, fail.
    EXPECT_TRUE(FrameCodec::isValidIdentifier("0011"));
    EXPECT_FALSE(FrameCodec::isValidIdentifier("001"));
    EXPECT_FALSE(FrameCodec::isValidIdentifier("00a1"));
}

TEST(FrameCodecTest, SmallMessageIsOneFrameWithLittleEndianHeader)
{
    const std::string bytes = FrameCodec::encode("0011", "abc");
    const std::string body = "<Msg0011>3</Msg0011>abc";
    // The body of abc is 9 + 1 + 10 + 3 = 23 bytes (opening tag, length digit, closing tag,
    // payload), so total and chunk length are both 23 and the index is 0.
    EXPECT_EQ(bytes, header("EMSG", "0011", 23, 0, 23) + body);
    // bodySize counts the digits of the length field, so it must agree with the text encodeBody
    // produces.
    EXPECT_EQ(FrameCodec::bodySize(3), body.size());
    EXPECT_EQ(FrameCodec::encodeBody("0011", "abc"), body);
}

TEST(FrameCodecTest, EmptyPayloadStillHasABody)
{
    // A zero-length payload is written with the digit 0, giving the smallest possible body of 20
    // bytes.
    EXPECT_EQ(FrameCodec::encode("0042", ""), header("EMSG", "0042", 20, 0, 20) + "<Msg0042>0</Msg0042>");
}

TEST(FrameCodecTest, LargeMessageIsCutIntoChunksOf8192)
{
    const std::string payload(20000, 'x');
    const std::string body = "<Msg0012>20000</Msg0012>" + payload; // 20024 bytes
    const std::string bytes = FrameCodec::encode("0012", payload);
    // The 20024 bytes split as 8192 + 8192 + 3640; every chunk carries the same total, its own
    // index and its own length, and the cuts ignore where the tags end.
    const std::string expected = header("EMSG", "0012", 20024, 0, 8192) + body.substr(0, 8192) +
                                 header("EMSG", "0012", 20024, 1, 8192) + body.substr(8192, 8192) +
                                 header("EMSG", "0012", 20024, 2, 3640) + body.substr(16384);
    EXPECT_EQ(bytes, expected);
}

TEST(FrameCodecTest, BodyOfExactly8192BytesIsOneChunk)
{
    // bodySize(0) is 20 with a one-digit length; a payload this size needs four digits, three
    // more, so 8192 - 20 - 3 = 8169 bytes make a body of exactly 8192.
    const std::size_t payloadSize = 8192 - FrameCodec::bodySize(0) - 3; // 4-digit length field
    ASSERT_EQ(FrameCodec::bodySize(payloadSize), 8192u);
    const std::string bytes = FrameCodec::encode("0011", std::string(payloadSize, 'y'));
    // One 20-byte header plus one full chunk.
    EXPECT_EQ(bytes.size(), 20u + 8192u);
    const std::string bigger = FrameCodec::encode("0011", std::string(payloadSize + 1, 'y'));
    // One more payload byte makes a body of 8193, which needs a second chunk and so a second
    // header.
    EXPECT_EQ(bigger.size(), 2 * 20u + 8193u);
}

TEST(FrameCodecTest, CancelNoticeBytes)
{
    // A cancel notice is an ordinary message under identifier 0001 whose payload is the 4-byte
    // identifier being cancelled, so its body is 24.
    EXPECT_EQ(FrameCodec::encodeCancelNotice("0042"),
              header("EMSG", "0001", 24, 0, 24) + "<Msg0001>4</Msg0001>0042");
}

TEST(FrameCodecTest, EncodeRefusesBadIdentifier)
{
    // An identifier that is not four digits yields an empty string instead of a frame.
    EXPECT_EQ(FrameCodec::encode("42", "x"), "");
    EXPECT_EQ(FrameCodec::encode("abcd", "x"), "");
}

// The decoder must give the same result however the socket splits the stream.
TEST(FrameCodecTest, DecodesTheSameWhateverTheSplit)
{
    std::string payload;
    for (int i = 0; i < 17000; ++i) {
        // Because 7 and 256 share no factor, the 17000 steps cover every byte value many times.
        payload.push_back(static_cast<char>(i * 7 + 3)); // every byte value, "<" and CR LF included
    }
    // Four messages back to back: one with CR LF in its payload, one spanning three chunks, one
    // empty, and a cancel notice.
    const std::string stream = FrameCodec::encode("0011", "first\r\n") + FrameCodec::encode("0012", payload) +
                               FrameCodec::encode("0013", "") + FrameCodec::encodeCancelNotice("0012");
    const std::vector<FramedMessage> expected = {
        {"0011", "first\r\n"}, {"0012", payload}, {"0013", ""}, {"0001", "0012"}};

    // Every cut point, 0 and the full length included, so an empty feed on either side must also
    // be accepted.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        FrameCodec codec;
        ASSERT_TRUE(codec.feed(std::string_view(stream).substr(0, cut))) << cut;
        ASSERT_TRUE(codec.feed(std::string_view(stream).substr(cut))) << cut << " " << codec.error();
        ASSERT_EQ(drain(codec), expected) << "split at " << cut;
        ASSERT_FALSE(codec.midMessage());
    }
    // Byte by byte, three at a time.
    FrameCodec codec;
    // The last piece may be shorter than three bytes; substr clips it.
    for (std::size_t i = 0; i < stream.size(); i += 3) {
        ASSERT_TRUE(codec.feed(std::string_view(stream).substr(i, 3)));
    }
    EXPECT_EQ(drain(codec), expected);
    EXPECT_TRUE(FrameCodec::isCancelNotice(expected.back()));
}

TEST(FrameCodecTest, MessagesArriveOnlyWhenWhole)
{
    const std::string stream = FrameCodec::encode("0011", std::string(9000, 'z'));
    FrameCodec codec;
    // The body is 9000 + 23 = 9023 bytes, so chunks of 8192 and 831; with the last byte missing no
    // message may come out yet.
    ASSERT_TRUE(codec.feed(std::string_view(stream).substr(0, stream.size() - 1)));
    FramedMessage m;
    EXPECT_FALSE(codec.next(m));
    EXPECT_TRUE(codec.midMessage());
    ASSERT_TRUE(codec.feed(std::string_view(stream).substr(stream.size() - 1)));
    ASSERT_TRUE(codec.next(m));
    EXPECT_EQ(m.payload.size(), 9000u);
}

struct BadStream {
    const char* name;
    std::string bytes;
};

// Every refusal: the decoder reports failure, crashes on nothing, keeps nothing, and
// stays failed for later bytes.
TEST(FrameCodecTest, RefusesMalformedStreams)
{
    // A 23-byte body reused by many cases, whose headers say 23 unless the case is about sizes.
    const std::string good = "<Msg0011>3</Msg0011>abc";
    // Worked sizes: total 19 is below the 20-byte empty body; chunk length 30 exceeds total 23;
    // chunks of 10 and 14 give 24, one past 23; total 39 is 19 fixed bytes plus a 20-digit length;
    // the last body ends before a closing tag could fit.
    const std::vector<BadStream> cases = {
        {"no EMSG", header("EMSX", "0011", 23, 0, 23) + good},
        {"garbage text", "GET / HTTP/1.1\r\n\r\n"},
        {"identifier not digits", header("EMSG", "00a1", 23, 0, 23) + good},
        {"chunk over 8192", header("EMSG", "0011", 9000, 0, 8193)},
        {"chunk of length 0", header("EMSG", "0011", 23, 0, 0)},
        {"total under smallest body", header("EMSG", "0011", 19, 0, 19) + std::string(19, 'a')},
        {"total over the limit", header("EMSG", "0011", 0xFFFFFFFFu, 0, 8192)},
        {"first index not 0", header("EMSG", "0011", 23, 1, 23) + good},
        {"chunk longer than total", header("EMSG", "0011", 23, 0, 30) + good + "1234567"},
        {"second chunk other identifier",
         header("EMSG", "0011", 23, 0, 10) + good.substr(0, 10) + header("EMSG", "0012", 23, 1, 13)},
        {"second chunk skips an index",
         header("EMSG", "0011", 23, 0, 10) + good.substr(0, 10) + header("EMSG", "0011", 23, 2, 13)},
        {"second chunk changes total",
         header("EMSG", "0011", 23, 0, 10) + good.substr(0, 10) + header("EMSG", "0011", 24, 1, 13)},
        {"second chunk runs past total",
         header("EMSG", "0011", 23, 0, 10) + good.substr(0, 10) + header("EMSG", "0011", 23, 1, 14)},
        {"body without <Msg", header("EMSG", "0011", 23, 0, 23) + "[Msg0011>3</Msg0011>abc"},
        {"body identifier differs", header("EMSG", "0011", 23, 0, 23) + "<Msg0012>3</Msg0012>abc"},
        {"length not digits", header("EMSG", "0011", 23, 0, 23) + "<Msg0011>x</Msg0011>abc"},
        {"length missing", header("EMSG", "0011", 22, 0, 22) + "<Msg0011></Msg0011>abc"},
        {"declared payload shorter", header("EMSG", "0011", 23, 0, 23) + "<Msg0011>2</Msg0011>abc"},
        {"declared payload longer", header("EMSG", "0011", 23, 0, 23) + "<Msg0011>4</Msg0011>abc"},
        {"huge declared payload",
         header("EMSG", "0011", 39, 0, 39) + "<Msg0011>99999999999999999999</Msg0011>"},
        {"no room for closing tag", header("EMSG", "0011", 20, 0, 20) + "<Msg0011>1<abcdefghi"},
    };
    for (const auto& c : cases) {
        FrameCodec codec;
        // feed itself returns false at the fault, and failed and error report it afterwards.
        EXPECT_FALSE(codec.feed(c.bytes)) << c.name;
        EXPECT_TRUE(codec.failed()) << c.name;
        EXPECT_FALSE(codec.error().empty()) << c.name;
        FramedMessage m;
        EXPECT_FALSE(codec.next(m)) << c.name;
        // Once refused, even a good message is not accepted until reset.
        EXPECT_FALSE(codec.feed(FrameCodec::encode("0013", "x"))) << c.name;
        // reset clears the failed state, after which the same good frame is accepted and decoded.
        codec.reset();
        EXPECT_TRUE(codec.feed(FrameCodec::encode("0013", "x"))) << c.name;
        EXPECT_TRUE(codec.next(m)) << c.name;
    }
}

TEST(FrameCodecTest, ForeignStreamIsRefusedAtItsFirstByte)
{
    FrameCodec codec;
    // One byte that cannot begin EMSG is refused at once, without waiting for a full 20-byte
    // header.
    EXPECT_FALSE(codec.feed("X"));
    EXPECT_TRUE(codec.failed());
}

TEST(FrameCodecTest, MessagesBeforeAFaultAreStillDelivered)
{
    FrameCodec codec;
    // The junk is 20 bytes, one header's worth, and starts with J, so the fault comes right after
    // the good message.
    EXPECT_FALSE(codec.feed(FrameCodec::encode("0011", "ok") + "JUNKJUNKJUNKJUNKJUNK"));
    FramedMessage m;
    // Though feed failed, the message completed before the junk is still handed out.
    ASSERT_TRUE(codec.next(m));
    EXPECT_EQ(m, (FramedMessage{"0011", "ok"}));
}

TEST(FrameCodecTest, LimitIsConfigurableAndInclusive)
{
    const std::string payload(1000, 'q');
    // The constructor argument is the largest body accepted; here it equals this message's body of
    // 1000 + 23 = 1023 bytes.
    const std::size_t size = FrameCodec::bodySize(payload.size());
    {
        FrameCodec codec(size);
        EXPECT_TRUE(codec.feed(FrameCodec::encode("0011", payload)));
    }
    {
        FrameCodec codec(size - 1);
        // One byte under that size refuses the same stream.
        EXPECT_FALSE(codec.feed(FrameCodec::encode("0011", payload)));
    }
}

// A receiver short of memory throws a message's body away as it comes; the message still
// comes out (empty, marked) so it can be answered, and the stream goes on in step,
// bad chunk headers still refused.
TEST(FrameCodecTest, DiscardedMessageKeepsItsIdentifierAndTheStreamInStep)
{
    const std::string big = FrameCodec::encode("0011", std::string(50000, 'x'));
    FrameCodec codec;
    // The first 10000 bytes hold the first chunk whole and part of the second, so over 8000 body
    // bytes are buffered.
    ASSERT_TRUE(codec.feed(std::string_view(big).substr(0, 10000)));
    EXPECT_GT(codec.bufferedBytes(), 8000u);
    // The message in progress keeps its identifier but drops its body bytes; its later chunks are
    // still checked, then thrown away.
    codec.discardCurrent();
    EXPECT_LT(codec.bufferedBytes(), 100u);
    ASSERT_TRUE(codec.feed(std::string_view(big).substr(10000)));
    EXPECT_LT(codec.bufferedBytes(), 100u);
    ASSERT_TRUE(codec.feed(FrameCodec::encode("0012", "next")));
    FramedMessage m;
    ASSERT_TRUE(codec.next(m));
    // The discarded message comes out with an empty payload and its third field set, so the
    // receiver can still answer identifier 0011.
    EXPECT_EQ(m, (FramedMessage{"0011", "", true}));
    ASSERT_TRUE(codec.next(m));
    EXPECT_EQ(m, (FramedMessage{"0012", "next"}));

    // between messages there is nothing to discard
    codec.discardCurrent();
    // discardCurrent with no message in progress left the next one whole.
    ASSERT_TRUE(codec.feed(FrameCodec::encode("0013", "whole")));
    ASSERT_TRUE(codec.next(m));
    EXPECT_EQ(m, (FramedMessage{"0013", "whole"}));

    // the first chunk whole, then a chunk out of order
    ASSERT_TRUE(
        codec.feed(std::string_view(big).substr(0, FrameCodec::kHeaderSize + FrameCodec::kMaxChunkSize)));
    // After the whole first chunk the next header must carry index 1; index 5, though its total
    // matches, is refused even while discarding.
    codec.discardCurrent();
    EXPECT_FALSE(codec.feed(test::frameHeader("EMSG", "0011", FrameCodec::bodySize(50000), 5, 100)));
}

} // namespace
} // namespace lindora
