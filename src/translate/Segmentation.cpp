#include "translate/Segmentation.h"

#include "support/Encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lindora {

namespace {

constexpr std::string_view kLineBreak = "%0D%0A";
constexpr std::string_view kProtectedStop = "%40%40";

// Replaces every occurrence of from (exact match) in text, left to right.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t pos = text.find(from);
    if (pos == std::string::npos)
        return;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t done = 0;
    while (pos != std::string::npos) {
        out.append(text, done, pos - done);
        out += to;
        done = pos + from.size();
        pos = text.find(from, done);
    }
    out.append(text, done, std::string::npos);
    text = std::move(out);
}

// "0." .. "9." become "0%40%40" .. "9%40%40".
void protectDigits(std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (text[i] >= '0' && text[i] <= '9' && i + 1 < text.size() && text[i + 1] == '.') {
            out += kProtectedStop;
            ++i;
        }
    }
    text = std::move(out);
}

// Every run of line breaks becomes one "\r\n". A "\n" without "\r" before it is
// a line break too: the text boxes of the UI give plain "\n".
std::u16string collapseLineBreaks(std::u16string_view source)
{
    std::u16string out;
    out.reserve(source.size() + source.size() / 16);
    bool afterBreak = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        bool lineBreak = false;
        if (source[i] == u'\r' && i + 1 < source.size() && source[i + 1] == u'\n') {
            lineBreak = true;
            ++i;
        } else if (source[i] == u'\n') {
            lineBreak = true;
        }
        if (lineBreak) {
            if (!afterBreak)
                out += u"\r\n";
            afterBreak = true;
        } else {
            out += source[i];
            afterBreak = false;
        }
    }
    return out;
}

constexpr bool isAsciiLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

constexpr unsigned char toLowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20) : c;
}

// One byte of a separator as the filter compares it: letters in either case.
struct NeedleByte {
    unsigned char byte; // lower case for letters
    bool letter;
};

struct Separator {
    std::string_view text;
    NeedleByte first;
    NeedleByte last;
};

constexpr Separator makeSeparator(std::string_view text)
{
    const auto f = static_cast<unsigned char>(text.front());
    const auto l = static_cast<unsigned char>(text.back());
    return {text, {toLowerAscii(f), isAsciiLetter(f)}, {toLowerAscii(l), isAsciiLetter(l)}};
}

constexpr std::array<Separator, 1> kParagraphSeparators{makeSeparator("%0D%0A")};
constexpr std::array<Separator, 3> kSentenceSeparators{makeSeparator("."), makeSeparator("%E3%80%82"),
                                                       makeSeparator("%0D%0A")};

bool matchesAt(std::string_view text, std::size_t pos, std::string_view separator)
{
    if (text.size() - pos < separator.size())
        return false;
    for (std::size_t k = 0; k < separator.size(); ++k) {
        if (toLowerAscii(static_cast<unsigned char>(text[pos + k])) !=
            toLowerAscii(static_cast<unsigned char>(separator[k])))
            return false;
    }
    return true;
}

// The earliest position >= from where one of the separators starts (on equal
// starts the earlier separator in the list wins, as it is tried first); which is
// its index. text.size() when there is none.
//
// One forward pass: a block of 16 positions is filtered by the first and last
// byte of each separator at once, and only the positions that pass are compared
// in full. The scan stops at the first match, so the whole cut reads every byte a
// bounded number of times.
template <std::size_t N>
std::size_t findSeparator(std::string_view text, std::size_t from, const std::array<Separator, N>& separators,
                          std::size_t& which)
{
    const std::size_t size = text.size();
    std::size_t pos = from;

#if defined(__SSE2__)
    std::size_t maxTail = 0;
    for (const Separator& s : separators)
        maxTail = std::max(maxTail, s.text.size() - 1);
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const auto equal = [&](__m128i block, NeedleByte needle) {
        const __m128i wanted = _mm_set1_epi8(static_cast<char>(needle.byte));
        return needle.letter ? _mm_cmpeq_epi8(_mm_or_si128(block, caseBit), wanted)
                             : _mm_cmpeq_epi8(block, wanted);
    };
    while (size >= 16 + maxTail && pos <= size - 16 - maxTail) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos));
        __m128i candidates = _mm_setzero_si128();
        for (const Separator& s : separators) {
            __m128i hit = equal(head, s.first);
            if (s.text.size() > 1) {
                const __m128i tail =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + pos + s.text.size() - 1));
                hit = _mm_and_si128(hit, equal(tail, s.last));
            }
            candidates = _mm_or_si128(candidates, hit);
        }
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(candidates));
        while (mask != 0) {
            const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctz(mask));
            for (std::size_t k = 0; k < N; ++k) {
                if (matchesAt(text, at, separators[k].text)) {
                    which = k;
                    return at;
                }
            }
            mask &= mask - 1;
        }
        pos += 16;
    }
#endif

    for (; pos < size; ++pos) {
        for (std::size_t k = 0; k < N; ++k) {
            if (matchesAt(text, pos, separators[k].text)) {
                which = k;
                return pos;
            }
        }
    }
    return size;
}

template <std::size_t N>
void cutWith(std::string_view work, const std::array<Separator, N>& separators, bool restoreStops,
             const std::function<void(int)>& progress,
             const std::function<bool(std::string_view segment)>& onSegment)
{
    const std::size_t length = work.size();
    if (length == 0) {
        if (progress)
            progress(100);
        return;
    }
    std::string restored;
    std::size_t start = 0; // the position minus one
    for (;;) {
        if (progress)
            progress(static_cast<int>((static_cast<std::uint64_t>(start) + 1) * 100 / length));
        std::size_t which = 0;
        const std::size_t found = findSeparator(work, start, separators, which);
        if (found == length && start == length)
            return; // nothing left to cut
        // A work text always ends with a line break; should one not, its tail is
        // still sent as the last segment rather than lost.
        const std::size_t end = found == length ? length : found + separators[which].text.size();
        std::string_view segment = work.substr(start, end - start);
        if (restoreStops && segment.find(kProtectedStop) != std::string_view::npos) {
            restored.assign(segment);
            replaceAll(restored, kProtectedStop, ".");
            segment = restored;
        }
        if (!onSegment(segment))
            return;
        start = end;
    }
}

} // namespace

std::string PrepareWorkText(std::u16string_view source, bool paragraphMode)
{
    std::string work = UriComponentEncode(std::u16string_view(collapseLineBreaks(source)));
    work += kLineBreak;
    replaceAll(work, "&", ",");
    replaceAll(work, "I.", "I.%20");
    replaceAll(work, "i.", "i.%20");
    replaceAll(work, "Gram%204", "Gram4");
    if (!paragraphMode)
        protectDigits(work);
    return work;
}

std::string PrepareBatchWorkText(std::string_view percentEncoded)
{
    std::string work(percentEncoded);
    work += kLineBreak;
    replaceAll(work, "&", "%20,%20");
    replaceAll(work, "I.", "I.%20");
    replaceAll(work, "i.", "i.%20");
    replaceAll(work, "Gram%204", "Gram4");
    return work;
}

void CutSegments(std::string_view work, bool paragraphMode, const std::function<void(int)>& progress,
                 const std::function<bool(std::string_view segment)>& onSegment)
{
    if (paragraphMode)
        cutWith(work, kParagraphSeparators, false, progress, onSegment);
    else
        cutWith(work, kSentenceSeparators, true, progress, onSegment);
}

} // namespace lindora
