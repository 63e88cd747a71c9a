#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindora::storage {

// Where an entry of the translation memory came from: the machine (an upstream
// translation service) or a translator who reviewed it.
enum class MemoryOrigin { Machine, Reviewed };

std::string_view OriginName(MemoryOrigin origin); // "machine", "reviewed"
std::optional<MemoryOrigin> ParseOrigin(std::string_view name);

// One entry: a source segment in a language (the server's language code, "lienzh",
// "dezh", ...) and its Chinese translation. Times are Unix seconds (UTC).
struct MemoryEntry {
    std::string language;
    std::string source;
    std::string target;
    MemoryOrigin origin = MemoryOrigin::Machine;
    std::int64_t created = 0;
    std::int64_t changed = 0;                 // when the target was last set
    std::optional<std::int64_t> lastUsed;     // when it last answered a request; never: none
    std::int64_t useCount = 0;                // how often it answered a request

    bool operator==(const MemoryEntry&) const = default;
};

// The best entry for a segment, as a look-up finds it.
struct MemoryMatch {
    std::int64_t id = 0;
    std::string target;
    MemoryOrigin origin = MemoryOrigin::Machine;
};

// One change, as the server's writer applies it.
struct MemoryWrite {
    enum class Kind {
        Learn,  // an upstream answer: adds (or updates) the machine entry of the segment
        Review, // a translator's translation: adds (or updates) the reviewed entry
        Use,    // an entry answered a request: its last use and count
    };
    Kind kind = Kind::Learn;
    std::string language;
    std::string source;
    std::string target;
    std::int64_t entry = 0; // Use: the entry's id
    std::int64_t time = 0;
};

struct MemoryCounts {
    std::int64_t machine = 0;
    std::int64_t reviewed = 0;
};

// An import in progress: its entries become visible together on commit(), and an
// import destroyed without commit() leaves the memory as it was.
class MemoryImport {
public:
    virtual ~MemoryImport() = default;
    // Stores the entry, replacing the one of the same language, source and origin
    // (target, times and count). replaced tells whether there was one.
    virtual bool add(const MemoryEntry& entry, bool* replaced, std::string* error) = 0;
    virtual bool commit(std::string* error) = 0;
};

// The translation memory: entries keyed by language, source segment and origin.
// find() may be called from many threads at once; apply(), entries() and imports
// are for one thread at a time.
class MemoryStore {
public:
    virtual ~MemoryStore() = default;

    // The entry that answers a segment: the reviewed one before the machine's; with
    // machineToo false only a reviewed one. Nothing when there is none, and also
    // when the look-up failed (error then says why).
    virtual std::optional<MemoryMatch> find(std::string_view language, std::string_view source, bool machineToo,
                                            std::string* error) = 0;

    // Applies the writes in one transaction: all of them or, on failure, none.
    // busy tells that the failure was a lock another writer held for too long, which
    // a later try may not meet.
    virtual bool apply(const std::vector<MemoryWrite>& writes, std::string* error, bool* busy = nullptr) = 0;

    // Every entry (of one origin, or all), in the order they were first stored;
    // entry returns false to stop.
    virtual bool entries(std::optional<MemoryOrigin> origin, const std::function<bool(const MemoryEntry&)>& entry,
                         std::string* error) = 0;

    // The languages of the entries (of one origin, or all), each once.
    virtual std::optional<std::vector<std::string>> languages(std::optional<MemoryOrigin> origin,
                                                              std::string* error) = 0;

    virtual std::unique_ptr<MemoryImport> beginImport(std::string* error) = 0;

    virtual std::optional<MemoryCounts> counts(std::string* error) = 0;

    // For log lines: where the memory is kept.
    virtual std::string describe() const = 0;
};

} // namespace lindora::storage
