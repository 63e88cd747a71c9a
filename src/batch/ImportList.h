#pragma once

#include <array>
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

// The import list of a directory: for each pattern in order, the names of its
// files that match (in listing order), subfolders never entered; owner files
// (names holding "~$") left out; every name once, where it was first found.
// The result is in normal form. A directory that does not exist gives "".
std::string BuildImportList(const std::string& directory);

// The list's normal form: every line break (CR LF, lone CR or LF) becomes CR LF
// and empty lines disappear, so there is no line break at either end; lines
// holding only blanks stay.
std::string ListNormalForm(std::string_view list);

// The lines of a list (split at CR LF); an empty list has no lines.
std::vector<std::string> SplitListLines(std::string_view list);

} // namespace lindora
