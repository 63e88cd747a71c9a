/*
 * Maps the settings page's combo box indices to the values they set and back, using the item
 * tables in the header. It also gives the message for an export directory that does not exist, and
 * checks dotted IPv4 text. The two length tables share one template in each direction. The mode
 * mapping treats every index or text other than paragraph mode as sentence mode.
 */
#include "app/SettingsChoices.h"

namespace lindora {

namespace {

// Bounds-checked lookup: -1, which a combo box reports when it has no current item, gives nullopt,
// so the caller changes nothing.
template <std::size_t N> std::optional<int> valueAt(const std::array<LengthItem, N>& items, int index)
{
    if (index < 0 || index >= static_cast<int>(N))
        return std::nullopt;
    return items[static_cast<std::size_t>(index)].value;
}

// First item with an equal value; PreviewLengthIndex(800) is 2, and PreviewLengthIndex(700) is -1.
template <std::size_t N> int indexOf(const std::array<LengthItem, N>& items, int value)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (items[i].value == value)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

std::optional<int> PreviewLengthAt(int index)
{
    return valueAt(kPreviewLengthItems, index);
}

std::optional<int> SummaryLengthAt(int index)
{
    return valueAt(kSummaryLengthItems, index);
}

std::string TranslationModeAt(int index)
{
    return index == 0 ? kParagraphMode : kSentenceMode;
}

int PreviewLengthIndex(int value)
{
    return indexOf(kPreviewLengthItems, value);
}

int SummaryLengthIndex(int value)
{
    return indexOf(kSummaryLengthItems, value);
}

int TranslationModeIndex(std::string_view mode)
{
    return mode == kParagraphMode ? 0 : 1;
}

const char* MissingDirectoryMessage(ExportDirectory which)
{
    switch (which) {
    case ExportDirectory::Text:
        return "文本导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录";
    case ExportDirectory::Summary:
        return "概要导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录";
    case ExportDirectory::Full:
        // Falls out of the switch to the return below, so a value outside the enum also gets an
        // answer.
        break;
    }
    return "完全导出目录为空或格式错误，请点击左侧按钮浏览选择正确目录";
}

bool IsDottedIpv4(std::string_view text)
{
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        int value = 0;
        // A part reads at most three digits: for "1234.0.0.0" the part stops at 123, and then '4'
        // is not a dot, so the text is false.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        // Rejects an empty part (".1.2.3"), a value such as 300, and a leading zero such as "01";
        // a lone "0" passes.
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return false;
        ++parts;
        // Reaching the end is true only after exactly four parts, so "1.2.3" is false.
        if (i == text.size())
            return parts == 4;
        // A dot after the fourth part ("1.2.3.4.") is refused here. A trailing dot after three
        // parts fails on the next pass as an empty part.
        if (text[i] != '.' || parts == 4)
            return false;
        ++i;
    }
}

} // namespace lindora
