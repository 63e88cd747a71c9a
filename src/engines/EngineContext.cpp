/*
 * Holds the state that an online translation job shares with its engine clients: the chosen
 * language names, behind a mutex, and the eight anonymous result labels. It also provides the
 * per-job EngineContext, which maps names to codes, holds the current segment and decodes it,
 * draws labels and writes results to the job's sink. Once the job's stop token is set, every write
 * in this file is dropped.
 */
#include "engines/EngineContext.h"

#include "engines/BaiduTranslator.h"
#include "support/Encoding.h"
#include "support/Text.h"

namespace lindora {

void LanguageSelection::setSource(std::string name)
{
    // The page thread writes the selection while the job thread reads it, so both sides take the
    // mutex, and the readers return copies.
    std::lock_guard lock(m_mutex);
    m_source = std::move(name);
}

void LanguageSelection::setTarget(std::string name)
{
    std::lock_guard lock(m_mutex);
    m_target = std::move(name);
}

std::string LanguageSelection::source() const
{
    std::lock_guard lock(m_mutex);
    return m_source;
}

std::string LanguageSelection::target() const
{
    std::lock_guard lock(m_mutex);
    return m_target;
}

const std::vector<std::string>& InterfaceLabels()
{
    // The labels are built once on first use, and initializing a function-local static is
    // thread-safe in C++. Splitting the eight bar-separated labels gives exactly eight parts,
    // because the last part has no bar after it.
    static const std::vector<std::string> labels = [] {
        const std::string_view all = "    随机接口1：|    随机接口2：|    随机接口3：|    随机接口4：|"
                                     "    随机接口5：|    随机接口6：|    随机接口7：|    随机接口8：";
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            const auto bar = all.find('|', start);
            parts.emplace_back(all.substr(start, bar == std::string_view::npos ? all.npos : bar - start));
            if (bar == std::string_view::npos) {
                return parts;
            }
            start = bar + 1;
        }
    }();
    return labels;
}

const std::string& InterfaceLabel(int index)
{
    const auto& labels = InterfaceLabels();
    // Indexes come from draws of 1..8; anything else reads as the nearest one.
    const int clamped = index < 1 ? 1 : (index > static_cast<int>(labels.size()) ? 8 : index);
    // Examples: 0 and -5 read as label 1, 9 reads as label 8, and 3 stays 3.
    return labels[static_cast<std::size_t>(clamped - 1)];
}

EngineContext::EngineContext(const EngineSettings& settings, const BaiduTranslator& translator,
                             const LanguageSelection& languages, RandomSource& random, EngineClock& clock,
                             JobSink& sink, std::stop_token stop)
    : m_settings(settings), m_translator(translator), m_languages(languages), m_random(random),
      m_clock(clock), m_sink(sink), m_stop(std::move(stop))
{}

const LanguageMap& EngineContext::languageMap() const
{
    return m_translator.languages();
}

std::string EngineContext::sourceCode() const
{
    return languageMap().code(sourceName());
}

std::string EngineContext::targetCode() const
{
    return languageMap().code(targetName());
}

// The encoded flag belongs to this segment only, and segmentText() uses it to decide whether to
// decode.
void EngineContext::setSegment(std::string segment, bool encoded)
{
    m_segment = std::move(segment);
    m_encoded = encoded;
}

std::string EngineContext::segmentText() const
{
    // Plain text is returned untouched, so "%41" typed by the user reaches the service as those
    // three characters.
    if (!m_encoded) {
        return m_segment;
    }
    const std::string decoded = PercentDecode(m_segment);
    // The bytes are UTF-8 of the user's text; escapes the user could not have
    // made (a lone "%C3") read as U+FFFD rather than pass on broken text.
    return IsValidUtf8(decoded) ? decoded : Utf16ToUtf8(Utf8ToUtf16(decoded));
}

int EngineContext::drawLabel()
{
    // The index is kept, so labelIndex() returns the label of the latest draw, and this draw is
    // inclusive at both ends.
    m_labelIndex = m_random.uniform(1, 8);
    return m_labelIndex;
}

void EngineContext::appendResultLine(int label, std::string_view text)
{
    // The label, text and CR LF are joined before one append, so a stop can never cut a result
    // line in half.
    std::string line = InterfaceLabel(label);
    line += text;
    line += "\r\n";
    append(line);
}

void EngineContext::append(std::string_view text)
{
    // The stop check happens on each call, so a stop that arrives mid-segment silences every later
    // line.
    if (!m_stop.stop_requested()) {
        m_sink.appendText(text);
    }
}

void EngineContext::setIflytekResultHandler(std::function<void(const std::string&)> handler)
{
    m_iflytekResult = std::move(handler);
}

void EngineContext::reportIflytekResult(const std::string& text)
{
    // No handler is set and a stop is in effect both lead to the result being dropped.
    if (m_iflytekResult && !m_stop.stop_requested()) {
        m_iflytekResult(text);
    }
}

} // namespace lindora
