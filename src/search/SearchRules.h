#pragma once

#include "support/FileEnumeration.h" // IsExistingDirectory

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lindora {

// The page's own words.
inline constexpr const char* kBrowseTitle = "选择文件夹";
inline constexpr const char* kBrowseRootMessage = "请勿选择根目录或空目录，避免过度查询";
inline constexpr const char* kSearchRootMessage = "请勿选择根目录，避免过度查询";
inline constexpr const char* kSearchRootTitle = "提示";
inline constexpr const char* kSearchInputMessage = "请选择目录，设定文件类型和关键词";
inline constexpr const char* kErrorTitle = "错误！";
inline constexpr const char* kSearchDoneMessage = "搜索结束！";
inline constexpr const char* kFileCountPrefix = "总文件数：";
inline constexpr const char* kNotSearchedText = "未搜索";
inline constexpr const char* kUnreadableText = "无法读取";
inline constexpr const char* kDefaultFilePattern = "*.*";

// A name is searched when it holds one of the document extensions exactly as
// written, anywhere in the name: "report.document.pdf" is searched (it holds
// ".doc"), "a.Doc" is not.
bool IsAcceptedDocumentName(std::string_view name);

// The search refuses the file system root: a whole disk is far more than a
// keyword search should walk. "/" and its spellings with more slashes.
bool IsRootDirectory(std::string_view directory);

// Counts the keyword in a text, case-sensitive and without overlaps: after a
// match the search goes on right behind it, so "aa" occurs twice in "aaaa".
// Both are UTF-8, so a match always begins on a character (a keyword never
// matches the tail of one character and the head of the next). Zero when either
// is empty.
class KeywordCounter final {
public:
    explicit KeywordCounter(std::string keyword);
    // The searcher points into the keyword.
    KeywordCounter(const KeywordCounter&) = delete;
    KeywordCounter& operator=(const KeywordCounter&) = delete;

    std::int64_t count(std::string_view text) const;

private:
    std::string m_keyword;
    std::boyer_moore_horspool_searcher<std::string::const_iterator> m_searcher;
};

std::int64_t CountOccurrences(std::string_view text, std::string_view keyword);

} // namespace lindora
