/*
 * Builds the batch page's import list from a directory and maps its lines back to file names.
 * ListImportDirectory lists the directory's non-directory entries once, sorts them, then lets each
 * import pattern pick its matches, skipping "~$" names and names already taken. ImportListText
 * joins the lines with CR LF and normalizes them. ImportNames then turns lines back into the raw
 * names they stand for.
 */
#include "batch/ImportList.h"

#include "support/FileEnumeration.h"
#include "support/Text.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace lindora {

namespace fs = std::filesystem;

std::string ImportListLine(std::string_view name)
{
    // Repairing comes first, so line breaks are replaced in text that is already valid UTF-8; "↵"
    // takes several bytes, so the reserve below is only a lower bound.
    const std::string repaired = RepairUtf8(name);
    std::string line;
    line.reserve(repaired.size());
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        const char c = repaired[i];
        // Each lone CR or LF gives its own mark: "a\r\rb" becomes "a↵↵b", while "a\r\nb" becomes
        // "a↵b".
        if (c == '\r' || c == '\n') {
            line += "↵";
            // A CR LF pair is one line break.
            if (c == '\r' && i + 1 < repaired.size() && repaired[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    return line;
}

std::vector<ImportedName> ListImportDirectory(const std::string& directory)
{
    // The directory is listed once; each pattern then picks its names.
    std::vector<std::string> names;
    std::error_code error;
    // If the directory cannot be opened, error is set and the loop never runs, so the result is
    // empty; an error while advancing ends the listing with the names found so far.
    fs::directory_iterator it(fs::path(directory), fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code statError;
        // When the status check fails, is_directory returns false, so such an entry is still
        // listed as a name.
        if (it->is_directory(statError))
            continue;
        names.push_back(it->path().filename().string());
    }
    // Sorting once here puts each pattern's matches in listing order.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ListingOrderLess(a, b); });

    std::vector<ImportedName> listed;
    std::set<std::string> seen;
    for (const char* pattern : kImportPatterns) {
        for (const std::string& name : names) {
            if (name.find("~$") != std::string::npos || !MatchesFilePattern(pattern, name))
                continue;
            // The set keeps a name at the place of the first pattern that matched it.
            if (seen.insert(name).second)
                listed.push_back(ImportedName{name, ImportListLine(name)});
        }
    }
    return listed;
}

std::string ImportListText(const std::vector<ImportedName>& names)
{
    std::string list;
    for (const ImportedName& name : names) {
        if (!list.empty())
            list += "\r\n";
        list += name.line;
    }
    // Normalizing drops empty lines, so an empty name adds no line.
    return ListNormalForm(list);
}

std::string BuildImportList(const std::string& directory)
{
    return ImportListText(ListImportDirectory(directory));
}

ImportNames::ImportNames(const std::vector<ImportedName>& names)
{
    for (const ImportedName& name : names)
        m_names[name.line].push_back(name.name);
}

std::string ImportNames::nameFor(const std::string& line)
{
    const auto it = m_names.find(line);
    // Lines that are unknown, such as lines the user typed, stand for themselves.
    if (it == m_names.end() || it->second.empty())
        return line;
    // Example: if line L stands for names A and B, successive calls give A, then B, then B again;
    // the moved-out front is restored below when it is the last one.
    std::string name = std::move(it->second.front());
    // The last one stays for a line that the user listed once more.
    if (it->second.size() > 1)
        it->second.pop_front();
    else
        it->second.front() = name;
    return name;
}

std::string ListNormalForm(std::string_view list)
{
    std::string out;
    out.reserve(list.size());
    std::size_t start = 0;
    // The `<=` lets the text after the last break be read; at start == size the segment is empty
    // and skipped, so "a\r\n\nb" becomes "a\r\nb".
    while (start <= list.size()) {
        std::size_t end = list.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = list.size();
        if (end > start) {
            if (!out.empty())
                out += "\r\n";
            out.append(list.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

std::vector<std::string> SplitListLines(std::string_view list)
{
    std::vector<std::string> lines;
    // Without this check an empty list would yield one empty line; a trailing CR LF still does,
    // since "a\r\n" gives {"a", ""}.
    if (list.empty())
        return lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = list.find("\r\n", start);
        lines.emplace_back(
            list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    return lines;
}

} // namespace lindora
