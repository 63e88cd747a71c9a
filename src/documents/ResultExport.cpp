/*
 * Builds the name and the GBK content of the file a page's "导 出" saves, and writes it.
 * ExportPageOutput checks for empty output and a missing directory. It then forms the name from
 * the page's fixed beginning, or from the text page's first words cut to 20 GBK bytes, and adds a
 * time stamp and ".doc". WriteGbkFile writes the whole text. The name and size helpers walk the
 * text one UTF-8 character at a time, treating each broken byte as a one-byte character.
 */
#include "documents/ResultExport.h"

#include "support/AtomicFile.h"
#include "support/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>

namespace lindora {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i)
{
    // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four; e.g. 0xE4 gives 3. The sequence must fit in the text, each following byte must be
    // 10xxxxxx, and IsValidUtf8 then checks the whole sequence.
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return 0;
    return IsValidUtf8(s.substr(i, n)) ? n : 0;
}

bool ForbiddenInName(std::string_view ch)
{
    // Only single-byte characters are ever forbidden; every multi-byte character is allowed in a
    // name.
    if (ch.size() != 1)
        return false;
    const auto c = static_cast<unsigned char>(ch[0]);
    return c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
}

// Blanks that never begin or end the text page's name: the paragraph indent of the
// output, line breaks, tabs, no-break and ideographic spaces.
std::string_view TrimNameBlanks(std::string_view text)
{
    // Blanks are matched as whole UTF-8 sequences, so a multi-byte space is removed whole or not
    // at all.
    static constexpr std::string_view kBlanks[] = {" ", "\t", "\r", "\n", "\u00A0", "\u3000"};
    const auto blankAt = [&](std::size_t at, bool before) -> std::size_t {
        for (const std::string_view blank : kBlanks) {
            if (before ? text.substr(0, at).ends_with(blank) : text.substr(at).starts_with(blank))
                return blank.size();
        }
        return 0;
    };
    std::size_t begin = 0;
    // Leading blanks are removed one sequence at a time, then trailing ones from the end; text
    // made only of blanks becomes empty.
    while (const std::size_t n = blankAt(begin, false))
        begin += n;
    text.remove_prefix(begin);
    std::size_t end = text.size();
    while (const std::size_t n = blankAt(end, true))
        end -= n;
    return text.substr(0, end);
}

std::string TwoDigits(int v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

} // namespace

std::string ExportOutcome::message() const
{
    switch (status) {
    case Status::Saved:
        return kExportSavedPrefix + directory;
    case Status::EmptyOutput:
        return kExportEmptyMessage;
    case Status::NoDirectory:
        return kExportNoDirectoryMessage;
    case Status::WriteFailed:
        return kExportFailedPrefix + reason;
    }
    // Reached only for a status value outside the enum's named values.
    return {};
}

std::string ExportTimeStamp(const std::tm& local, ClockStyle clock)
{
    int hour = local.tm_hour;
    // E.g. hour 0 gives 12, 12 gives 12 and 13 gives 1.
    if (clock == ClockStyle::TwelveHour) {
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    char year[16];
    std::snprintf(year, sizeof year, "%04d", local.tm_year + 1900);
    return std::string(year) + "年" + TwoDigits(local.tm_mon + 1) + "月" + TwoDigits(local.tm_mday) + "日 " +
           TwoDigits(hour) + "时" + TwoDigits(local.tm_min) + "分" + TwoDigits(local.tm_sec) + "秒";
}

namespace {

// How many bytes of the text fit in maxGbkBytes bytes of GBK, whole characters only.
std::size_t PrefixBytes(std::string_view utf8, std::size_t maxGbkBytes)
{
    // Characters are taken until the next would pass the limit. A single byte, valid or broken,
    // costs one GBK byte, and a multi-byte character costs the size of its GBK form. E.g. "AB你好"
    // with a limit of 4: A and B cost 2 and 你 brings it to 4; 好 would make 6, so 5 UTF-8 bytes are
    // returned.
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t n = Utf8SequenceLength(utf8, i);
        const bool valid = n > 0;
        if (!valid)
            n = 1;
        std::size_t gbkBytes = 1;
        if (valid && n > 1) {
            // A character GBK cannot hold becomes one "?" there.
            gbkBytes = Utf8ToGbk(utf8.substr(i, n)).size();
            if (gbkBytes == 0)
                gbkBytes = 1;
        }
        if (used + gbkBytes > maxGbkBytes)
            break;
        used += gbkBytes;
        i += n;
    }
    return i;
}

// The text with each character a file name cannot hold (and each broken byte) as "_".
std::string NameCharacters(std::string_view utf8)
{
    std::string name;
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t n = Utf8SequenceLength(utf8, i);
        const bool valid = n > 0;
        if (!valid)
            n = 1;
        const std::string_view ch = utf8.substr(i, n);
        if (!valid || ForbiddenInName(ch))
            name.push_back('_');
        else
            name.append(ch);
        i += n;
    }
    return name;
}

} // namespace

