#pragma once

#include <array>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// The import list of the batch page: one bare file name per line, lines joined
// by CR LF. All text is UTF-8.

// A list line that stands for a file whose name could not be written; the jobs
// skip it. Names are Unicode here, so the list is never given one, but a line
// holding this text is still skipped.
inline constexpr const char* kUnreadableNameMarker = "不能识别非中英字符，请改文件名为中文或英文";

// The patterns of "导 入", in the order their files are listed.
inline constexpr std::array<const char*, 5> kImportPatterns = {"*.doc", "*.docx", "*.htm", "*.html", "*.txt"};

// A file of the import directory: its name as the file system holds it (bytes,
// UTF-8 or not) and the list line that stands for it.
struct ImportedName {
    std::string name;
    std::string line;
};

// The list line of a file name: the name as valid UTF-8 (each byte sequence that
// is not UTF-8 becomes U+FFFD) with every line break shown as "↵", so that each
// name keeps one line of the list.
std::string ImportListLine(std::string_view name);

// The files of a directory for its import list: for each pattern in order, the
// names of its files that match (in listing order), subfolders never entered;
// owner files (names holding "~$") left out; every name once, where it was first
// found. A directory that does not exist gives none.
std::vector<ImportedName> ListImportDirectory(const std::string& directory);

// The import list of those names: their lines, in normal form.
std::string ImportListText(const std::vector<ImportedName>& names);

// The import list of a directory: ImportListText(ListImportDirectory(directory)).
std::string BuildImportList(const std::string& directory);

// The file names behind the list lines of one "导 入", so that a name whose line
// is not the name itself (not UTF-8, or holding a line break) is acted on with its
// own bytes. A line that stands for several names gives them in listing order, one
// each time it is asked for; a line not from the listing (typed by the user) is
// its own name.
class ImportNames final {
public:
    ImportNames() = default;
    explicit ImportNames(const std::vector<ImportedName>& names);

    std::string nameFor(const std::string& line);

private:
    std::map<std::string, std::deque<std::string>> m_names;
};

// The list's normal form: every line break (CR LF, lone CR or LF) becomes CR LF
// and empty lines disappear, so there is no line break at either end; lines
// holding only blanks stay.
std::string ListNormalForm(std::string_view list);

// The lines of a list (split at CR LF); an empty list has no lines.
std::vector<std::string> SplitListLines(std::string_view list);

} // namespace lindora
