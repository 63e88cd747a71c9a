/*
 * Helpers for the install tests: they run shell lines and capture their combined output, quote
 * shell words, read and rewrite files, read PNG header sizes, query and change SQLite databases,
 * and read systemd unit files. UnitCommand rebuilds a unit's command line from its Environment=
 * lines and environment file, using UnitSetting together with the private words and assign.
 * VerifyUnits and SecurityExposure run systemd-analyze through Shell and reduce its output. The
 * functions share no state, and each call opens and closes its own pipe, stream or database
 * handle.
 */
#include "InstallSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>

namespace lindora::test {

ShellResult Shell(const std::string& line)
{
    ShellResult result;
    // popen runs the line through /bin/sh -c. The appended redirection applies to the last simple
    // command, so in "a && b" only b's standard error joins the output.
    FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
    if (!pipe) {
        // When popen fails, the result keeps status -1 and empty output.
        return result;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    // pclose waits for the shell to finish. A shell ended by a signal reports -1 instead of an
    // exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuote(std::string_view text)
{
    // Single quotes keep every character literal. An embedded quote closes the quoting, adds an
    // escaped quote and reopens it, so it's becomes 'it'\''s', and empty text becomes ''.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string ReadFile(const std::filesystem::path& path)
{
    // Binary mode keeps bytes unchanged. A file that cannot be opened yields empty text, because
    // the stream copy then copies nothing.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void SetFileSetting(const std::filesystem::path& path, const std::string& key, const std::string& value)
{
    std::istringstream in(ReadFile(path));
    std::string text;
    for (std::string line; std::getline(in, line);) {
        // Every line that starts with "KEY=" is replaced, not only the first. Commented lines such
        // as "#KEY=" are kept. For example, PORT=8080 with value 0 becomes PORT=0.
        text += line.starts_with(key + "=") ? key + "=" + value : line;
        // Every line is ended with a newline, so a last line without one gains one.
        text += '\n';
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::pair<int, int> PngSize(const std::filesystem::path& path)
{
    const std::string bytes = ReadFile(path);
    // The file must be at least 24 bytes long so that the reads through byte 23 stay in range, and
    // it must start with the PNG signature followed by an IHDR chunk.
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
        bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    // Reads four bytes as a big-endian number: 00 00 01 00 gives 256.
    const auto big = [&](size_t at) {
        int value = 0;
        for (size_t i = at; i < at + 4; ++i) {
            value = value * 256 + static_cast<unsigned char>(bytes[i]);
        }
        return value;
    };
    // Width and height are the first two fields of IHDR's data, at offsets 16 and 20.
    return {big(16), big(20)};
}

long long TermCount(const std::string& database)
{
    sqlite3* db = nullptr;
    long long count = -1;
    // The database is opened read-only, so counting never changes it.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM 词汇表", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
        }
        // Finalizing a null statement does nothing, so this runs even when prepare failed.
        sqlite3_finalize(statement);
    }
    // The handle is closed even after a failed open, because sqlite3_open_v2 can still return one.
    // Closing a null handle does nothing.
    sqlite3_close(db);
    return count;
}

std::string RunSql(const std::string& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string reason;
    // The read-write open has no create flag, so a missing file is an error rather than a new
    // empty database.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        reason = db ? sqlite3_errmsg(db) : "cannot open";
    } else {
        char* error = nullptr;
        // sqlite3_exec runs every statement in the text, one after another, and stops at the first
        // failure.
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            reason = error ? error : "error";
        }
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return reason;
}

std::string UnitSetting(const std::string& unitText, std::string_view key)
{
    std::istringstream in(unitText);
    const std::string prefix = std::string(key) + "=";
    for (std::string line; std::getline(in, line);) {
        // The key must be followed directly by "=". The lookup ignores sections, so the first
        // matching line anywhere in the unit wins.
        if (line.starts_with(prefix)) {
            return line.substr(prefix.size());
        }
    }
    return {};
}

namespace {

// Splits at whitespace only. Quotes are not interpreted.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) {
        out.push_back(word);
    }
    return out;
}

void assign(std::map<std::string, std::string>& environment, const std::string& assignment)
{
    // Splits at the first "=", so values may contain "=". Text with no "=" is ignored, and a later
    // assignment to the same name overwrites an earlier one.
    const size_t equals = assignment.find('=');
    if (equals != std::string::npos) {
        environment[assignment.substr(0, equals)] = assignment.substr(equals + 1);
    }
}

} // namespace

std::vector<std::string> UnitCommand(const std::filesystem::path& unit, const std::string& stateRoot)
{
    const std::string text = ReadFile(unit);
    std::map<std::string, std::string> environment;
    // every Environment= line, in order
    std::istringstream unitLines(text);
    for (std::string line; std::getline(unitLines, line);) {
        if (line.starts_with("Environment=")) {
            // 12 is the length of "Environment=".
            for (const auto& assignment : words(line.substr(12))) {
                assign(environment, assignment);
            }
        }
    }
    std::string file = UnitSetting(text, "EnvironmentFile");
    if (file.starts_with("-")) {
        file.erase(0, 1);
    }
    // A unit without EnvironmentFile gives an empty path, which reads as empty text and adds
    // nothing.
    std::istringstream lines(ReadFile(file));
    for (std::string line; std::getline(lines, line);) {
        // Blank lines and lines starting with "#" are skipped. Values keep any quotes as written.
        if (!line.empty() && line[0] != '#') {
            assign(environment, line);
        }
    }

    // specifiers are resolved in Environment= (not in EnvironmentFile=) and ExecStart=
    const auto resolve = [&stateRoot](std::string word) {
        for (size_t at; (at = word.find("%S")) != std::string::npos;) {
            word.replace(at, 2, stateRoot);
        }
        return word;
    };
    std::vector<std::string> command;
    for (std::string word : words(UnitSetting(text, "ExecStart"))) {
        if (word.starts_with("${") && word.ends_with("}")) {
            // "${A_B}" has size 6, and substr(2, 3) gives "A_B". The value becomes exactly one
            // word, with %S replaced. An unknown name is inserted as empty and yields one empty
            // word.
            command.push_back(resolve(environment[word.substr(2, word.size() - 3)]));
            continue;
        }
        if (word.starts_with("$")) {
            // A $NAME value is split at blanks into several words without replacing %S. An unknown
            // name yields no words.
            for (const auto& part : words(environment[word.substr(1)])) {
                command.push_back(part);
            }
            continue;
        }
        // %S is replaced in plain words: "%S/lindora" with the root "/tmp/state" becomes
        // "/tmp/state/lindora".
        for (size_t at; (at = word.find("%S")) != std::string::npos;) {
            word.replace(at, 2, stateRoot);
        }
        command.push_back(word);
    }
    return command;
}

ShellResult VerifyUnits(const std::vector<std::filesystem::path>& units)
{
    // --man=no skips checking the man pages named in Documentation=.
    std::string line = "systemd-analyze verify --man=no";
    for (const auto& unit : units) {
        line += " " + ShellQuote(unit.string());
    }
    ShellResult result = Shell(line);
    std::istringstream in(result.output);
    std::string mentions;
    for (std::string outputLine; std::getline(in, outputLine);) {
        if (outputLine.find("lindora") != std::string::npos) {
            mentions += outputLine + "\n";
        }
    }
    // The exit status is kept as is, and only the output is reduced to the lines that name the
    // units.
    result.output = mentions;
    return result;
}

double SecurityExposure(const std::filesystem::path& unit)
{
    const ShellResult result =
        Shell("systemd-analyze security --offline=yes --no-pager " + ShellQuote(unit.string()));
    const std::string marker = "Overall exposure level for " + unit.filename().string() + ": ";
    const std::size_t at = result.output.find(marker);
    if (at == std::string::npos) {
        return -1;
    }
    // strtod reads the number that follows the marker, so "1.9 OK" gives 1.9. If no number
    // follows, it gives 0.
    return std::strtod(result.output.c_str() + at + marker.size(), nullptr);
}

} // namespace lindora::test