std::string ExportNamePrefix(std::string_view utf8, std::size_t maxGbkBytes)
{
    // The cut is measured before replacement; each character replaced is a single byte and becomes
    // the single byte "_", so the GBK size stays within the limit.
    return NameCharacters(utf8.substr(0, PrefixBytes(utf8, maxGbkBytes)));
}

std::string ExportFileName(ExportSource source, std::string_view outputUtf8, const std::tm& local,
                           ClockStyle clock)
{
    std::string name;
    switch (source) {
    case ExportSource::TextPage: {
        // The output's own words, without its indent or a line break around them.
        const std::string_view text = TrimNameBlanks(outputUtf8);
        // The second trim drops blanks that the 20-byte cut left at the end, such as a line break
        // right after the first words.
        name = NameCharacters(TrimNameBlanks(text.substr(0, PrefixBytes(text, 20))));
        break;
    }
    case ExportSource::OnlinePage:
        name = kOnlineExportName;
        break;
    case ExportSource::BatchPage:
        name = kBatchExportName;
        break;
    }
    return name + ExportTimeStamp(local, clock) + ".doc";
}

bool WriteGbkFile(const std::string& path, std::string_view utf8, std::string* reason)
{
    // The GBK form ends where the text has its first zero byte, as Utf8ToGbk reads it.
    utf8 = utf8.substr(0, utf8.find('\0'));
    // The target file is not replaced until commit below succeeds, so every early return leaves
    // any earlier file as it was.
    AtomicFile file(path);
    // The reason joins the message, the path and AtomicFile's own explanation; it is left
    // untouched when no string is given.
    auto fail = [&](const char* what) {
        if (reason)
            *reason = std::string(what) + path + "（" + file.why() + "）";
        return false;
    };
    if (!file.ok())
        return fail("无法创建文件 ");
    // Converted a piece at a time: a large result is never held twice more in GBK.
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    while (!utf8.empty()) {
        // When the cut falls inside a character, end backs up to that character's lead byte. E.g.
        // a 3-byte character starting one byte before the 1 MiB mark moves whole to the next
        // piece.
        std::size_t end = std::min(kPiece, utf8.size());
        // A piece ends where a character ends.
        while (end < utf8.size() && end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        // end reaches 0 only when the whole first piece is continuation bytes; the piece is then
        // cut at full size, so the loop still advances.
        if (end == 0)
            end = std::min(kPiece, utf8.size());
        if (!file.write(Utf8ToGbk(utf8.substr(0, end))))
            return fail("无法写入文件 ");
        utf8.remove_prefix(end);
    }
    if (!file.commit())
        return fail("无法写入文件 ");
    return true;
}

ExportOutcome ExportPageOutput(ExportSource source, std::string_view outputUtf8, const std::string& directory,
                               const std::tm& local, ClockStyle clock)
{
    ExportOutcome outcome;
    outcome.directory = directory;
    // Empty output is checked before the directory, so an empty page shows the empty message even
    // without a directory set.
    if (outputUtf8.empty()) {
        outcome.status = ExportOutcome::Status::EmptyOutput;
        return outcome;
    }
    std::error_code ec;
    // The error_code form makes a missing or unreadable path give false instead of throwing.
    if (directory.empty() || !std::filesystem::is_directory(directory, ec)) {
        outcome.status = ExportOutcome::Status::NoDirectory;
        return outcome;
    }
    outcome.path =
        (std::filesystem::path(directory) / ExportFileName(source, outputUtf8, local, clock)).string();
    // The path is set before writing, so a failed outcome still names the file it tried.
    outcome.status = WriteGbkFile(outcome.path, outputUtf8, &outcome.reason)
                         ? ExportOutcome::Status::Saved
                         : ExportOutcome::Status::WriteFailed;
    return outcome;
}

ExportOutcome ExportPageOutput(ExportSource source, std::string_view outputUtf8, const std::string& directory,
                               const Clock& clock)
{
    // The clock's time is converted to calendar time in the local zone; localtime_r fills the
    // caller's struct instead of a shared one.
    const std::time_t now = std::chrono::system_clock::to_time_t(clock.now());
    std::tm local{};
    ::localtime_r(&now, &local);
    return ExportPageOutput(source, outputUtf8, directory, local, SystemClockStyle());
}

ClockStyle SystemClockStyle()
{
    // An empty locale name takes LC_TIME from the environment; if no locale can be made, the
    // 24-hour clock is used.
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0))
        return ClockStyle::TwentyFourHour;
    // The format is copied into a string before freelocale, since the text nl_langinfo_l returns
    // belongs to that locale.
    const std::string format = ::nl_langinfo_l(T_FMT, loc);
    ::freelocale(loc);
    const bool twelve = format.find("%I") != std::string::npos || format.find("%l") != std::string::npos ||
                        format.find("%r") != std::string::npos;
    return twelve ? ClockStyle::TwelveHour : ClockStyle::TwentyFourHour;
}

} // namespace lindora
