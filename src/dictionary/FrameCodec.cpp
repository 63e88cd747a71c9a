/*
 * Encodes messages into chunked EMSG frames and decodes an incoming stream back into messages.
 * Encoding builds the whole body first, then slices it into chunks of at most 8192 bytes, each
 * behind a 20-byte header. Decoding is a state machine in feed: header bytes are gathered,
 * acceptHeader checks them and sets how many chunk bytes follow, those bytes go into m_body, and
 * when the body reaches the declared total, finishBody checks its tags and length and queues the
 * payload for next. fail clears the partial state and sets m_error, which stops every later feed
 * until reset.
 */
#include "dictionary/FrameCodec.h"

#include <algorithm>
#include <limits>

namespace lindora {

namespace {

// Lowest byte first: 0x01020304 is written as the bytes 04 03 02 01.
void putLe32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
    }
}

// Reads from the fourth byte down, so the first byte ends up lowest; this is the inverse of
// putLe32. Four bytes must be readable at the pointer.
std::uint32_t getLe32(const char* bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    }
    return value;
}

// 0 and 9 give 1, and 10 gives 2. This matches the length of std::to_string, which bodyPrefix
// writes.
std::size_t decimalDigits(std::size_t value)
{
    std::size_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string FrameCodec::identifierFromCounter(int counter)
{
    std::string text = "0000" + std::to_string(counter);
    return text.substr(text.size() - 4);
}

bool FrameCodec::isValidIdentifier(std::string_view identifier)
{
    return identifier.size() == 4 && std::all_of(identifier.begin(), identifier.end(), isDigit);
}

// For the payload abc this is 4+4+1+1+5+4+1+3 = 23, the size of <Msg0011>3</Msg0011>abc.
std::size_t FrameCodec::bodySize(std::size_t payloadSize)
{
    // "<Msg" + 4 + ">" + digits + "</Msg" + 4 + ">" + payload
    return 4 + 4 + 1 + decimalDigits(payloadSize) + 5 + 4 + 1 + payloadSize;
}

std::string FrameCodec::bodyPrefix(std::string_view identifier, std::size_t payloadSize)
{
    std::string prefix;
    prefix.append("<Msg").append(identifier).append(">");
    prefix.append(std::to_string(payloadSize));
    prefix.append("</Msg").append(identifier).append(">");
    return prefix;
}

std::string FrameCodec::chunkHeader(std::string_view identifier, std::uint32_t total, std::uint32_t index,
                                    std::uint32_t length)
{
    std::string header;
    header.reserve(kHeaderSize);
    header.append(kMagic);
    header.append(identifier);
    // The three little-endian fields follow the 4-byte magic and the 4-byte identifier, at offsets
    // 8, 12 and 16.
    putLe32(header, total);
    putLe32(header, index);
    putLe32(header, length);
    return header;
}

std::string FrameCodec::encodeBody(std::string_view identifier, std::string_view payload)
{
    std::string body;
    body.reserve(bodySize(payload.size()));
    body.append(bodyPrefix(identifier, payload.size()));
    body.append(payload);
    return body;
}

std::string FrameCodec::encode(std::string_view identifier, std::string_view payload)
{
    // A failure returns an empty string. A real encoding is never empty: the smallest is 40 bytes,
    // a 20-byte header plus a 20-byte body.
    if (!isValidIdentifier(identifier)) {
        return {};
    }
    const std::size_t total = bodySize(payload.size());
    if (total > std::numeric_limits<std::uint32_t>::max()) {
        return {};
    }
    const std::string body = encodeBody(identifier, payload);
    // Ceiling division: a 20,000-byte body gives 3 chunks at offsets 0, 8192 and 16384, the last
    // one 3616 bytes long.
    const std::size_t chunks = (total + kMaxChunkSize - 1) / kMaxChunkSize;
    std::string out;
    out.reserve(total + chunks * kHeaderSize);
    for (std::size_t index = 0; index < chunks; ++index) {
        const std::size_t offset = index * kMaxChunkSize;
        const std::size_t length = std::min(kMaxChunkSize, total - offset);
        out.append(chunkHeader(identifier, static_cast<std::uint32_t>(total),
                               static_cast<std::uint32_t>(index), static_cast<std::uint32_t>(length)));
        out.append(body, offset, length);
    }
    return out;
}

std::string FrameCodec::encodeCancelNotice(std::string_view abandonedIdentifier)
{
    // The abandoned identifier is the payload, so for four digits the body is <Msg0001>4</Msg0001>
    // followed by those digits, 24 bytes in all.
    return encode(kCancelIdentifier, abandonedIdentifier);
}

// The limit is clamped to the 32-bit range, because the header's total field cannot express more.
FrameCodec::FrameCodec(std::size_t maxBodySize)
    : m_maxBodySize(std::min<std::size_t>(maxBodySize, std::numeric_limits<std::uint32_t>::max()))
{}

void FrameCodec::reset()
{
    m_headerFill = 0;
    m_chunkRemaining = 0;
    m_joining = false;
    m_discarding = false;
    m_received = 0;
    m_identifier.clear();
    m_total = 0;
    m_nextIndex = 0;
    m_body.clear();
    // shrink_to_fit also releases the capacity a large message left behind, not only its contents.
    m_body.shrink_to_fit();
    m_ready.clear();
    m_error.clear();
}

bool FrameCodec::fail(std::string reason)
{
    // Setting m_error is what makes failed() true. The ready queue is left alone, so messages
    // finished before the fault can still be taken.
    m_error = std::move(reason);
    // Nothing partial is kept: a refused stream cannot be resynchronised.
    m_body.clear();
    m_body.shrink_to_fit();
    m_headerFill = 0;
    m_chunkRemaining = 0;
    m_joining = false;
    m_discarding = false;
    m_received = 0;
    return false;
}

void FrameCodec::discardCurrent()
{
    // Only a message whose first header has been accepted can be discarded. m_received keeps
    // counting, so finishBody still runs at the right byte.
    if (!m_joining) {
        return;
    }
    m_discarding = true;
    m_body.clear();
    m_body.shrink_to_fit();
}

bool FrameCodec::feed(std::string_view bytes)
{
    // A refused stream stays refused: nothing is consumed until reset.
    if (failed()) {
        return false;
    }
    while (!bytes.empty()) {
        // When no chunk bytes are pending, the next bytes belong to a header, possibly one split
        // across feed calls.
        if (m_chunkRemaining == 0) {
            const std::size_t take = std::min(kHeaderSize - m_headerFill, bytes.size());
            std::copy_n(bytes.data(), take, m_header + m_headerFill);
            m_headerFill += take;
            bytes.remove_prefix(take);
            // Refuse a foreign stream as soon as its first bytes show it.
            const std::size_t magicSeen = std::min(m_headerFill, kMagic.size());
            // Only the magic bytes seen so far are compared, so EX fails at once without waiting
            // for the other 18 header bytes.
            if (std::string_view(m_header, magicSeen) != kMagic.substr(0, magicSeen)) {
                return fail("frame header does not start with EMSG");
            }
            if (m_headerFill < kHeaderSize) {
                continue;
            }
            // The fill is cleared before checking, so the next header starts at offset 0 whatever
            // acceptHeader decides.
            m_headerFill = 0;
            if (!acceptHeader()) {
                return false;
            }
            continue;
        }
        const std::size_t take = std::min(m_chunkRemaining, bytes.size());
        // While discarding, bytes are counted but not stored, so the end of the message is still
        // found.
        if (!m_discarding) {
            m_body.append(bytes.data(), take);
        }
        m_received += take;
        m_chunkRemaining -= take;
        bytes.remove_prefix(take);
        // A message ends only when a chunk finishes and the count reaches the header's total;
        // acceptHeader already ensures that no chunk runs past that total.
        if (m_chunkRemaining == 0 && m_received == m_total && !finishBody()) {
            return false;
        }
    }
    return true;
}

bool FrameCodec::acceptHeader()
{
    // Offsets follow the header layout: the identifier at 4, then total, index and length at 8, 12
    // and 16.
    const std::string_view identifier(m_header + 4, 4);
    const std::uint32_t total = getLe32(m_header + 8);
    const std::uint32_t index = getLe32(m_header + 12);
    const std::uint32_t length = getLe32(m_header + 16);

    if (!isValidIdentifier(identifier)) {
        return fail("frame identifier is not 4 digits");
    }
    if (length == 0 || length > kMaxChunkSize) {
        return fail("chunk length " + std::to_string(length) + " outside 1..8192");
    }
    // Checked on every header before any chunk bytes are stored, so an oversized declared total is
    // refused before memory grows.
    if (total < kMinBodySize || total > m_maxBodySize) {
        return fail("total body length " + std::to_string(total) + " outside " +
                    std::to_string(kMinBodySize) + ".." + std::to_string(m_maxBodySize));
    }
    // The first chunk must have index 0 and fixes the identifier and total; each later chunk must
    // repeat them and carry the next index.
    if (!m_joining) {
        if (index != 0) {
            return fail("message starts with chunk index " + std::to_string(index));
        }
        m_joining = true;
        m_discarding = false;
        m_received = 0;
        m_identifier.assign(identifier);
        m_total = total;
        m_nextIndex = 0;
        m_body.clear();
    } else if (identifier != m_identifier) {
        return fail("chunk of message " + std::string(identifier) + " inside message " + m_identifier);
    } else if (total != m_total) {
        return fail("chunk changes the total body length");
    } else if (index != m_nextIndex) {
        return fail("chunk index " + std::to_string(index) + " where " + std::to_string(m_nextIndex) +
                    " was due");
    }
    // With a total of 20000 and 16384 bytes already received, this chunk may carry at most 3616
    // bytes.
    if (length > m_total - m_received) {
        return fail("chunk runs past the total body length");
    }
    ++m_nextIndex;
    m_chunkRemaining = length;
    return true;
}

bool FrameCodec::finishBody()
{
    // Cleared first, so the next message counts from zero whether this one is discarded, accepted
    // or refused.
    m_received = 0;
    if (m_discarding) {
        // No body was kept, so the message is queued with an empty payload and discarded set,
        // without checking its tags.
        m_ready.push_back(FramedMessage{m_identifier, {}, true});
        m_joining = false;
        m_discarding = false;
        return true;
    }
    const std::string_view body(m_body);
    // "<Msg" id ">" digits "</Msg" id ">" payload
    if (body.substr(0, 4) != "<Msg" || body.substr(4, 4) != m_identifier || body[8] != '>') {
        return fail("message body does not start with <Msg" + m_identifier + ">");
    }
    std::size_t pos = 9;
    std::uint64_t declared = 0;
    // Adds up the decimal digits one by one and stops as soon as the value passes the limit, so
    // the 64-bit value cannot overflow.
    while (pos < body.size() && isDigit(body[pos])) {
        declared = declared * 10 + static_cast<unsigned>(body[pos] - '0');
        if (declared > m_maxBodySize) {
            return fail("payload length field too large");
        }
        ++pos;
    }
    // At least one digit is required, and the digits must be followed by '<'.
    if (pos == 9 || pos >= body.size() || body[pos] != '<') {
        return fail("payload length field is not decimal digits");
    }
    // The closing tag's content is not checked, only its length.
    const std::size_t payloadStart = pos + 10;
    // Ten bytes (</Msg, the identifier, >) follow the digits. For <Msg0011>3</Msg0011>abc, pos is
    // 10, the payload starts at 20, and 23 - 20 = 3 matches.
    if (payloadStart > body.size() || body.size() - payloadStart != declared) {
        return fail("payload length field does not match the body length");
    }
    m_ready.push_back(FramedMessage{m_identifier, std::string(body.substr(payloadStart))});
    m_joining = false;
    m_body.clear();
    if (m_body.capacity() > 2 * kMaxChunkSize) {
        m_body.shrink_to_fit(); // don't keep a huge buffer alive for the next small message
    }
    return true;
}

std::size_t FrameCodec::bufferedBytes() const
{
    // Capacity rather than size, so a buffer kept after a clear still counts.
    std::size_t bytes = m_body.capacity();
    for (const FramedMessage& message : m_ready) {
        bytes += message.payload.capacity();
    }
    return bytes;
}

bool FrameCodec::next(FramedMessage& message)
{
    if (m_ready.empty()) {
        return false;
    }
    // First in, first out: messages come out in the order they were completed.
    message = std::move(m_ready.front());
    m_ready.pop_front();
    return true;
}

} // namespace lindora
