/*
 * Builds the folder listing text by a recursive walk into one shared output string. listFolder
 * appends one line per file of a folder, then recurses into each subfolder.
 * ListFolderForTranslation starts the walk with an empty string.
 */
#include "translate/FolderListing.h"

#include "support/FileEnumeration.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace lindora {

namespace {

void listFolder(const std::filesystem::path& folder, std::string& out)
{
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    std::vector<fs::path> folders;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    // A folder that cannot be opened adds nothing, and its parent's listing goes on.
    if (error) {
        return;
    }
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code statError;
        // is_directory follows links, so a link to a folder passes here and is then dropped by
        // is_symlink. An entry whose status cannot be read is neither listed nor entered.
        if (entry.is_directory(statError)) {
            if (!entry.is_symlink(statError)) {
                folders.push_back(entry.path());
            }
        } else if (!statError) {
            const std::u8string name = entry.path().filename().u8string();
            files.emplace_back(name.begin(), name.end());
        }
    }
    // A folder that fails half-way keeps what was read before the failure.
    // Names in the order users know from file managers: letters without regard
    // to case ("a.txt" before "B.txt"), ties broken byte by byte.
    std::sort(files.begin(), files.end(), ListingOrderLess);
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        const std::u8string nameA = a.filename().u8string();
        const std::u8string nameB = b.filename().u8string();
        return ListingOrderLess(std::string_view(reinterpret_cast<const char*>(nameA.data()), nameA.size()),
                                std::string_view(reinterpret_cast<const char*>(nameB.data()), nameB.size()));
    });
    for (const std::string& name : files) {
        const std::size_t dot = name.rfind('.');
        // Cuts at the last dot only. "a.b.txt" gives "a.b", a name without a dot stays whole, and
        // ".profile" gives just ".\r\n".
        out.append(name, 0, dot == std::string::npos ? name.size() : dot);
        out.append(".\r\n");
    }
    for (const fs::path& sub : folders) {
        listFolder(sub, out);
    }
}

} // namespace

std::string ListFolderForTranslation(const std::filesystem::path& folder)
{
    std::string out;
    listFolder(folder, out);
    return out;
}

} // namespace lindora
