#pragma once

#include "MemoryStore.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace lindora::translated {

// The server's translation memory: look-ups on the answering thread, every write
// (a new upstream answer, an entry's use, a reviewed translation) on a writer
// thread of its own, in small transactions. An answer never waits for a write: it
// only queues it. A segment learned but not yet written is answered from the
// queue, so a repeat that comes at once does not reach the upstream either.
class TranslationMemory final {
public:
    using LogSink = std::function<void(std::string_view line)>;
    // Unix seconds
    using Clock = std::function<std::int64_t()>;

    // Writes queued beyond this many are dropped (and counted in the log): a
    // store that cannot keep up must not fill the server's memory.
    static constexpr std::size_t kMaxQueued = 100'000;
    // Writes applied in one transaction at most.
    static constexpr std::size_t kBatchWrites = 500;
    // How long a write keeps being tried while another process holds the file.
    static constexpr std::chrono::seconds kBusyPatience{10};

    TranslationMemory(storage::MemoryStore& store, LogSink log, Clock clock = {});
    // Writes what is queued, then stops the writer.
    ~TranslationMemory();
    TranslationMemory(const TranslationMemory&) = delete;
    TranslationMemory& operator=(const TranslationMemory&) = delete;

    // The entry that answers a segment (see MemoryStore::find); its use is recorded
    // off this thread. A look-up that fails is logged, finds nothing and sets failed.
    std::optional<storage::MemoryMatch> find(std::string_view language, std::string_view source,
                                             bool machineToo, bool* failed = nullptr);

    // Queues an upstream answer; returns at once.
    void learn(std::string language, std::string source, std::string target);

    // Stores a reviewed translation and waits until it is written; false and a
    // reason when it could not be.
    bool review(std::string language, std::string source, std::string target, std::string* error);

    // Waits until everything queued so far is written or given up.
    void flush();

    std::string describe() const { return m_store.describe(); }

private:
    struct Queued {
        storage::MemoryWrite write;
        std::shared_ptr<std::promise<std::string>> done; // reviews: "" when written, else why not
    };

    void enqueue(Queued queued);
    void writeLoop(std::stop_token stop);
    bool applyPatiently(const std::vector<storage::MemoryWrite>& writes, std::string* error,
                        std::stop_token stop);
    void logRateLimited(const std::string& line);

    storage::MemoryStore& m_store;
    LogSink m_log;
    Clock m_clock;

    std::mutex m_mutex;
    std::condition_variable_any m_wake;  // the writer: something is queued
    std::condition_variable m_idle;      // flush(): the queue is empty and nothing in flight
    std::deque<Queued> m_queue;
    bool m_writing = false;
    std::size_t m_dropped = 0;
    // language, a zero byte and source -> the target learned but not yet written
    std::unordered_map<std::string, std::string> m_pending;

    std::mutex m_logMutex;
    std::chrono::steady_clock::time_point m_lastLogged{};

    std::jthread m_writer; // last: stopped and joined before the rest goes
};

// True when a segment may be kept: not blank, and free of the control characters
// that no XML (and so no TMX file) can carry.
bool IsStorableSegment(std::string_view text);

} // namespace lindora::translated
