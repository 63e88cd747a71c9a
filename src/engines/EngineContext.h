#pragma once

#include "core/JobSink.h"
#include "engines/EngineEnvironment.h"
#include "engines/EngineSettings.h"

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

class BaiduTranslator;
class LanguageMap;

// The names chosen in the online page's two language boxes. The page publishes
// every change; the clients read them at each call, so a language changed while
// a job runs applies to the following segments.
class LanguageSelection final {
public:
    void setSource(std::string name);
    void setTarget(std::string name);
    std::string source() const;
    std::string target() const;

private:
    mutable std::mutex m_mutex;
    std::string m_source;
    std::string m_target;
};

// The eight labels that open result lines ("    随机接口1：" ... "    随机接口8："),
// so that the output does not tell which service wrote which line.
const std::vector<std::string>& InterfaceLabels();
// The label of index 1..8.
const std::string& InterfaceLabel(int index);

// Everything an engine client works with while the online job translates one
// segment: the services' settings, the language map and the chosen languages,
// the random source and the clock, the job's sink and stop token, and the
// current segment with its interface label. One context serves one job, on the
// job's thread.
class EngineContext final {
public:
    EngineContext(const EngineSettings& settings, const BaiduTranslator& translator,
                  const LanguageSelection& languages, RandomSource& random, EngineClock& clock, JobSink& sink,
                  std::stop_token stop = {});
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    const EngineSettings& settings() const { return m_settings; }
    const BaiduTranslator& translator() const { return m_translator; }
    const LanguageMap& languageMap() const;
    RandomSource& random() { return m_random; }
    EngineClock& clock() { return m_clock; }
    JobSink& sink() { return m_sink; }
    const std::stop_token& stop() const { return m_stop; }
    bool stopped() const { return m_stop.stop_requested(); }

    std::string sourceName() const { return m_languages.source(); }
    std::string targetName() const { return m_languages.target(); }
    // The codes of the chosen names ("" for a name the map does not know).
    std::string sourceCode() const;
    std::string targetCode() const;

    // The segment being translated, as cut from the job's work text; encoded
    // when that text is percent-encoded UTF-8.
    void setSegment(std::string segment, bool encoded);
    const std::string& currentSegment() const { return m_segment; }
    bool segmentEncoded() const { return m_encoded; }
    // The text the clients translate: the decoded segment, or the segment as it
    // stands when the work text is plain (a "+" or "%41" typed by the user stays).
    std::string segmentText() const;

    // Draws the label index (1..8) of the next result lines.
    int drawLabel();
    int labelIndex() const { return m_labelIndex; }

    // Appends the label, the text and CR LF as one piece.
    void appendResultLine(int label, std::string_view text);
    // Appends text to the results; nothing is written once the job is stopped.
    void append(std::string_view text);

    // Where the last iFlytek translation goes (the page's hidden box).
    void setIflytekResultHandler(std::function<void(const std::string&)> handler);
    void reportIflytekResult(const std::string& text);

private:
    const EngineSettings& m_settings;
    const BaiduTranslator& m_translator;
    const LanguageSelection& m_languages;
    RandomSource& m_random;
    EngineClock& m_clock;
    JobSink& m_sink;
    std::stop_token m_stop;

    std::string m_segment;
    bool m_encoded = true;
    int m_labelIndex = 1;
    std::function<void(const std::string&)> m_iflytekResult;
};

} // namespace lindora
