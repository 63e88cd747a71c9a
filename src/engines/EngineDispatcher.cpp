/*
 * Runs the online translation job. It prepares the source box text as a single work text, either
 * percent-encoded or plain for Russian and Japanese. It then walks that text paragraph by
 * paragraph, with each segment including its own line break. For each paragraph that is not blank,
 * it draws an engine number, pauses, and passes the shared EngineContext to that engine's client.
 * Progress goes to the sink before each cut. The completion line and jobFinished are sent only
 * when the text runs out without a stop.
 */
#include "engines/EngineDispatcher.h"

#include "engines/BaiduClient.h"
#include "engines/EngineContext.h"
#include "engines/IflytekClient.h"
#include "engines/TencentClient.h"
#include "engines/YoudaoApiClient.h"
#include "engines/YoudaoWebClient.h"
#include "support/Encoding.h"
#include "support/Text.h"

#include <array>

namespace lindora {

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::size_t findNoCase(std::string_view text, std::string_view needle, std::size_t from)
{
    // This is an ASCII-only case-insensitive search, so "%0d%0a" also counts as a separator. It
    // returns npos when the needle would run past the end of the text.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t k = 0; k < needle.size() && same; ++k) {
            same = lowerAscii(text[i + k]) == lowerAscii(needle[k]);
        }
        if (same) {
            return i;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::u16string CollapseBlankLines(std::u16string_view source)
{
    // Line breaks cannot overlap, so replacing CR LF CR LF by CR LF until none is
    // left turns every run of line breaks into one; done in one pass, a text of
    // many blank lines costs no more than any other.
    constexpr std::u16string_view lineBreak = u"\r\n";
    std::u16string collapsed;
    collapsed.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        // Example: "a\r\n\r\n\r\nb" becomes "a\r\nb". A lone CR or LF is copied one unit at a
        // time.
        if (source.substr(i, 2) == lineBreak) {
            collapsed += lineBreak;
            i += 2;
            while (source.substr(i, 2) == lineBreak) {
                i += 2;
            }
        } else {
            collapsed += source[i++];
        }
    }
    return collapsed;
}

OnlineWorkText PrepareOnlineWorkText(std::u16string_view source, std::string_view sourceCode)
{
    OnlineWorkText work;
    // Russian and Japanese stay plain and are not collapsed, so their blank lines become separate
    // segments that are later skipped as blank.
    if (sourceCode == "ru" || sourceCode == "ja") {
        work.text = Utf16ToUtf8(source);
        work.text = ReplaceAll(work.text, "。", ".");
        work.text = ReplaceAll(work.text, "！", "!");
        work.text = ReplaceAll(work.text, "？", "?");
        work.text += "\r\n";
        work.encoded = false;
        return work;
    }
    // "." and "!" are never escaped by encodeURIComponent, and "?" comes out as "%3F", so the
    // full-width marks end up as the same text their ASCII versions would.
    work.text = UriComponentEncode(std::u16string_view(CollapseBlankLines(source)));
    work.text = ReplaceAll(work.text, "%E3%80%82", ".");
    work.text = ReplaceAll(work.text, "%EF%BC%81", "!");
    work.text = ReplaceAll(work.text, "%EF%BC%9F", "%3F");
    // The final line break ensures the last paragraph also ends in a separator, since the loop in
    // run() only cuts at separators.
    work.text += "%0D%0A";
    work.encoded = true;
    return work;
}

bool IsBlankSegment(std::string_view segment, bool encoded)
{
    static constexpr std::array<std::string_view, 7> kEncoded = {
        "%0D%0A", "%20%0D%0A", "%20%20%0D%0A", "%20%20%20%0D%0A", "%20", "%20%20", "%20%20%20"};
    // The same lines as the plain path cuts them.
    static constexpr std::array<std::string_view, 7> kPlain = {"\r\n", " \r\n", "  \r\n", "   \r\n",
                                                               " ",    "  ",    "   "};
    // Only exact matches count, so four blanks, a tab, or blanks before "\n" alone are not treated
    // as blank.
    for (const std::string_view blank : encoded ? kEncoded : kPlain) {
        if (segment == blank) {
            return true;
        }
    }
    return false;
}

int DrawEngineChoice(RandomSource& random, std::string_view sourceCode)
{
    // The bounds are inclusive: "auto" gives 1, 2 or 3, and any code not listed, "" included,
    // gives 1 to 4.
    if (sourceCode == "auto") {
        return random.uniform(1, 3);
    }
    if (sourceCode == "ru" || sourceCode == "ja") {
        return random.uniform(5, 7);
    }
    if (sourceCode == "ko") {
        return 5;
    }
    return random.uniform(1, 4);
}

void EngineDispatcher::run(std::u16string_view source)
{
    JobSink& sink = m_context.sink();
    const std::string sourceCode = m_context.sourceCode();
    const OnlineWorkText work = PrepareOnlineWorkText(source, sourceCode);
    // Both separators are looked for in either mode, so plain text is also cut at a literal
    // "%0D%0A".
    constexpr std::array<std::string_view, 2> kSeparators = {"\r\n", "%0D%0A"};

    const std::string& text = work.text;
    const std::size_t length = text.size();
    std::size_t position = 0; // the 0-based form of the position m
    // The next occurrence of each separator, looked for again only once the
    // position has passed it: a separator that no longer occurs is not searched
    // for at every segment.
    std::array<std::size_t, kSeparators.size()> next{};
    for (std::size_t k = 0; k < kSeparators.size(); ++k) {
        // A separator that does not occur stays at npos, which is never less than the position, so
        // it is never searched for again.
        next[k] = findNoCase(text, kSeparators[k], 0);
    }
    sink.setProgress(0);
    while (!m_context.stopped()) {
        // Example: with a 200-character text, position 0 reports 0 and position 99 reports 50.
        sink.setProgress(static_cast<int>((position + 1) * 100 / length));
        std::size_t found = std::string_view::npos;
        std::size_t separatorLength = 0;
        for (std::size_t k = 0; k < kSeparators.size(); ++k) {
            if (next[k] < position) {
                next[k] = findNoCase(text, kSeparators[k], position);
            }
            // The nearest one wins; on a tie the earlier in the list.
            if (next[k] < found) {
                found = next[k];
                separatorLength = kSeparators[k].size();
            }
        }
        if (found == std::string_view::npos) {
            break;
        }
        const std::size_t end = found + separatorLength;
        // The segment includes its separator, so the blank test and the clients both see the line
        // break.
        m_context.setSegment(text.substr(position, end - position), work.encoded);
        position = end;
        // Blank segments draw no engine and add no pause.
        if (IsBlankSegment(m_context.currentSegment(), work.encoded)) {
            continue;
        }
        const int engineChoice = DrawEngineChoice(m_context.random(), sourceCode);
        // The pause comes before each request, not after it, and a false result ends the job
        // without the completion line.
        if (!WaitUnlessStopped(m_context.clock(), kPauseMilliseconds, 0, m_context.stop())) {
            return;
        }
        translate(engineChoice);
    }
    // A stop that ends the loop also skips jobFinished, not only the completion line.
    if (m_context.stopped()) {
        return;
    }
    sink.appendText(kCompletionLine);
    sink.jobFinished();
}

void EngineDispatcher::translate(int engineChoice)
{
    switch (engineChoice) {
    case 1:
    case 6:
        BaiduClient(m_context).translateSegment();
        break;
    case 2:
        YoudaoApiClient(m_context).translateSegment();
        break;
    case 3:
    case 7:
        TencentClient(m_context).translateSegment();
        break;
    case 4:
        IflytekClient(m_context).translateSegment();
        break;
    // This case draws its label and writes its line here, outside any guarded block that the
    // client classes use.
    case 5: {
        const int label = m_context.drawLabel();
        const std::string translation = YoudaoWebClient(m_context).translate();
        m_context.appendResultLine(label, translation);
        break;
    }
    // DrawEngineChoice only returns 1 to 7, so other values would do nothing.
    default:
        break;
    }
}

} // namespace lindora
