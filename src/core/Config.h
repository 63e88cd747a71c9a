#pragma once

#include <climits>
#include <map>
#include <string>
#include <string_view>

namespace lindora {

// The program's configuration file lindora.ini: the path in LINDORA_CONFIG, else
// $XDG_CONFIG_HOME/lindora/lindora.ini (~/.config when unset). A missing file
// gives the built-in defaults; a file that exists but cannot be read gives them
// too, with one line on stderr naming it; malformed lines are reported once on
// stderr and ignored. Values are never logged (some are secrets).
//
// Keys are "section.key", e.g. "server.address".
class Config final {
public:
    // Reads the file named by the environment (see above).
    static Config load();
    static Config loadFile(const std::string& path);
    static std::string defaultPath();

    // The value of "section.key", or fallback when absent.
    std::string value(std::string_view key, std::string_view fallback = {}) const;
    // The whole number of "section.key" from min to max, or fallback when absent;
    // a value that is no such number gives fallback and one line on stderr naming
    // the key (not the value).
    int intValue(std::string_view key, int fallback, int min = INT_MIN, int max = INT_MAX) const;
    bool contains(std::string_view key) const;
    void set(std::string key, std::string value);

private:
    std::map<std::string, std::string, std::less<>> m_values;
};

} // namespace lindora
