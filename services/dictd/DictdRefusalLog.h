#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace lindora {

// Keeps a peer that is refused again and again (not allowed, too many connections)
// from filling the log: the first refusal of an address for a reason is logged, later
// ones are only counted until the quiet time has passed, and the next line then names
// how many were not logged. Not thread-safe: the accepting thread owns it.
class DictdRefusalLog final {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxAddresses = 4096;

    explicit DictdRefusalLog(std::chrono::seconds quiet = std::chrono::seconds(60)) : m_quiet(quiet) {}

    // The line to log for this refusal, or empty when it is only counted.
    std::string refuse(const std::string& address, std::string_view reason, Clock::time_point now);

private:
    struct Entry {
        Clock::time_point logged;
        std::size_t unlogged = 0;
    };

    std::chrono::seconds m_quiet;
    std::map<std::pair<std::string, std::string>, Entry> m_entries;
};

} // namespace lindora
