/*
 * Keeps the open-with program in an INI file and copies files into folders. Reading parses the
 * whole file and takes the key's last entry. Writing and clearing both go through setOpenWith,
 * which reads the current text, rewrites it with WithIniValue and replaces the file only when the
 * text changed. WithIniValue edits line by line and copies every other line through as it was.
 */
#include "search/FileActions.h"

#include "core/Config.h"
#include "support/AtomicFile.h"
#include "support/IniText.h"
#include "support/Strings.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace lindora {

namespace fs = std::filesystem;

namespace {

// "[name]" -> name; nullopt for any other line.
std::optional<std::string_view> sectionOf(std::string_view line)
{
    const IniLine parsed = ParseIniLine(line);
    if (parsed.kind != IniLine::Kind::Section) {
        return std::nullopt;
    }
    return parsed.name;
}

bool isKeyLine(std::string_view line, std::string_view key)
{
    const IniLine parsed = ParseIniLine(line);
    return parsed.kind == IniLine::Kind::Entry && parsed.name == key;
}

std::string readWhole(const std::string& path)
{
    // A file that cannot be opened reads as the empty text, so the first write builds the file
    // from nothing.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool setOpenWith(const std::string& iniPath, const std::optional<std::string>& program, std::string* why)
{
    if (iniPath.empty()) {
        if (why) {
            *why = "没有配置目录";
        }
        return false;
    }
    const std::string before = readWhole(iniPath);
    const std::string after = WithIniValue(before, kOpenWithSection, kOpenWithKey, program);
    // Unchanged text, such as clearing a key that is not there, touches no file and counts as
    // success.
    if (after == before) {
        return true;
    }
    std::error_code error;
    // Its error is not checked; only the result of the write is returned.
    fs::create_directories(fs::path(iniPath).parent_path(), error);
    return WriteFileAtomically(iniPath, after, why);
}

} // namespace

std::string OpenWithSettingPath()
{
    const std::string config = Config::defaultPath();
    if (config.empty()) {
        return {};
    }
    return (fs::path(config).parent_path() / "pz.ini").string();
}

std::optional<std::string> ReadOpenWithProgram(const std::string& iniPath)
{
    if (iniPath.empty()) {
        return std::nullopt;
    }
    // The last entry of the key counts, as in lindora.ini.
    std::string program;
    for (IniEntry& entry : ParseIni(readWhole(iniPath)).entries) {
        if (entry.section == kOpenWithSection && entry.key == kOpenWithKey) {
            program = std::move(entry.value);
        }
    }
    std::error_code error;
    // An empty value, or one that is not a regular file, counts as no program; the error_code form
    // keeps a bad path from throwing.
    if (program.empty() || !fs::is_regular_file(program, error)) {
        return std::nullopt;
    }
    return program;
}

bool WriteOpenWithProgram(const std::string& iniPath, const std::string& program, std::string* why)
{
    // A line break would end the entry and start lines of its own in the file.
    if (program.find_first_of("\r\n") != std::string::npos) {
        if (why) {
            *why = "程序路径中不能有换行";
        }
        return false;
    }
    return setOpenWith(iniPath, program, why);
}

bool ClearOpenWithProgram(const std::string& iniPath, std::string* why)
{
    return setOpenWith(iniPath, std::nullopt, why);
}

std::string WithIniValue(const std::string& content, const std::string& section, const std::string& key,
                         const std::optional<std::string>& value)
{
    std::vector<std::string_view> lines;
    std::string_view rest = content;
    // Splits at "\n" only, so a "\r" stays on its line and goes back out with it. E.g. "a\nb\n"
    // gives "a" and "b"; each line is written back followed by "\n", so a text without a final
    // line break gains one.
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    const std::string entry = key + "=" + value.value_or(std::string());

    std::vector<std::string> out;
    bool inSection = false;
    bool sectionSeen = false;
    bool written = false;
    // Where the entry goes when the section has no such key: behind its last
    // line that is not blank.
    std::size_t insertAt = 0;
    for (std::string_view line : lines) {
        // Any section line switches inSection, so a section written twice counts in both places
        // and a new entry goes behind the later one.
        if (const auto name = sectionOf(line)) {
            inSection = *name == section;
            sectionSeen = sectionSeen || inSection;
            out.emplace_back(line);
            if (inSection) {
                insertAt = out.size();
            }
            continue;
        }
        // Every line of the key in the section is dropped; when there is a value, the first one's
        // place takes the new entry.
        if (inSection && isKeyLine(line, key)) {
            if (value && !written) {
                out.push_back(entry);
                written = true;
                insertAt = out.size();
            }
            continue;
        }
        out.emplace_back(line);
        // Blank lines do not move insertAt. With "[a]", "x=1", "", "[b]", a new entry for section
        // a goes after "x=1", and the blank line still separates the sections.
        if (inSection && !Trim(line).empty()) {
            insertAt = out.size();
        }
    }
    if (value && !written) {
        if (sectionSeen) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
        } else {
            // A new section is set off by a blank line unless the text is empty or already ends in
            // one.
            if (!out.empty() && !Trim(out.back()).empty()) {
                out.emplace_back();
            }
            out.push_back("[" + section + "]");
            out.push_back(entry);
        }
    }
    std::string result;
    for (const std::string& line : out) {
        result += line;
        result += '\n';
    }
    return result;
}

bool CopyFileInto(const std::string& source, const std::string& folder, std::string* why)
{
    const fs::path from(source);
    const fs::path target = fs::path(folder) / from.filename();
    std::error_code error;
    // equivalent with an error_code gives false when the target does not exist yet, so a first
    // copy goes ahead.
    if (fs::equivalent(from, target, error)) {
        if (why) {
            *why = "文件已在该目录中";
        }
        return false;
    }
    return CopyFileAtomically(source, target.string(), why);
}

} // namespace lindora
