#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lindora {

// Called for every matching file: the directory (always ending in "/") and the
// file's name, both UTF-8.
using FileAction = std::function<void(const std::string& directory, const std::string& name)>;

// Walks directory depth first: first the files of a folder whose names match
// pattern, in listing order, then each subfolder in listing order with the same
// pattern. The pattern filters files only; every subfolder is entered except
// those whose name begins with "." (.git, .cache ...). Links to folders are not
// followed (a link loop would never end) and folders that cannot be read are
// skipped. A stop request ends the walk before the next entry. A directory that
// does not exist gives no call.
void EnumerateFiles(std::string_view directory, std::string_view pattern, const FileAction& action,
                    std::stop_token stop = {});

// The wildcard rule of file patterns as users know it from file dialogs: "*" is
// any run of characters, "?" one character, letters compare without regard to
// ASCII case, and a pattern ending in ".*" also matches a name without any
// extension ("*.*" matches every name). Works on UTF-8 characters.
bool MatchesFilePattern(std::string_view pattern, std::string_view name);

// True when the UTF-8 path names an existing directory (a link to one counts).
bool IsExistingDirectory(std::string_view path);

// The order in which a folder's entries are listed: names compared without regard
// to ASCII case, ties broken byte by byte ("a.txt" < "B.txt" < "b.txt").
bool ListingOrderLess(std::string_view a, std::string_view b);

} // namespace lindora
