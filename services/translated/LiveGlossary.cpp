/*
 * Keeps a glossary that a background thread refreshes from a term source, while requests read it
 * without taking a lock. load() reads the terms on the caller's thread and publishes the first
 * glossary. startWatching() then starts the thread that runs watch(): it sleeps pollInterval, asks
 * the source whether anything changed, and calls reload(). reload() folds the changed rows into
 * m_terms and atomically swaps in a newly built GlossaryTranslator. translate() reads two atomics:
 * m_unavailable, which is set while a source that does not serve stale terms keeps failing, and
 * m_current. After load(), only the watching thread touches m_terms.
 */
#include "LiveGlossary.h"

#include <condition_variable>
#include <mutex>

namespace lindora::translated {

// m_current starts as a default-constructed glossary, so translate() and describe() have something
// to dereference even before load() succeeds.
LiveGlossary::LiveGlossary(std::unique_ptr<storage::TermSource> source, LogSink log,
                           std::chrono::milliseconds pollInterval, std::chrono::milliseconds retryInterval)
    : m_source(std::move(source)), m_log(std::move(log)), m_pollInterval(pollInterval),
      m_retryInterval(retryInterval), m_current(std::make_shared<const GlossaryTranslator>())
{}

LiveGlossary::~LiveGlossary()
{
    // The thread is joinable only after startWatching(). The stop request ends the wait_for in
    // watch() at once, so the join waits for at most the poll or reload in progress.
    if (m_watcher.joinable()) {
        m_watcher.request_stop();
        m_watcher.join();
    }
}

bool LiveGlossary::load(std::string* error)
{
    // The mark first: a write between the mark and the read is read now and seen
    // once more by the first poll, which costs one reload and loses nothing.
    std::string ignored;
    // Only the side effect of setting the source's change mark is wanted here; the result and its
    // error text are dropped.
    m_source->pollChange(&ignored);
    GlossaryTerms::Changes changes;
    // The counts are not used here: on the first read the whole glossary is built whatever they
    // say.
    if (!m_terms.refresh(*m_source, &changes, error)) {
        return false;
    }
    // From here on, each translate() loads this glossary.
    m_current.store(m_terms.build());
    return true;
}

void LiveGlossary::startWatching()
{
    // The lambda holds this; that is sound only because the destructor joins the thread before any
    // member is destroyed.
    m_watcher = std::jthread([this](std::stop_token stop) { watch(stop); });
}

TranslationResult LiveGlossary::translate(std::string_view text, std::string_view languageCode) const
{
    // A non-null reason refuses every request, even though m_current still holds the last glossary
    // that was built.
    if (const std::shared_ptr<const std::string> why = m_unavailable.load()) {
        TranslationResult result;
        result.unavailable = true;
        result.error = *why;
        return result;
    }
    // the glossary of this moment stays alive for this request, whatever a reload does
    const std::shared_ptr<const GlossaryTranslator> glossary = m_current.load();
    return glossary->translate(text, languageCode);
}

std::string LiveGlossary::describe() const
{
    return m_current.load()->describe() + ", following " + m_source->describe();
}

bool LiveGlossary::reload(std::string* error)
{
    // The logged time covers the refresh and the build of the new glossary.
    const auto started = std::chrono::steady_clock::now();
    GlossaryTerms::Changes changes;
    if (!m_terms.refresh(*m_source, &changes, error)) {
        return false;
    }
    // Returning true without rebuilding still counts as a success in watch(), so it clears
    // m_unavailable and ends a failing run.
    if (!changes.any()) {
        return true; // a write that changed no row (another table, the same values again)
    }
    // The new glossary is built while the old one keeps serving requests; store() swaps it in at a
    // single point.
    std::shared_ptr<const GlossaryTranslator> glossary = m_terms.build();
    const std::size_t terms = glossary->termCount();
    m_current.store(std::move(glossary));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    m_log("terms reloaded: " + std::to_string(changes.added) + " added, " + std::to_string(changes.changed) +
          " changed, " + std::to_string(changes.removed) + " removed rows; " + std::to_string(terms) + " terms (" +
          std::to_string(ms) + " ms)");
    return true;
}

void LiveGlossary::watch(std::stop_token stop)
{
    // Nothing ever notifies this mutex and condition variable. With a predicate that is always
    // false, the wait ends only by timeout or by a stop request, so it is an interruptible sleep
    // of pollInterval.
    std::mutex mutex;
    std::condition_variable_any wake;
    bool failing = false;
    auto retryAt = std::chrono::steady_clock::time_point::max();
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, m_pollInterval, [] { return false; });
        }
        if (stop.stop_requested()) {
            break;
        }
        std::string error;
        // The source is asked on every pass, even while failing, so a real change is still noticed
        // at once.
        const storage::TermChange change = m_source->pollChange(&error);
        const auto now = std::chrono::steady_clock::now();
        // A change is taken in at once; a store that cannot be asked is tried again
        // only every retryInterval while it stays so.
        const bool due = change == storage::TermChange::Changed ||
                         (failing ? now >= retryAt : change == storage::TermChange::Failed);
        // While failing, a poll that reports no change or Failed waits for retryAt. With the
        // defaults of 100 ms and 1 s, about nine polls after a failed reload are skipped, unless
        // one of them reports Changed.
        if (!due) {
            continue;
        }
        std::string reason;
        // Success clears the refusal and logs the recovery once per failing run.
        if (reload(&reason)) {
            m_unavailable.store(nullptr);
            if (failing) {
                m_log("terms readable again");
                failing = false;
            }
            continue;
        }
        // A source that serves stale terms keeps answering from the old glossary; any other source
        // has its requests refused until a reload works.
        if (!m_source->servesStaleTerms()) {
            m_unavailable.store(std::make_shared<const std::string>("terms out of reach: " + reason));
        }
        // Only the first failure of a run is logged; later ones only move retryAt.
        if (!failing) {
            m_log(m_source->servesStaleTerms()
                      ? "terms not reloaded, keeping the previous " +
                            std::to_string(m_current.load()->termCount()) + " terms: " + reason
                      : "terms out of reach, requests answered 503 until they are back: " + reason);
            failing = true;
        }
        // The retry is timed from this poll, not from the end of the failed reload.
        retryAt = now + m_retryInterval;
    }
}

} // namespace lindora::translated
