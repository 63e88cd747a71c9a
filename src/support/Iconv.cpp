/*
 * Wraps one iconv descriptor and feeds input through a 64 KiB stack chunk that is appended to the
 * caller's string after every iconv call. append loops while input remains and treats a full chunk
 * as a cue to go on. At a bad or cut-off sequence it asks onInvalid how far to skip, writes the
 * replacement and resets the shift state. finish flushes what a stateful charset still holds back.
 */
#include "support/Iconv.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace lindora {

namespace {

// The value iconv_open returns when it knows no such conversion; ok() and every method test
// against it.
const auto kNoDescriptor = reinterpret_cast<iconv_t>(-1);

iconv_t descriptor(void* cd)
{
    return static_cast<iconv_t>(cd);
}

} // namespace

IconvConverter::IconvConverter(std::string_view to, std::string_view from)
    : m_cd(::iconv_open(std::string(to).c_str(), std::string(from).c_str()))
{}

IconvConverter::~IconvConverter()
{
    if (ok())
        ::iconv_close(descriptor(m_cd));
}

bool IconvConverter::ok() const
{
    return descriptor(m_cd) != kNoDescriptor;
}

IconvConverter::Result IconvConverter::append(std::string_view input, std::string& out,
                                              std::string_view replacement,
                                              const std::function<std::size_t(std::size_t)>& onInvalid,
                                              bool keepCutEnd)
{
    Result result;
    if (!ok()) {
        result.left = input.size();
        return result;
    }
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    // converted a chunk at a time and appended, so out grows only by what it holds
    char chunk[65536];
    while (inLeft > 0) {
        char* dst = chunk;
        std::size_t dstLeft = sizeof chunk;
        // iconv moves in, inLeft, dst and dstLeft forward; what it wrote is appended before errno
        // is looked at, so output converted ahead of an error is kept.
        const std::size_t rc = ::iconv(descriptor(m_cd), &in, &inLeft, &dst, &dstLeft);
        out.append(chunk, sizeof chunk - dstLeft);
        // E2BIG only means the chunk filled up, and the next round starts with an empty chunk; a
        // return other than -1 leaves inLeft at 0 and so ends the loop.
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        if (errno == EINVAL && keepCutEnd)
            break;
        if (errno != EILSEQ && errno != EINVAL)
            break;
        // The position is the bad sequence's offset in input: 10 bytes with inLeft 7 at the stop
        // gives 3.
        const std::size_t drop = onInvalid ? onInvalid(input.size() - inLeft) : 1;
        if (drop == kStop) {
            reset();
            break;
        }
        out.append(replacement);
        ++result.replaced;
        // An answer of 0 still drops one byte, so the loop always moves on; an answer past the end
        // drops only what is left.
        const std::size_t skipped = std::min(inLeft, std::max<std::size_t>(1, drop));
        in += skipped;
        inLeft -= skipped;
        reset();
    }
    result.left = inLeft;
    return result;
}

void IconvConverter::finish(std::string& out)
{
    if (!ok())
        return;
    char chunk[64];
    char* dst = chunk;
    std::size_t dstLeft = sizeof chunk;
    ::iconv(descriptor(m_cd), nullptr, nullptr, &dst, &dstLeft);
    out.append(chunk, sizeof chunk - dstLeft);
}

void IconvConverter::reset()
{
    if (ok())
        ::iconv(descriptor(m_cd), nullptr, nullptr, nullptr, nullptr);
}

} // namespace lindora
