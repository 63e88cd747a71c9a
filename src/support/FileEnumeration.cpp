/*
 * Walks a directory tree and reports the files whose names match a wildcard pattern.
 * EnumerateFiles checks the start folder and gives it a trailing "/". walk then reads each folder
 * through listFolder, which sorts entries with ListingOrderLess and leaves out links to folders.
 * walk reports the matching files first and then recurses into subfolders, checking the stop token
 * before every entry. MatchesFilePattern builds on globMatch, which steps through names one UTF-8
 * character at a time (charLength) and compares characters with sameChar.
 */
#include "support/FileEnumeration.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace lindora {

namespace {

namespace fs = std::filesystem;

// Only ASCII letters fold; bytes of 0x80 and above pass unchanged, so no byte of a multi-byte
// UTF-8 character is ever altered.
char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of the UTF-8 character starting at text[i]; 1 for a byte that starts
// none (a name that is not UTF-8, Latin-1 say, is matched byte by byte).
std::size_t charLength(std::string_view text, std::size_t i)
{
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 1;
    if (b >= 0xF0) {
        n = 4;
    } else if (b >= 0xE0) {
        n = 3;
    } else if (b >= 0xC0) {
        n = 2;
    }
    // A lead byte whose sequence would run past the end of the text counts as a single byte.
    if (n > text.size() - i) {
        return 1;
    }
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return n;
}

bool sameChar(std::string_view a, std::string_view b)
{
    // Characters of different byte lengths never compare equal, so a multi-byte character can only
    // match the identical bytes.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Iterative glob with one back-tracking point, which is enough for "*" runs.
bool globMatch(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starN = 0;
    // Example "a*c" against "abbc": "a" matches, "*" records starP=2 and starN=1, and "c" fails on
    // each "b". Each failure advances starN by one character and retries from there, until "c"
    // meets "c" and both strings are used up.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        const std::size_t nLen = charLength(name, n);
        if (p < pattern.size()) {
            const std::size_t pLen = charLength(pattern, p);
            // "?" takes one whole name character (nLen bytes) but only one pattern byte.
            if (pattern[p] == '?' || sameChar(pattern.substr(p, pLen), name.substr(n, nLen))) {
                p += (pattern[p] == '?') ? 1 : pLen;
                n += nLen;
                continue;
            }
        }
        if (starP == std::string_view::npos) {
            return false;
        }
        p = starP;
        starN += charLength(name, starN);
        n = starN;
    }
    // Stars left at the end of the pattern match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

struct Entry {
    std::string name;
    bool isDirectory = false;
};

std::vector<Entry> listFolder(const fs::path& folder)
{
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // A folder that cannot be opened yields no entries, so the walk skips it.
    if (ec) {
        return entries;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // An error while advancing ends the listing, and the entries read so far are still
        // returned.
        if (ec) {
            break;
        }
        Entry entry;
        entry.name = it->path().filename().string();
        std::error_code typeError;
        // symlink_status: a link to a folder is neither entered nor listed as a file
        const fs::file_status status = it->symlink_status(typeError);
        if (typeError) {
            continue;
        }
        if (fs::is_directory(status)) {
            entry.isDirectory = true;
        } else if (fs::is_symlink(status)) {
            std::error_code targetError;
            // A dangling link fails this test and is listed as a file.
            if (fs::is_directory(it->status(targetError))) {
                continue;
            }
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return ListingOrderLess(a.name, b.name); });
    return entries;
}

void walk(const fs::path& folder, const std::string& directory, std::string_view pattern,
          const FileAction& action, const std::stop_token& stop)
{
    const std::vector<Entry> entries = listFolder(folder);
    for (const Entry& entry : entries) {
        if (stop.stop_requested()) {
            return;
        }
        if (!entry.isDirectory && MatchesFilePattern(pattern, entry.name)) {
            action(directory, entry.name);
        }
    }
    for (const Entry& entry : entries) {
        if (stop.stop_requested()) {
            return;
        }
        // Every non-dot subfolder is entered whether or not it matches the pattern.
        if (entry.isDirectory && !entry.name.starts_with('.')) {
            walk(folder / entry.name, directory + entry.name + "/", pattern, action, stop);
        }
    }
}

} // namespace

bool MatchesFilePattern(std::string_view pattern, std::string_view name)
{
    if (globMatch(pattern, name)) {
        return true;
    }
    // "name.*" also stands for "name" without an extension
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos) {
        return globMatch(pattern.substr(0, pattern.size() - 2), name);
    }
    return false;
}

bool IsExistingDirectory(std::string_view path)
{
    std::error_code ec;
    // An empty path or a failed status check gives false; is_directory follows links.
    return !path.empty() && fs::is_directory(fs::path(path), ec);
}

bool ListingOrderLess(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char fa = foldAscii(a[i]);
        const char fb = foldAscii(b[i]);
        if (fa != fb) {
            return static_cast<unsigned char>(fa) < static_cast<unsigned char>(fb);
        }
    }
    // Names equal up to the shorter length order the shorter one first; only exact case-folded
    // ties fall back to raw bytes.
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

void EnumerateFiles(std::string_view directory, std::string_view pattern, const FileAction& action,
                    std::stop_token stop)
{
    if (directory.empty()) {
        return;
    }
    std::string start(directory);
    // The slash lets walk build each "directory" argument by appending "name/", so every reported
    // directory ends in "/".
    if (!start.ends_with('/')) {
        start += '/';
    }
    std::error_code ec;
    if (!fs::is_directory(fs::path(start), ec)) {
        return;
    }
    walk(fs::path(start), start, pattern, action, stop);
}

} // namespace lindora
