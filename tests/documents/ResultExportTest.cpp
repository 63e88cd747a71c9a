/*
 * Tests how a page's output is saved as a .doc file. ExportTimeStamp writes the time in 24- or
 * 12-hour form, and ExportNamePrefix cuts the output to whole characters within 20 GBK bytes,
 * replacing characters that a file name cannot hold. ExportFileName joins the prefix, or a fixed
 * label for the online and batch pages, to that stamp. ExportPageOutput checks the output and
 * folder, writes GBK bytes, and reports saving, a refusal or a failed write through ExportOutcome.
 */
#include "documents/ResultExport.h"

#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace lindora {
namespace {

namespace fs = std::filesystem;

// Fills only the date and time fields, using the C offsets: years since 1900 and months from 0.
// Everything else is zero, and the struct is not normalised by mktime.
std::tm At(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(ResultExport, TimeStampPictures)
{
    struct Case {
        std::tm when;
        ClockStyle clock;
        const char* expected;
    };
    // In 12-hour form, hour 0 and hour 12 both show as 12, 14 shows as 02 and 23 as 11, with no AM
    // or PM mark. Every field is zero-padded to two digits.
    const Case cases[] = {
        {At(2024, 3, 5, 14, 5, 9), ClockStyle::TwentyFourHour, "2024年03月05日 14时05分09秒"},
        {At(2024, 3, 5, 14, 5, 9), ClockStyle::TwelveHour, "2024年03月05日 02时05分09秒"},
        {At(2024, 12, 31, 0, 30, 0), ClockStyle::TwelveHour, "2024年12月31日 12时30分00秒"},
        {At(2024, 12, 31, 0, 30, 0), ClockStyle::TwentyFourHour, "2024年12月31日 00时30分00秒"},
        {At(2025, 1, 1, 12, 0, 59), ClockStyle::TwelveHour, "2025年01月01日 12时00分59秒"},
        {At(2025, 1, 1, 23, 59, 59), ClockStyle::TwelveHour, "2025年01月01日 11时59分59秒"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportTimeStamp(c.when, c.clock), c.expected);
}

TEST(ResultExport, NamePrefixTakesWholeCharactersOfTwentyGbkBytes)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    // 19 and 18 single-byte characters put the next two-byte character on bytes 20–21 or on bytes
    // 19–20.
    const std::string x19(19, 'x'), x18(18, 'x');
    const Case cases[] = {
        {"Short", "Short"},
        {"    翻译结果", "    翻译结果"},
        {std::string(25, 'a'), std::string(20, 'a')},
        // A two-byte character on bytes 20 and 21 does not fit: never half of it.
        {x19 + "中文", x19},
        // On bytes 19 and 20 it fits exactly.
        {x18 + "中文", x18 + "中"},
        {"一二三四五六七八九十壹贰", "一二三四五六七八九十"},
        // Characters a file name cannot hold.
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"第一行\r\n第二行\t!", "第一行__第二行_!"},
        // Outside GBK: one "?" byte there, kept as itself in the name.
        {"😀" + x19 + "y", "😀" + x19},
    };
    // The twelve CJK characters take 24 bytes, so only the first ten (20 bytes) are kept. In the
    // emoji case, 1 byte plus 19 bytes reaches 20, so "y" is dropped.
    for (const Case& c : cases)
        EXPECT_EQ(ExportNamePrefix(c.text), c.expected) << c.text;
}

TEST(ResultExport, FileNamesOfTheThreePages)
{
    const std::tm when = At(2024, 3, 5, 14, 5, 9);
    const auto clock = ClockStyle::TwentyFourHour;
    // The output's indent and line breaks around its words are not part of the name.
    EXPECT_EQ(ExportFileName(ExportSource::TextPage, "    Hello, world: 你好\r\n", when, clock),
              "Hello, world_ 你好2024年03月05日 14时05分09秒.doc");
    // Leading blanks and the trailing space and line break are trimmed before the prefix is taken,
    // while the inner full stop stays.
    EXPECT_EQ(ExportFileName(ExportSource::TextPage, "    Short answer. \r\n", when, clock),
              "Short answer.2024年03月05日 14时05分09秒.doc");
    // The ideographic space U+3000 and the tab are trimmed like ASCII blanks.
    EXPECT_EQ(ExportFileName(ExportSource::TextPage, "\u3000\t 银行\u3000", when, clock),
              "银行2024年03月05日 14时05分09秒.doc");
    // Output that is all blank leaves only the time stamp.
    EXPECT_EQ(ExportFileName(ExportSource::TextPage, "    ", when, clock), "2024年03月05日 14时05分09秒.doc");
    // The online and batch pages ignore the output and always use their fixed label.
    EXPECT_EQ(ExportFileName(ExportSource::OnlinePage, "任何内容", when, clock),
              "（在线辅助）2024年03月05日 14时05分09秒.doc");
    EXPECT_EQ(ExportFileName(ExportSource::BatchPage, "任何内容", when, clock),
              "翻译预览2024年03月05日 14时05分09秒.doc");
}

TEST(ResultExport, WritesGbkBytesAndReplacesSameName)
{
    test::TempDir dir;
    const std::tm when = At(2024, 3, 5, 14, 5, 9);
    // 19 GBK bytes before "内": the name takes them and not the next character.
    const std::string output = "中文 text\r\n第二段落内容";

    // The output is written into the directory named by the string and stamped with when.
    ExportOutcome first = ExportPageOutput(ExportSource::TextPage, output, dir.path().string(), when,
                                           ClockStyle::TwentyFourHour);
    ASSERT_TRUE(first.saved()) << first.reason;
    EXPECT_EQ(first.message(), "保存到" + dir.path().string());
    // Traced: "中文" takes 4 bytes, " text" 5, "\r\n" becomes "__" with 2, and "第二段落" 8, giving 19.
    // "内" would end on byte 21, so it is left out.
    const std::string name = "中文 text__第二段落2024年03月05日 14时05分09秒.doc";
    EXPECT_EQ(first.path, dir.file(name));
    // The file holds the whole output converted to GBK, with "\r\n" kept as it is.
    EXPECT_EQ(dir.read(name), "\xD6\xD0\xCE\xC4 text\r\n\xB5\xDA\xB6\xFE\xB6\xCE\xC2\xE4\xC4\xDA\xC8\xDD");

    // Within the same second the name repeats: the second export replaces the first.
    ExportOutcome second = ExportPageOutput(ExportSource::TextPage, "中文 text\r\n第二段落不同的内容",
                                            dir.path().string(), when, ClockStyle::TwentyFourHour);
    ASSERT_TRUE(second.saved());
    // The same text start and the same second give the same name.
    EXPECT_EQ(second.path, first.path);
    EXPECT_EQ(dir.read(name), "\xD6\xD0\xCE\xC4 text\r\n\xB5\xDA\xB6\xFE\xB6\xCE\xC2\xE4"
                              "\xB2\xBB\xCD\xAC\xB5\xC4\xC4\xDA\xC8\xDD");
    // One entry is left, so the second export overwrote the file and did not add a second one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ResultExport, ChecksComeBeforeAnyWrite)
{
    test::TempDir dir;
    const std::tm when = At(2024, 3, 5, 14, 5, 9);
    const auto clock = ClockStyle::TwentyFourHour;

    // Empty output is refused even though the folder exists.
    ExportOutcome empty = ExportPageOutput(ExportSource::OnlinePage, "", dir.path().string(), when, clock);
    EXPECT_EQ(empty.status, ExportOutcome::Status::EmptyOutput);
    EXPECT_EQ(empty.message(), kExportEmptyMessage);

    // An empty path, a path that does not exist and a regular file are each refused as no
    // directory.
    for (const std::string& directory : {std::string(), dir.file("missing"), dir.write("file.txt", "x")}) {
        ExportOutcome missing = ExportPageOutput(ExportSource::OnlinePage, "内容", directory, when, clock);
        EXPECT_EQ(missing.status, ExportOutcome::Status::NoDirectory) << directory;
        EXPECT_EQ(missing.message(), kExportNoDirectoryMessage);
    }
    // The single entry is file.txt, so none of the refused calls created an export file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ResultExport, FailedWriteIsReportedWithReason)
{
    test::TempDir dir;
    const std::tm when = At(2024, 3, 5, 14, 5, 9);
    // A folder already holds the file's name, so the file cannot be created
    // (this holds even for a test run with every permission).
    const std::string name = ExportFileName(ExportSource::BatchPage, "x", when, ClockStyle::TwelveHour);
    fs::create_directory(dir.path() / name);

    ExportOutcome outcome =
        ExportPageOutput(ExportSource::BatchPage, "内容", dir.path().string(), when, ClockStyle::TwelveHour);
    EXPECT_EQ(outcome.status, ExportOutcome::Status::WriteFailed);
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_EQ(outcome.message(), "保存失败：" + outcome.reason);
    // The reason includes the file name that could not be written.
    EXPECT_NE(outcome.reason.find(name), std::string::npos);
    // The failed write leaves the folder in its place.
    EXPECT_TRUE(fs::is_directory(dir.path() / name));
}

} // namespace
} // namespace lindora
