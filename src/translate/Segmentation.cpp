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

constexpr std::array<std::string_view, 1> kParagraphSeparators{"%0D%0A"};
constexpr std::array<std::string_view, 3> kSentenceSeparators{".", "%E3%80%82", "%0D%0A"};

// The longest separator: the block filters read at most this many bytes past a
// block of 16 positions.
constexpr std::size_t kLongestSeparator = 9;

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

#if defined(__SSE2__)
// Why hand-written filters rather than the plain scan that keeps the next
// occurrence of each separator and searches again once the cut has passed it:
// sentence mode cuts a segment every 70 bytes or so, and the separators start
// with "%", the commonest byte of percent-encoded text, so the plain scan either
// stops at nearly every "%" (memchr) or pays a library call's set-up for each
// separator and segment (memmem). On bench_SegmentCutterBench (50 MB, sentence mode) it reached
// 0.2 GB/s with memchr and 0.5 GB/s with memmem on the longest letter-free run of
// each separator, against 1.9 to 2.4 GB/s for these filters on the same machine;
// the cut must stay above 1 GB/s.
//
// Block filters: for 16 positions at once, a bit for every position where one
// of the mode's separators may start, tested on three of its bytes (first, last,
// and the second hex digit of the first escape, which is far rarer than "%" in
// percent-encoded text). Letters are tested in either case. A set bit is only a
// candidate; a clear bit is certain.
__m128i equalAt(const unsigned char* at, char wanted)
{
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8(wanted));
}

__m128i letterAt(const unsigned char* at, char lowerCase)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return _mm_cmpeq_epi8(_mm_or_si128(block, _mm_set1_epi8(0x20)), _mm_set1_epi8(lowerCase));
}

struct ParagraphFilter {
    static unsigned candidates(const unsigned char* at)
    {
        // "%0D%0A"
        const __m128i lineBreak =
            _mm_and_si128(_mm_and_si128(equalAt(at, '%'), letterAt(at + 2, 'd')), letterAt(at + 5, 'a'));
        return static_cast<unsigned>(_mm_movemask_epi8(lineBreak));
    }
};

struct SentenceFilter {
    static unsigned candidates(const unsigned char* at)
    {
        const __m128i percent = equalAt(at, '%');
        // "%0D%0A"
        const __m128i lineBreak = _mm_and_si128(letterAt(at + 2, 'd'), letterAt(at + 5, 'a'));
        // "%E3%80%82"
        const __m128i ideographicStop = _mm_and_si128(equalAt(at + 2, '3'), equalAt(at + 8, '2'));
        // "%40%40", not a separator: the cut notes it to restore the segment.
        const __m128i protectedStop = _mm_and_si128(equalAt(at + 1, '4'), equalAt(at + 3, '%'));
        const __m128i escaped =
            _mm_and_si128(percent, _mm_or_si128(_mm_or_si128(lineBreak, ideographicStop), protectedStop));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(equalAt(at, '.'), escaped)));
    }
};
#else
struct ParagraphFilter {};
struct SentenceFilter {};
#endif

// Every "%40%40" of segment turned back into ".", into out.
void restoreStops(std::string_view segment, std::string& out)
{
    out.clear();
    std::size_t done = 0;
    for (std::size_t i = 0; i + kProtectedStop.size() <= segment.size();) {
        if (segment[i] == '%' &&
            std::memcmp(segment.data() + i, kProtectedStop.data(), kProtectedStop.size()) == 0) {
            out.append(segment, done, i - done);
            out += '.';
            i += kProtectedStop.size();
            done = i;
        } else {
            ++i;
        }
    }
    out.append(segment, done);
}

// The separator test compares the first byte exactly: it must not be a letter.
template <std::size_t N> constexpr bool startWithNonLetters(const std::array<std::string_view, N>& separators)
{
    for (std::string_view s : separators) {
        if (isAsciiLetter(static_cast<unsigned char>(s.front())))
            return false;
    }
    return true;
}
static_assert(startWithNonLetters(kParagraphSeparators) && startWithNonLetters(kSentenceSeparators));

struct Found {
    std::size_t start;    // of the nearest separator; the text's size when there is none
    std::size_t which;    // its index in the list
    bool passedProtected; // a "%40%40" lies between the search start and the separator
};

// The nearest separator from `from` on; on equal starts the earlier separator in
// the list wins, as it is tried first. With watchProtected, also notes whether a
// "%40%40" starts before it.
//
// One forward pass that stops at the first match, so the whole cut reads every
// byte a bounded number of times: blocks of 16 positions go through the mode's
// filter, and only its candidates are compared in full.
template <typename Filter, std::size_t N>
Found findSeparator(std::string_view text, std::size_t from,
                    const std::array<std::string_view, N>& separators, bool watchProtected)
{
    const std::size_t size = text.size();
    Found found{size, 0, false};
    const auto test = [&](std::size_t at) {
        for (std::size_t k = 0; k < N; ++k) {
            if (text[at] == separators[k][0] && matchesAt(text, at, separators[k])) {
                found.start = at;
                found.which = k;
                return true;
            }
        }
        if (watchProtected && text[at] == '%' && text.compare(at, kProtectedStop.size(), kProtectedStop) == 0)
            found.passedProtected = true;
        return false;
    };

    std::size_t pos = from;
#if defined(__SSE2__)
    // A block reads up to 16 + kLongestSeparator - 1 bytes from its start.
    constexpr std::size_t blockReach = 16 + kLongestSeparator;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    while (size >= blockReach && pos <= size - blockReach) {
        for (unsigned mask = Filter::candidates(data + pos); mask != 0; mask &= mask - 1) {
            if (test(pos + static_cast<std::size_t>(__builtin_ctz(mask))))
                return found;
        }
        pos += 16;
    }
#endif
    for (; pos < size; ++pos) {
        if (test(pos))
            return found;
    }
    return found;
}

template <typename Filter, std::size_t N>
void cutWith(std::string_view work, const std::array<std::string_view, N>& separators, bool watchProtected,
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
        const Found found = findSeparator<Filter>(work, start, separators, watchProtected);
        if (found.start == length && start == length)
            return; // nothing left to cut
        // A work text always ends with a line break; should one not, its tail is
        // still sent as the last segment rather than lost.
        const std::size_t end = found.start == length ? length : found.start + separators[found.which].size();
        std::string_view segment = work.substr(start, end - start);
        if (found.passedProtected) {
            restoreStops(segment, restored);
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
        cutWith<ParagraphFilter>(work, kParagraphSeparators, false, progress, onSegment);
    else
        cutWith<SentenceFilter>(work, kSentenceSeparators, true, progress, onSegment);
}

} // namespace lindora
