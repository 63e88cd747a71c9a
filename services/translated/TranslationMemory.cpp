/*
 * Keeps upstream answers and reviewed translations in a store without the answering thread waiting
 * for writes. find() reads the store directly, while learns, reviews and recorded uses go onto one
 * queue that a single writer thread, started in the constructor, drains in batches of up to
 * kBatchWrites. A learned answer also sits in m_pending until its batch is applied, so find() can
 * answer a repeat before the store holds it. The queue and m_pending are touched only under
 * m_mutex.
 */
#include "TranslationMemory.h"

#include "support/Strings.h"
#include "support/Text.h"

#include <ctime>
#include <utility>

namespace lindora::translated {

namespace {

// The key of m_pending: the language, a zero byte, then the source, so the two parts stay apart in
// one string.
std::string pendingKey(std::string_view language, std::string_view source)
{
    std::string key;
    key.reserve(language.size() + 1 + source.size());
    key.append(language);
    key += '\0';
    key.append(source);
    return key;
}

} // namespace

bool IsStorableSegment(std::string_view text)
{
    // A segment that trims to nothing is not kept.
    if (Trim(text).empty()) {
        return false;
    }
    // Walks one code point at a time; tab, newline and carriage return are the only characters
    // below 0x20 let through, and U+FFFE and U+FFFF are refused as well.
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Char c = DecodeUtf8(text.substr(pos));
        const char32_t code = c.codePoint;
        if ((code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE || code == 0xFFFF) {
            return false;
        }
        pos += c.length;
    }
    return true;
}

TranslationMemory::TranslationMemory(storage::MemoryStore& store, LogSink log, Clock clock)
    : m_store(store), m_log(std::move(log)),
      m_clock(clock ? std::move(clock) : Clock([] { return static_cast<std::int64_t>(std::time(nullptr)); }))
{
    // Started in the constructor body, after every member is initialised, because writeLoop uses
    // them at once.
    m_writer = std::jthread([this](std::stop_token stop) { writeLoop(stop); });
}

TranslationMemory::~TranslationMemory()
{
    // Stop is only requested: writeLoop keeps writing until the queue is empty, so join() can wait
    // through the last batches and their busy retries.
    m_writer.request_stop();
    m_writer.join();
}

std::optional<storage::MemoryMatch>
TranslationMemory::find(std::string_view language, std::string_view source, bool machineToo, bool* failed)
{
    // The queue before the store: the writer drops a learned segment from the queue
    // only once the store holds it, so looking in this order never misses it between
    // the two places.
    std::optional<std::string> learned;
    if (machineToo) {
        std::lock_guard lock(m_mutex);
        const auto pending = m_pending.find(pendingKey(language, source));
        if (pending != m_pending.end()) {
            learned = pending->second;
        }
    }
    std::string error;
    std::optional<storage::MemoryMatch> match = m_store.find(language, source, machineToo, &error);
    if (!error.empty()) {
        logRateLimited("memory look-up failed: " + error);
    }
    // failed is set only when the store look-up failed and no pending answer can stand in for it.
    if (failed) {
        *failed = !error.empty() && !learned;
    }
    // A reviewed entry in the store still wins over a pending machine answer.
    if (learned && !(match && match->origin == storage::MemoryOrigin::Reviewed)) {
        // learned a moment ago: the entry may have no id yet, so this use is not counted
        return storage::MemoryMatch{0, std::move(*learned), storage::MemoryOrigin::Machine};
    }
    if (match) {
        // The use is queued like any other write and is dropped when the queue is full.
        enqueue({{storage::MemoryWrite::Kind::Use, {}, {}, {}, match->id, m_clock()}, nullptr});
    }
    return match;
}

void TranslationMemory::learn(std::string language, std::string source, std::string target)
{
    std::string key = pendingKey(language, source);
    storage::MemoryWrite write{storage::MemoryWrite::Kind::Learn, std::move(language), std::move(source), target, 0,
                               m_clock()};
    {
        std::lock_guard lock(m_mutex);
        // With the queue full, the answer is neither queued nor kept in m_pending, so a repeat
        // goes to the backend again.
        if (m_queue.size() >= kMaxQueued) {
            ++m_dropped;
            return;
        }
        // A later answer for the same segment replaces the earlier one here.
        m_pending[std::move(key)] = std::move(target);
    }
    enqueue({std::move(write), nullptr});
}

bool TranslationMemory::review(std::string language, std::string source, std::string target, std::string* error)
{
    auto done = std::make_shared<std::promise<std::string>>();
    std::future<std::string> written = done->get_future();
    Queued queued{{storage::MemoryWrite::Kind::Review, std::move(language), std::move(source), std::move(target), 0,
                   m_clock()},
                  std::move(done)};
    {
        // a review is never dropped: the translator is told whether it was kept
        std::lock_guard lock(m_mutex);
        // Pushed even past kMaxQueued; the wait below ends when writeLoop sets the promise to ""
        // or the batch's error.
        m_queue.push_back(std::move(queued));
    }
    m_wake.notify_one();
    std::string why = written.get();
    const bool stored = why.empty();
    if (!stored && error) {
        *error = std::move(why);
    }
    return stored;
}

void TranslationMemory::enqueue(Queued queued)
{
    {
        std::lock_guard lock(m_mutex);
        if (!queued.done && m_queue.size() >= kMaxQueued) {
            ++m_dropped;
            return;
        }
        m_queue.push_back(std::move(queued));
    }
    m_wake.notify_one();
}

void TranslationMemory::flush()
{
    std::unique_lock lock(m_mutex);
    // Wakes when the writer finds the queue empty at the top of its loop, after the last batch's
    // pending entries and promises are handled.
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void TranslationMemory::logRateLimited(const std::string& line)
{
    std::lock_guard lock(m_logMutex);
    const auto now = std::chrono::steady_clock::now();
    // A default time point means nothing was logged yet; otherwise at most one line a minute
    // passes, and the others are lost, not delayed.
    if (m_lastLogged != std::chrono::steady_clock::time_point{} && now - m_lastLogged < std::chrono::minutes(1)) {
        return;
    }
    m_lastLogged = now;
    m_log(line);
}

bool TranslationMemory::applyPatiently(const std::vector<storage::MemoryWrite>& writes, std::string* error,
                                       std::stop_token stop)
{
    // Example: with the store busy every time, the batch is tried about every 100 ms for
    // kBusyPatience (10 s), roughly 100 tries, then given up; a failure that is not busy ends at
    // once.
    const auto giveUp = std::chrono::steady_clock::now() + kBusyPatience;
    for (;;) {
        bool busy = false;
        if (m_store.apply(writes, error, &busy)) {
            return true;
        }
        // another process (an import) holds the file: try again soon, also while
        // stopping, so what was queued is written if it can be
        if (!busy || std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(stop.stop_requested() ? std::chrono::milliseconds(20)
                                                          : std::chrono::milliseconds(100));
    }
}

void TranslationMemory::writeLoop(std::stop_token stop)
{
    std::vector<Queued> batch;
    std::vector<storage::MemoryWrite> writes;
    for (;;) {
        std::size_t dropped = 0;
        {
            std::unique_lock lock(m_mutex);
            // Cleared before the idle check, so flush() sees no batch in flight once this pass is
            // done.
            m_writing = false;
            if (m_queue.empty()) {
                m_idle.notify_all();
            }
            // on a stop, what is queued is still written before the writer ends
            m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
            // Reached only on a stop with nothing left, as the wait returns early on a stop.
            if (m_queue.empty()) {
                return;
            }
            m_writing = true;
            batch.clear();
            while (!m_queue.empty() && batch.size() < kBatchWrites) {
                batch.push_back(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            // Drops counted since the last batch are taken and reset here, then logged outside the
            // lock.
            dropped = std::exchange(m_dropped, 0);
        }
        if (dropped > 0) {
            logRateLimited("memory writer behind: " + std::to_string(dropped) + " writes dropped");
        }
        writes.clear();
        for (const Queued& queued : batch) {
            writes.push_back(queued.write);
        }
        std::string error;
        const bool ok = applyPatiently(writes, &error, stop);
        if (!ok) {
            // A failed batch is lost whole; nothing is queued again.
            m_log("memory write failed, " + std::to_string(writes.size()) + " writes lost: " + error);
        }
        {
            std::lock_guard lock(m_mutex);
            for (const Queued& queued : batch) {
                if (queued.write.kind != storage::MemoryWrite::Kind::Learn) {
                    continue;
                }
                const auto pending = m_pending.find(pendingKey(queued.write.language, queued.write.source));
                // a later answer for the same segment stays until its own write
                if (pending != m_pending.end() && pending->second == queued.write.target) {
                    m_pending.erase(pending);
                }
            }
        }
        for (Queued& queued : batch) {
            if (queued.done) {
                // Only reviews carry a promise; each gets "" or the same batch error, so every
                // review in a failed batch is refused. Set after m_pending is cleaned.
                queued.done->set_value(ok ? std::string() : error);
            }
        }
    }
}

} // namespace lindora::translated
