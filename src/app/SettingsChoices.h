#pragma once

#include "core/TranslationSettings.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lindora {

// The choices of the settings page and the rules that turn them into settings.

struct LengthItem {
    const char* caption;
    int value;
};

// 组合框2: previewLength, "800（推荐）" at start.
inline constexpr std::array<LengthItem, 5> kPreviewLengthItems = {{
    {"400", 400},
    {"600", 600},
    {"800（推荐）", 800},
    {"1000", 1000},
    {"1200", 1200},
}};

// 组合框3: summaryLength, "3000（推荐）" at start.
inline constexpr std::array<LengthItem, 9> kSummaryLengthItems = {{
    {"1000", 1000},
    {"1500", 1500},
    {"2000", 2000},
    {"2500", 2500},
    {"3000（推荐）", 3000},
    {"3500", 3500},
    {"4000", 4000},
    {"4500", 4500},
    {"5000", 5000},
}};

// 组合框4: translationMode; each item is the mode it sets.
inline constexpr std::array<const char*, 2> kTranslationModeItems = {kParagraphMode, kSentenceMode};

// The value of a chosen index; an index outside the items changes nothing.
std::optional<int> PreviewLengthAt(int index);
std::optional<int> SummaryLengthAt(int index);
// Index 0 is paragraph mode; any other index is sentence mode.
std::string TranslationModeAt(int index);

// The item showing a value; -1 when no item does.
int PreviewLengthIndex(int value);
int SummaryLengthIndex(int value);
// 0 for paragraph mode, 1 for any other mode (which counts as sentence mode).
int TranslationModeIndex(std::string_view mode);

enum class ExportDirectory { Text, Summary, Full };

// What "打开目录" says when the box names no existing directory.
const char* MissingDirectoryMessage(ExportDirectory which);

inline constexpr const char* kFolderPickerTitle = "请选择一个文件夹";
// The answer of the three confirm buttons.
inline constexpr const char* kSettingConfirmed = "设置成功";

// Four decimal numbers 0 to 255 joined by dots, without signs, blanks or leading
// zeros ("010" would mean 8 to some programs and 10 to others).
bool IsDottedIpv4(std::string_view text);

} // namespace lindora
