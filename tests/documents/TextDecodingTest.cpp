/*
 * Checks how plain text, streams and HTML without a declared charset are decoded to UTF-8, using
 * byte fixtures read from the source tree's tests/documents/fixtures folder. DecodePlainText must
 * pick GBK or Big5 by the prose it yields, judge a multi-megabyte file on a sample, and hand back
 * an input that is UTF-8 already in its own buffer. ConvertStreamToUtf8 must give what
 * ConvertToUtf8 gives on the whole input, however the reader splits the bytes.
 * NormalizeLineBreaksInPlace must match NormalizeLineBreaks on every case, and HtmlToText must
 * make the same charset choice as plain text.
 */
#include "documents/TextDecoding.h"

#include "documents/HtmlText.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace lindora;

namespace {

// Reads the whole file as raw bytes; a missing file gives an empty string, which the first test
// rejects with ASSERT_FALSE before decoding.
std::string fixture(const std::string& name)
{
    std::ifstream in(std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Traditional text read as GBK and as Big5 look alike to a "decodes cleanly"
// test; only the reading that gives prose is right.
TEST(DecodePlainText, ChoosesBetweenGbkAndBig5OnEvidence)
{
    // Both sentences share most characters; the words that differ between traditional and
    // simplified script are what tell a right decoding from a wrong one.
    const std::string traditional = "在資訊科技快速發展的今天，網路已經成為人們生活中不可缺少的一部分。";
    const std::string simplified = "在信息科技快速发展的今天，网络已经成为人们生活中不可缺少的一部分。";
    const struct {
        const char* file;
        std::string startsWith;
    } cases[] = {
        {"big5-traditional.txt", traditional},
        {"gbk-traditional.txt", traditional}, // GBK holds traditional characters too
        {"gbk-simplified.txt", simplified},
        {"utf8-simplified.txt", simplified},
        {"big5-traditional-short.txt", "在資訊科技快速發展的今天"},
        {"gbk-traditional-short.txt", "在資訊科技快速發展的今天"},
        {"sample-gbk.txt", "第一行：中文与English。"},
    };
    for (const auto& c : cases) {
        const std::string bytes = fixture(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_TRUE(DecodePlainText(bytes).starts_with(c.startsWith))
            << c.file << ": " << DecodePlainText(bytes);
    }
}

// A huge file is judged on its first megabyte and decoded once; the choice is
// the one the whole file would get.
TEST(DecodePlainText, AHugeFileIsJudgedOnASampleAndDecodedWhole)
{
    for (const char* file : {"big5-traditional.txt", "gbk-traditional.txt", "gbk-simplified.txt"}) {
        const std::string paragraph = fixture(file) + "\r\n";
        std::string bytes;
        // Repeats the paragraph until the input passes 5 << 20 bytes (5 MiB), well beyond the
        // one-megabyte sample.
        while (bytes.size() < (std::size_t(5) << 20))
            bytes += paragraph;
        const std::string expected = DecodePlainText(paragraph);
        const std::string decoded = DecodePlainText(bytes);
        // A size that is a whole multiple of one decoded paragraph, with a matching first and last
        // copy, shows that the whole file got the paragraph's decoding and not just its start.
        ASSERT_EQ(decoded.size() % expected.size(), 0u) << file;
        EXPECT_EQ(decoded.substr(0, expected.size()), expected) << file;
        EXPECT_EQ(decoded.substr(decoded.size() - expected.size()), expected) << file;
    }
}

// Text that is UTF-8 already is kept where it is, not copied.
TEST(DecodePlainText, GivenBytesThatAreUtf8StayInPlace)
{
    const struct {
        std::string bytes;
        std::string text;
        bool inPlace;
    } cases[] = {
        {"plain UTF-8 中文", "plain UTF-8 中文", true},
        {"\xEF\xBB\xBF"
         "with a mark",
         "with a mark", true},
        {fixture("gbk-simplified.txt"), DecodePlainText(fixture("gbk-simplified.txt")), false},
    };
    for (const auto& c : cases) {
        // The 4096 extra bytes put the string on the heap, so comparing data() pointers tells
        // reuse of the buffer from a fresh copy; with a byte-order mark the buffer is still
        // expected to be reused.
        std::string bytes = c.bytes + std::string(4096, 'x');
        const char* before = bytes.data();
        const std::string decoded = DecodePlainText(std::move(bytes));
        EXPECT_EQ(decoded, c.text + std::string(4096, 'x'));
        EXPECT_EQ(decoded.data() == before, c.inPlace) << c.text;
    }
}

// Pieces that cut characters in two (and invalid bytes) convert as the whole does.
TEST(ConvertStreamToUtf8, PiecesConvertAsTheWhole)
{
    // An invalid pair in the middle and a lone lead byte 0x81 at the very end test that bad bytes
    // and a character cut off by the end convert the same way in pieces.
    const std::string gbk =
        fixture("gbk-simplified.txt") + "\xFF\x81" + fixture("gbk-simplified.txt") + "\x81";
    const std::string big5 = fixture("big5-traditional.txt");
    for (const auto& [bytes, charset] : {std::pair{gbk, "GB18030"}, std::pair{big5, "BIG5-HKSCS"}}) {
        // Steps of 1, 2, 3 and 7 bytes split multibyte characters at every possible offset; 4096
        // hands over large blocks.
        for (std::size_t step : {1u, 2u, 3u, 7u, 4096u}) {
            std::size_t at = 0;
            const std::string streamed = ConvertStreamToUtf8(
                [&](char* buffer, std::size_t size) -> long long {
                    // Hands out at most step bytes per call and returns 0 once every byte has been
                    // handed out.
                    const std::size_t n = std::min({size, step, bytes.size() - at});
                    std::memcpy(buffer, bytes.data() + at, n);
                    at += n;
                    return static_cast<long long>(n);
                },
                charset);
            EXPECT_EQ(streamed, ConvertToUtf8(bytes, charset)) << charset << " in pieces of " << step;
        }
    }
}

TEST(NormalizeLineBreaks, InPlaceGivesWhatTheCopyGives)
{
    // Covers empty input, lone CR, lone LF, CRLF and the mixed "\r\n\n"; the strings with NUL are
    // built with explicit lengths so the NUL stays in the text.
    for (const std::string& text :
         std::vector<std::string>{"", "a", "a\r\nb\r\n", "a\nb", "a\rb", "\n", "\r", "a\r\n\nb",
                                  std::string("nul\0byte\r\n", 11), std::string("\0\n", 2)}) {
        std::string inPlace = text;
        NormalizeLineBreaksInPlace(inPlace);
        EXPECT_EQ(inPlace, NormalizeLineBreaks(text)) << text;
    }
}

TEST(HtmlToText, PageWithoutDeclaredCharsetMakesTheSameChoice)
{
    // Both files are wrapped in HTML with no charset declaration and must come out as traditional
    // prose, whichever encoding the bytes are in.
    for (const char* file : {"big5-traditional.txt", "gbk-traditional.txt"}) {
        const std::string page = "<html><body><p>" + fixture(file) + "</p></body></html>";
        const DocumentText text = HtmlToText(page);
        EXPECT_TRUE(text.text.starts_with("在資訊科技快速發展的今天")) << file << ": " << text.text;
    }
}

} // namespace
