/*
 * Entries are keyed by address and reason; each keeps when it was last logged and how many
 * refusals were only counted since then.
 */
#include "DictdRefusalLog.h"

namespace lindora {

std::string DictdRefusalLog::refuse(const std::string& address, std::string_view reason,
                                    Clock::time_point now)
{
    if (m_entries.size() >= kMaxAddresses) {
        // Only when the map is full are entries past their quiet time dropped.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            it = now - it->second.logged >= m_quiet ? m_entries.erase(it) : std::next(it);
        }
    }
    // Still full: a flood from many addresses shares one entry.
    std::pair<std::string, std::string> key{m_entries.size() >= kMaxAddresses ? "(many addresses)" : address,
                                            std::string(reason)};
    const auto it = m_entries.find(key);
    // With a 60 s quiet time: a refusal is logged at 0 s, counted at 10 s and 20 s, then logged at
    // 61 s with " (2 more refused since the last line)".
    if (it != m_entries.end() && now - it->second.logged < m_quiet) {
        ++it->second.unlogged;
        return {};
    }
    std::string line = key.first + " refused: " + key.second;
    if (it != m_entries.end()) {
        if (it->second.unlogged > 0) {
            line += " (" + std::to_string(it->second.unlogged) + " more refused since the last line)";
        }
        it->second = Entry{now, 0};
    } else {
        m_entries.emplace(std::move(key), Entry{now, 0});
    }
    return line;
}

} // namespace lindora
