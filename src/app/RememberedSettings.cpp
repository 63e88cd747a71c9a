/*
 * Reads and writes state.ini, which keeps the settings page's choices between runs.
 * LoadRememberedSettings parses the file as INI and applies the keys of its [settings] section one
 * by one, all or nothing: a malformed line or a value the page cannot show gives the defaults and
 * one line on stderr. SaveRememberedSettings writes only values that differ from the defaults and
 * read back unchanged, then writes the file atomically. StatePathBeside gives the path both use.
 */
#include "app/RememberedSettings.h"

#include "app/SettingsChoices.h"
#include "support/AtomicFile.h"
#include "support/FileEnumeration.h"
#include "support/IniText.h"
#include "support/Strings.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace lindora {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSection = "settings";

void report(const std::string& path, const std::string& reason)
{
    const std::string line =
        "lindora: " + reason + " " + path + "; the settings page starts with its defaults\n";
    std::fputs(line.c_str(), stderr);
}

// The whole text must be an int: "12" gives 12; "12x", "" and " 12" give nothing, as does a number
// out of int's range.
std::optional<int> parseInt(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Applies one key of [settings]; false when the value is not one the page can show.
// Keys this version does not know are skipped, so a newer program's file still reads.
bool apply(RememberedSettings& settings, std::string_view key, std::string_view value)
{
    // Directories are taken as they stand; ones that no longer exist are cleared after the whole
    // file has been accepted.
    if (key == "text_export_directory") {
        settings.textExportDirectory = value;
    } else if (key == "summary_export_directory") {
        settings.summaryExportDirectory = value;
    } else if (key == "full_export_directory") {
        settings.fullExportDirectory = value;
    } else if (key == "preview_length") {
        const auto length = parseInt(value);
        // The length must be one the page offers; a negative index means it is not among its
        // choices.
        if (!length || PreviewLengthIndex(*length) < 0)
            return false;
        settings.previewLength = *length;
    } else if (key == "summary_length") {
        const auto length = parseInt(value);
        if (!length || SummaryLengthIndex(*length) < 0)
            return false;
        settings.summaryLength = *length;
    } else if (key == "translation_mode") {
        if (value != kParagraphMode && value != kSentenceMode)
            return false;
        settings.translationMode = value;
    } else if (key == "server_address") {
        if (!IsDottedIpv4(value))
            return false;
        settings.serverAddress = std::string(value);
    }
    return true;
}

// A remembered directory that no longer exists is cleared, as if it had never been remembered.
void dropMissing(std::string& directory)
{
    if (!directory.empty() && !IsExistingDirectory(directory))
        directory.clear();
}

// A value is written on one line, as it stands: one with a line break or with
// blanks at either end would not read back the same, so it is not kept.
bool storable(const std::string& value)
{
    // A value such as " /tmp" or one holding a line break fails here and is left out of the file.
    return value.find_first_of("\r\n") == std::string::npos && Trim(value) == value;
}

} // namespace

std::string StatePathBeside(const std::string& configPath)
{
    // An empty configuration path gives an empty state path: loading then returns the defaults
    // without a report, saving fails with a reason.
    if (configPath.empty())
        return {};
    return (fs::path(configPath).parent_path() / "state.ini").string();
}

RememberedSettings LoadRememberedSettings(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        report(path, "no remembered settings in");
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::string content;
    // Content is read only from a regular file that opened; a directory or an unreadable file is
    // reported just below.
    if (fs::is_regular_file(status) && in)
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!fs::is_regular_file(status) || !in || in.bad()) {
        report(path, "cannot read");
        return {};
    }
    const IniText ini = ParseIni(content);
    // The first line that is malformed, or holds a value no control can show, drops them all.
    const int firstMalformed = ini.malformedLines.empty() ? 0 : ini.malformedLines.front();
    RememberedSettings settings;
    int badLine = 0;
    for (const IniEntry& entry : ini.entries) {
        if (firstMalformed != 0 && entry.line > firstMalformed)
            break;
        if (entry.section == kSection && !apply(settings, entry.key, entry.value)) {
            badLine = entry.line;
            break;
        }
    }
    if (badLine == 0)
        badLine = firstMalformed;
    if (badLine != 0) {
        report(path,
               "ignoring malformed line " + std::to_string(badLine) + " and every remembered setting of");
        return {};
    }
    // Directories are checked only once the whole file has been accepted.
    dropMissing(settings.textExportDirectory);
    dropMissing(settings.summaryExportDirectory);
    dropMissing(settings.fullExportDirectory);
    return settings;
}

bool SaveRememberedSettings(const std::string& path, const RememberedSettings& settings,
                            const std::string& defaultServerAddress, std::string* why)
{
    if (path.empty()) {
        if (why)
            *why = "没有配置目录";
        return false;
    }
    // Default-constructed settings are the comparison: a value equal to its default is not
    // written, so it follows the program's default on the next load.
    const RememberedSettings defaults;
    std::string text =
        "; The choices of the settings page, written by Lindora. Settings of your own belong in\n"
        "; lindora.ini beside this file, which Lindora never writes.\n[";
    text += kSection;
    text += "]\n";
    // A value that would not read back the same is dropped silently; the rest of the file is still
    // written.
    auto add = [&text](const char* key, const std::string& value) {
        if (storable(value))
            text += std::string(key) + " = " + value + "\n";
    };
    if (!settings.textExportDirectory.empty())
        add("text_export_directory", settings.textExportDirectory);
    if (!settings.summaryExportDirectory.empty())
        add("summary_export_directory", settings.summaryExportDirectory);
    if (!settings.fullExportDirectory.empty())
        add("full_export_directory", settings.fullExportDirectory);
    if (settings.previewLength != defaults.previewLength)
        add("preview_length", std::to_string(settings.previewLength));
    if (settings.summaryLength != defaults.summaryLength)
        add("summary_length", std::to_string(settings.summaryLength));
    if (settings.translationMode != defaults.translationMode)
        add("translation_mode", settings.translationMode);
    // The address is written only when one was chosen and it differs from the configured default,
    // so a value equal to that default is not stored.
    if (settings.serverAddress && *settings.serverAddress != defaultServerAddress)
        add("server_address", *settings.serverAddress);

    std::error_code ec;
    const fs::path target(path);
    // Makes the configuration directory when it is missing, so a first save into a new directory
    // can succeed.
    if (target.has_parent_path())
        fs::create_directories(target.parent_path(), ec);
    return WriteFileAtomically(path, text, why);
}

} // namespace lindora
