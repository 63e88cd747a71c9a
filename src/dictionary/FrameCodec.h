#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace lindora {

// One message of the dictionary wire: its 4-digit identifier and its payload bytes.
struct FramedMessage {
    std::string identifier;
    std::string payload;
    // The receiver had no room for it: its bytes were read and thrown away (see
    // FrameCodec::discardCurrent), so only its identifier is known.
    bool discarded = false;

    bool operator==(const FramedMessage&) const = default;
};

// The byte framing spoken between the dictionary client and lindora-dictd over one
// TCP connection. Pure code: no sockets, no threads, no clock. Both sides use it:
// the client encodes requests and decodes replies, the service decodes requests
// and encodes replies.
//
// Wire layout of one message
// --------------------------
// Identifier: 4 ASCII digits. A requester takes the next one from its counter
// ("0011", "0012", ... "9999", then "0010" again, see identifierFromCounter); a
// reply carries the identifier of its request. "0001" is reserved for the cancel
// notice (below).
//
// Body: the text "<Msg" id ">" N "</Msg" id ">" followed by the N payload bytes,
// where N is the payload length in decimal ASCII without padding. Example for the
// payload "abc" with identifier "0011" (23 bytes):
//     <Msg0011>3</Msg0011>abc
//
// Chunks: the body is cut into chunks of at most 8192 bytes (kMaxChunkSize). Each
// chunk travels behind a 20-byte header of five 4-byte fields:
//     offset 0   "EMSG"                      ASCII magic
//     offset 4   identifier                  the same 4 digits as in the body
//     offset 8   total body length           uint32, little-endian
//     offset 12  chunk index                 uint32, little-endian, 0, 1, 2, ...
//     offset 16  length of this chunk        uint32, little-endian, 1..8192
// then the chunk's bytes. A 20,000-byte body is three frames: 8192 + 8192 + 3616.
// The chunks of one message follow each other on the stream, in index order; a
// sender writes a message's frames together and never interleaves two messages.
//
// Cancel notice: a requester that stops waiting for its reply sends the message
// with identifier "0001" whose payload is the 4-digit identifier it abandoned:
//     header "EMSG" "0001" 24 0 24, body "<Msg0001>4</Msg0001>0042"
// The service may drop the work (or the reply) of that request; a reply that still
// goes out is ignored by the client, which matches replies by identifier.
//
// Decoding
// --------
// A FrameCodec object is the incremental decoder of one connection's incoming byte
// stream. feed() takes the bytes in whatever pieces the socket delivers them;
// complete messages then come out of next(). The decoder refuses (and then stays
// failed, because the stream can no longer be resynchronised; the connection
// should be dropped):
//   - a header that does not start with "EMSG", or whose identifier is not 4 digits;
//   - a chunk length of 0 or over 8192;
//   - a total body length under the smallest possible body (20 bytes) or over the
//     decoder's limit (16 MiB by default, kDefaultMaxBodySize);
//   - a chunk whose identifier or total differs from the message being joined, whose
//     index is not the next one, or that would run past the total;
//   - a joined body that does not start with "<Msg" + the header's identifier, whose
//     length field is not plain decimal digits followed by "<", or whose declared
//     payload length does not match the body's length exactly.
// Memory: at most one partial body (bounded by the limit) plus a partial header is
// held; bodies grow as chunk bytes arrive, never by a hostile length field alone.
// Completed messages wait in a queue until taken, so drain next() after each feed().
class FrameCodec final {
public:
    static constexpr std::size_t kHeaderSize = 20;
    static constexpr std::size_t kMaxChunkSize = 8192;
    static constexpr std::size_t kMinBodySize = 20; // "<Msg0000>0</Msg0000>"
    static constexpr std::size_t kDefaultMaxBodySize = 16u * 1024u * 1024u;
    static constexpr std::string_view kMagic = "EMSG";
    static constexpr std::string_view kCancelIdentifier = "0001";

