#pragma once

#include "core/Clock.h"

#include <ctime>
#include <string>
#include <string_view>

namespace lindora {

// Messages of the three "导 出" buttons.
inline constexpr const char* kExportEmptyMessage = "当前内容为空，请正确翻译后再导出保存";
inline constexpr const char* kExportNoDirectoryMessage =
    "尚未设置文本导出目录或设置目录不存在，请到软件系统设置窗口设置";
inline constexpr const char* kExportSavedPrefix = "保存到";
inline constexpr const char* kExportFailedPrefix = "保存失败：";

// Fixed name beginnings of the online and batch pages.
inline constexpr const char* kOnlineExportName = "（在线辅助）";
inline constexpr const char* kBatchExportName = "翻译预览";

// The page whose output is saved; it decides the file name's beginning.
enum class ExportSource {
    TextPage,   // the first 20 bytes of the output
    OnlinePage, // "（在线辅助）"
    BatchPage,  // "翻译预览"
};

// How the user's locale writes the hour.
enum class ClockStyle { TwentyFourHour, TwelveHour };

struct ExportOutcome {
    enum class Status { Saved, EmptyOutput, NoDirectory, WriteFailed };

    Status status = Status::EmptyOutput;
    std::string directory; // as the settings give it
    std::string path;      // the file written, or the one that could not be
    std::string reason;    // why the write failed

    bool saved() const { return status == Status::Saved; }
    // What the page shows: "保存到" + directory, "保存失败：" + reason, or the
    // empty-output or missing-directory message.
    std::string message() const;
};

// "yyyy年MM月dd日 HH时mm分ss秒" (24-hour clock) or with "hh", the two-digit
// 12-hour clock without a morning or afternoon marker.
std::string ExportTimeStamp(const std::tm& local, ClockStyle clock);

// The longest beginning of the text whose GBK form fits in `maxGbkBytes`
// bytes, never cutting a character (a character outside GBK counts as the one
// "?" byte it becomes in GBK, but keeps its own form in the name), with every
// character a file name cannot hold (/ \ : * ? " < > | and control characters,
// CR and LF among them) replaced by "_".
std::string ExportNamePrefix(std::string_view utf8, std::size_t maxGbkBytes = 20);

// The file name (without directory) for the page's output: the page's
// beginning, the time stamp and ".doc". The text page's beginning is that of its
// words: blanks and line breaks before and after them (the output's paragraph
// indent) are left out of the name.
std::string ExportFileName(ExportSource source, std::string_view outputUtf8, const std::tm& local,
                           ClockStyle clock);

// Saves a page's output into `directory` as GBK bytes (the whole file,
// replacing one of the same name). Checks, in this order: empty output,
// directory missing. A failed write is reported, not passed off as saved.
ExportOutcome ExportPageOutput(ExportSource source, std::string_view outputUtf8, const std::string& directory,
                               const std::tm& local, ClockStyle clock);
// The same at the clock's time in the user's time zone, in the clock style of the
// user's locale.
ExportOutcome ExportPageOutput(ExportSource source, std::string_view outputUtf8, const std::string& directory,
                               const Clock& clock);

// The clock style of the user's LC_TIME locale (12-hour when its time format
// uses %I, %l or %r).
ClockStyle SystemClockStyle();

// Writes the text as GBK bytes as the whole content of the file, whole or not at
// all (AtomicFile): a write that fails leaves the previous file as it was. False
// and the reason ("无法写入文件 " + path + "（磁盘空间不足）") when it cannot be written.
bool WriteGbkFile(const std::string& path, std::string_view utf8, std::string* reason = nullptr);

} // namespace lindora
