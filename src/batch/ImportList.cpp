#include "batch/ImportList.h"

#include "support/FileEnumeration.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace lindora {

namespace fs = std::filesystem;

std::string BuildImportList(const std::string& directory)
{
    // The directory is listed once; each pattern then picks its names.
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(fs::path(std::u8string(directory.begin(), directory.end())),
                              fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code statError;
        if (it->is_directory(statError))
            continue;
        const std::u8string name = it->path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return ListingOrderLess(a, b); });

    std::string list;
    std::set<std::string> listed;
    for (const char* pattern : kImportPatterns) {
        for (const std::string& name : names) {
            if (name.find("~$") != std::string::npos || !MatchesFilePattern(pattern, name))
                continue;
            if (!listed.insert(name).second)
                continue;
            if (!list.empty())
                list += "\r\n";
            list += name;
        }
    }
    return ListNormalForm(list);
}

std::string ListNormalForm(std::string_view list)
{
    std::string out;
    out.reserve(list.size());
    std::size_t start = 0;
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
