#pragma once

#include "GlossaryTerms.h"
#include "GlossaryTranslator.h"
#include "TermSource.h"
#include "Translator.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace lindora::translated {

// The glossary backend over a terminology that others change while the server
// runs. A thread of its own polls the term source (a cheap check, pollInterval
// apart); when the rows changed it takes in the changed rows, builds a new
// glossary beside the one in use and swaps it in. Requests never wait for a
// reload: each translates with the glossary that was current when it began.
//
// A reload that fails (the file locked for too long, damaged, gone) keeps the
// terms in use and writes one log line; it is tried again every retryInterval
// until it works, which is logged once more. While a source that cannot vouch for
// the terms it gave (a database out of reach: TermSource::servesStaleTerms) fails,
// requests are answered "unavailable" instead, until a reload works again.
class LiveGlossary final : public Translator {
public:
    using LogSink = std::function<void(std::string_view line)>;

    LiveGlossary(std::unique_ptr<storage::TermSource> source, LogSink log,
                 std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100),
                 std::chrono::milliseconds retryInterval = std::chrono::seconds(1));
    ~LiveGlossary() override;
    LiveGlossary(const LiveGlossary&) = delete;
    LiveGlossary& operator=(const LiveGlossary&) = delete;

    // The first read, on the caller's thread; false and a reason when the terms
    // cannot be read.
    bool load(std::string* error);
    // Starts following the changes (after load()); the destructor stops it.
    void startWatching();

    TranslationResult translate(std::string_view text, std::string_view languageCode) const override;
    std::string describe() const override;

    // The glossary in use.
    std::shared_ptr<const GlossaryTranslator> current() const { return m_current.load(); }

private:
    void watch(std::stop_token stop);
    // Takes in the changes and swaps in a new glossary when there were any.
    bool reload(std::string* error);

    std::unique_ptr<storage::TermSource> m_source;
    LogSink m_log;
    std::chrono::milliseconds m_pollInterval;
    std::chrono::milliseconds m_retryInterval;
    GlossaryTerms m_terms; // the watching thread's, after load()
    std::atomic<std::shared_ptr<const GlossaryTranslator>> m_current;
    // the reason requests are not answered now, or empty
    std::atomic<std::shared_ptr<const std::string>> m_unavailable;
    std::jthread m_watcher; // last: stopped and joined before the rest goes
};

} // namespace lindora::translated
