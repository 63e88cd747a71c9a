#pragma once

#include <optional>
#include <string>

namespace lindora {

// What the result list does with files, and the open-with program it keeps.

inline constexpr const char* kCopyFolderTitle = "请选择一个文件夹";
inline constexpr const char* kCopyFailedMessage = "复制失败，请打开文件目录后复制";
// The status bar's confirmation of a copy, followed by the folder, for a few seconds.
inline constexpr const char* kCopiedPrefix = "已复制到 ";
inline constexpr int kCopiedMessageMs = 8000;
inline constexpr const char* kNoTextExportDirectoryMessage =
    "尚未设置文本导出目录或设置目录不存在，请到系统设置窗口设置";
inline constexpr const char* kNoSearchDirectoryMessage = "分析目录为空或格式错误，请重新浏览选择目录";
inline constexpr const char* kOpenWithFilter = "应用程序|*";
inline constexpr const char* kOpenWithSection = "打开方式";
inline constexpr const char* kOpenWithKey = "路径";

// pz.ini in the user's configuration directory, the directory of lindora.ini
// (see Config); empty when there is none (no home directory).
std::string OpenWithSettingPath();

// The open-with program kept in the file (section "打开方式", key "路径"), when
// it names an existing file; an entry naming a file that is gone counts as none.
std::optional<std::string> ReadOpenWithProgram(const std::string& iniPath);

// Keeps the program as the open-with program, or forgets it. The rest of the
// file stays as it was; the file is replaced whole, so a failed write leaves
// the old one. False, and why, when the file cannot be written.
bool WriteOpenWithProgram(const std::string& iniPath, const std::string& program, std::string* why = nullptr);
bool ClearOpenWithProgram(const std::string& iniPath, std::string* why = nullptr);

// The INI text with section.key set to value (added at the end of the section,
// or with a new section at the end of the text), or with every line of that key
// in that section removed when value is nullopt. Other lines stay as written.
std::string WithIniValue(const std::string& content, const std::string& section, const std::string& key,
                         const std::optional<std::string>& value);

// Copies the file into the folder under its own name, replacing a file of that
// name there. The copy is made beside the target and renamed over it, so a
// copy that fails (a full disk) leaves the old file whole; copying a file onto
// itself fails. False, and why, on failure.
bool CopyFileInto(const std::string& source, const std::string& folder, std::string* why = nullptr);

} // namespace lindora
