#pragma once

#include <filesystem>
#include <string>

namespace lindora {

// The "目 录" listing of folder: the files of the folder, then those of each
// subfolder, depth first. Within a folder the files come in listing order (letters
// without regard to case, ties broken by bytes: "a", "B", "b"; the order
// of a directory listing is not defined here), then the subfolders in name order.
// Each name is written without its extension and closed by ".\r\n", so that it
// becomes one paragraph. Links to folders are not followed (a loop would never
// end); folders that cannot be read are skipped.
std::string ListFolderForTranslation(const std::filesystem::path& folder);

} // namespace lindora