    // ---- encoding -------------------------------------------------------------

    // The identifier of a counter value: the last four characters of "0000"
    // followed by the counter in decimal (10 -> "0010", 12345 -> "2345").
    static std::string identifierFromCounter(int counter);

    // True for exactly 4 ASCII digits.
    static bool isValidIdentifier(std::string_view identifier);

    // The body "<Msg" id ">" N "</Msg" id ">" payload (no chunk headers).
    static std::string encodeBody(std::string_view identifier, std::string_view payload);

    // Size of the body encodeBody would build for a payload of this size.
    static std::size_t bodySize(std::size_t payloadSize);

    // The complete bytes to write for one message: every chunk with its header.
    // Returns empty when the identifier is not 4 digits or the body would not fit
    // the 32-bit length field. Receivers refuse bodies over their limit
    // (kDefaultMaxBodySize unless configured), so senders check bodySize first.
    static std::string encode(std::string_view identifier, std::string_view payload);

    // The start of a body, "<Msg" id ">" N "</Msg" id ">", for a payload of this size.
    static std::string bodyPrefix(std::string_view identifier, std::size_t payloadSize);

    // The 20-byte header of one chunk.
    static std::string chunkHeader(std::string_view identifier, std::uint32_t total, std::uint32_t index,
                                   std::uint32_t length);

    // The frames of the cancel notice for an abandoned request identifier.
    static std::string encodeCancelNotice(std::string_view abandonedIdentifier);

    static bool isCancelNotice(const FramedMessage& message)
    {
        return message.identifier == kCancelIdentifier;
    }

    // ---- decoding -------------------------------------------------------------

    explicit FrameCodec(std::size_t maxBodySize = kDefaultMaxBodySize);

    // Consumes every byte given. Returns false once the stream is refused (see
    // above); messages completed before the fault are still available from next().
    bool feed(std::string_view bytes);

    // Takes the oldest completed message; false when none is waiting.
    bool next(FramedMessage& message);

    bool failed() const { return !m_error.empty(); }
    // Why the stream was refused (English, for logs); empty while healthy.
    const std::string& error() const { return m_error; }

    // True while part of a message has been received but not all of it.
    bool midMessage() const { return m_headerFill > 0 || m_chunkRemaining > 0 || m_joining; }

    // Memory held for incoming data: the partial body and the completed messages not
    // yet taken (what their buffers hold, not only their length).
    std::size_t bufferedBytes() const;

    // The identifier of the message whose chunks are being joined; empty between
    // messages. Lets a requester see that its reply is still arriving.
    std::string_view joiningIdentifier() const
    {
        return m_joining ? std::string_view(m_identifier) : std::string_view();
    }

    // Throws away what the message being joined holds so far and the rest of its chunk
    // bytes as they come (its chunk headers are still checked). The message then comes
    // out of next() with its identifier, an empty payload and discarded set, so that a
    // receiver short of memory can answer it without holding it. Does nothing between
    // messages.
    void discardCurrent();
    bool discarding() const { return m_discarding; }

    // Forgets everything: partial data, waiting messages and a failure.
    void reset();

private:
    bool fail(std::string reason);
    bool acceptHeader();
    bool finishBody();

    std::size_t m_maxBodySize;
    char m_header[kHeaderSize] = {};
    std::size_t m_headerFill = 0;
    std::size_t m_chunkRemaining = 0; // bytes of the current chunk still to come
    bool m_joining = false;           // a message's first chunk has been seen
    bool m_discarding = false;        // its body is not kept (discardCurrent)
    std::size_t m_received = 0;       // body bytes of the message being joined so far
    std::string m_identifier;         // of the message being joined
    std::uint32_t m_total = 0;
    std::uint32_t m_nextIndex = 0;
    std::string m_body;
    std::deque<FramedMessage> m_ready;
    std::string m_error;
};

} // namespace lindora
