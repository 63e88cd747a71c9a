#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lindora::test {

struct ShellResult {
    int status = -1;    // the exit code; -1 when the line could not be run or was killed
    std::string output; // standard output and standard error
};

// Runs the line through /bin/sh -c.
ShellResult Shell(const std::string& line);
// The text as one shell word.
std::string ShellQuote(std::string_view text);

std::string ReadFile(const std::filesystem::path& path);
// Replaces the line that starts with "KEY=" (an environment file's setting).
void SetFileSetting(const std::filesystem::path& path, const std::string& key, const std::string& value);

// Width and height from a PNG's header; {0, 0} when the file is not a PNG.
std::pair<int, int> PngSize(const std::filesystem::path& path);
// Rows of the table 词汇表; -1 when the database cannot be read.
long long TermCount(const std::string& database);
// Runs statements on the database; the empty text, or SQLite's reason.
std::string RunSql(const std::string& database, const std::string& sql);

// The value of the unit's first line "Key=..." (empty when there is none).
std::string UnitSetting(const std::string& unitText, std::string_view key);
// The unit's ExecStart as systemd runs it: its Environment= values, overridden by its
// EnvironmentFile=, put in for ${NAME} (one word) and $NAME (split at blanks), and %S
// (the root of state directories) given.
std::vector<std::string> UnitCommand(const std::filesystem::path& unit, const std::string& stateRoot);

// systemd-analyze verify on the unit files: passes when it ends with 0 and reports
// nothing about them. The lines that mention lindora come back in the output.
ShellResult VerifyUnits(const std::vector<std::filesystem::path>& units);

// The "overall exposure level" that systemd-analyze security gives the unit file (0
// for a sandbox that takes everything away, 10 for none); -1 when it gives none.
double SecurityExposure(const std::filesystem::path& unit);

} // namespace lindora::test
