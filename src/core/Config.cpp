/*
 * Builds a Config by laying down the built-in defaults and then the entries of an INI file over
 * them, so a key in the file replaces its default and an absent file leaves the defaults as they
 * are. loadFile reads the whole file, passes the text to ParseIni and stores each entry under
 * "section.key". Each problem goes to stderr as one line naming the path, key or line numbers, but
 * never a value. Lookups go through a std::less<> map, so string_view keys are found without
 * building a std::string.
 */
#include "core/Config.h"

#include "support/IniText.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace lindora {

namespace {

std::string envValue(const char* name)
{
    // An unset variable and one set to the empty text both give the empty string, and callers
    // treat both as unset.
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The settings that hold when the file does not name them.
void setBuiltInDefaults(Config& config)
{
    config.set("server.address", "127.0.0.1");
    config.set("dictionary.port", "10005");
    config.set("dictionary.connect_timeout_seconds", "5");
    config.set("translation.port", "10033");
    config.set("clock.site", "");
    config.set("tls.ca_bundle", "");
}

// The whole content of an existing file; the empty text, or why it cannot be read.
std::string readWholeFile(const std::string& path, const std::filesystem::file_status& status,
                          const std::error_code& statusError, std::string& content)
{
    // The error from std::filesystem::status is passed in, so a failed stat is reported with its
    // own message and no open is tried.
    if (statusError)
        return statusError.message();
    if (!std::filesystem::is_regular_file(status))
        return "not a file";
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return std::strerror(errno);
    char buffer[8192];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        content.append(buffer, n);
    // ferror and errno are read before fclose, which may change errno; the empty return means
    // success even when content holds bytes.
    const bool failed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    return failed ? std::string(std::strerror(readError)) : std::string();
}

} // namespace

Config Config::load()
{
    return loadFile(defaultPath());
}

Config Config::loadFile(const std::string& path)
{
    Config config;
    setBuiltInDefaults(config);

    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // Only not_found counts as no file; any other status failure falls through to readWholeFile
    // and is reported with the defaults used.
    if (status.type() == std::filesystem::file_type::not_found)
        return config; // no file: the defaults apply
    std::string content;
    const std::string problem = readWholeFile(path, status, error, content);
    if (!problem.empty()) {
        const std::string report = "lindora: cannot read " + path + " (" + problem + "); using the built-in defaults\n";
        std::fputs(report.c_str(), stderr);
        return config;
    }
    const IniText ini = ParseIni(content);
    for (const IniEntry& entry : ini.entries) {
        // An entry with an empty section keeps its bare key; section "dictionary" with key "port"
        // is stored as "dictionary.port" and replaces the default "10005".
        config.set(entry.section.empty() ? entry.key : entry.section + "." + entry.key, entry.value);
    }
    const std::vector<int>& malformed = ini.malformedLines;
    if (!malformed.empty()) {
        // Line numbers only: the content of a line may be a secret.
        std::string report = "lindora: ignoring malformed line";
        report += malformed.size() == 1 ? " " : "s ";
        for (std::size_t i = 0; i < malformed.size(); ++i) {
            if (i > 0)
                report += ", ";
            report += std::to_string(malformed[i]);
        }
        report += " of " + path + "\n";
        std::fputs(report.c_str(), stderr);
    }
    return config;
}

std::string Config::defaultPath()
{
    // LINDORA_CONFIG wins whenever it is non-empty, before any XDG or HOME lookup.
    if (std::string path = envValue("LINDORA_CONFIG"); !path.empty())
        return path;
    // XDG base directories: a relative XDG_CONFIG_HOME is to be ignored.
    if (std::string dir = envValue("XDG_CONFIG_HOME"); dir.starts_with('/'))
        return dir + "/lindora/lindora.ini";
    if (std::string home = envValue("HOME"); !home.empty())
        return home + "/.config/lindora/lindora.ini";
    // Neither variable set: the empty path goes back to the caller.
    return {};
}

std::string Config::value(std::string_view key, std::string_view fallback) const
{
    const auto it = m_values.find(key);
    return it == m_values.end() ? std::string(fallback) : it->second;
}

int Config::intValue(std::string_view key, int fallback, int min, int max) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return fallback;
    const std::string& text = it->second;
    int result = 0;
    // from_chars takes no leading space or plus sign and must consume the whole text, so " 42" and
    // "42s" fall back; a number too large for int gives result_out_of_range and falls back as
    // well. "70000" with max 65535 also falls back.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    if (error != std::errc() || end != text.data() + text.size() || result < min || result > max) {
        std::string report = "lindora: " + std::string(key) + " is not a whole number";
        // The range is named only when the caller narrowed it from the full int range.
        if (min != INT_MIN || max != INT_MAX)
            report += " from " + std::to_string(min) + " to " + std::to_string(max);
        report += "; using " + std::to_string(fallback) + "\n";
        std::fputs(report.c_str(), stderr);
        return fallback;
    }
    return result;
}

bool Config::contains(std::string_view key) const
{
    return m_values.find(key) != m_values.end();
}

void Config::set(std::string key, std::string value)
{
    // insert_or_assign lets a later set, such as a file entry over a default, replace the earlier
    // value.
    m_values.insert_or_assign(std::move(key), std::move(value));
}

} // namespace lindora
