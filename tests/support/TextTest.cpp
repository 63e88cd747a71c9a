/*
 * Checks text conversions between UTF-8 and GBK, GB18030 and UTF-16, plus UTF-8 validation, repair
 * and encoding. The GBK and GB18030 converters put '?' in place of anything they cannot map, and
 * most of them stop at the first zero byte. The UTF-16 and repair functions use the replacement
 * character instead and keep zero bytes. Table tests pin the edge cases, full sweeps of the
 * two-byte GBK range check round trips, and one test runs conversions on several threads at once.
 */
#include "support/Text.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace lindora;
using namespace std::string_literals;

namespace {

TEST(Utf8ToGbk, Table)
{
    // A character GBK lacks becomes a single '?', whatever its length, and a cut UTF-8 sequence
    // also gives one '?'. An encoded surrogate, by contrast, gives one '?' per byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc 123", "abc 123"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"}, // 中文
        {"\xE3\x80\x82", "\xA1\xA3"},                     // 。
        {"a\xF0\x9F\x98\x80"
         "b",
         "a?b"}, // outside GBK: one "?"
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "??"},
        {"\xED\x95\x9C", "?"}, // Hangul is not in GBK
        {"x\xFFy", "x?y"},     // invalid byte
        {"x\xE4\xB8", "x?"},   // truncated sequence
        {"x\xE4\xB8y", "x?y"},
        {"\xED\xA0\x80", "???"},     // encoded surrogate
        {"ab\0\xE4\xB8\xAD"s, "ab"}, // stops at the zero byte
        {"\0abc"s, ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Utf8ToGbk(input), expected) << input;
}

TEST(GbkToUtf8, Table)
{
    // Decoding turns a byte that is not GBK, or a lead byte with no trail, into '?'; CR LF passes
    // through unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\xC4\xE3\xBA\xC3\r\n", "\xE4\xBD\xA0\xE5\xA5\xBD\r\n"}, // 你好 CR LF
        {"a\xFF"
         "b",
         "a?b"},                                 // not a GBK byte
        {"a\xD6", "a?"},                         // lead byte without trail
        {"\xD6\xD0\0\xCE\xC4"s, "\xE4\xB8\xAD"}, // stops at the zero byte
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(GbkToUtf8(input), expected) << input;
}

TEST(Gbk, RoundTripKeepsEveryGbkCharacter)
{
    // Every two-byte GBK code that decodes also encodes back to itself.
    std::string all;
    // Lead bytes 0x81 to 0xFE and trail bytes 0x40 to 0xFE, less 0x7F, span the two-byte range.
    // Any code that decodes to '?' is skipped.
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = GbkToUtf8(code);
            if (utf8.find('?') != std::string::npos)
                continue;
            ASSERT_EQ(Utf8ToGbk(utf8), code) << lead << "," << trail;
            all += code;
        }
    // More than 20000 characters must take part, so the sweep cannot pass by skipping nearly every
    // code.
    EXPECT_GT(all.size(), 2u * 20000);
    // Converting the whole concatenation in one call checks that neighbouring characters do not
    // disturb each other.
    EXPECT_EQ(Utf8ToGbk(GbkToUtf8(all)), all);
}

// The dictionary wire: GBK's own bytes for GBK's characters, GB18030's for the rest.
TEST(Gb18030, EncodesGbkAsGbkAndCarriesEveryOtherCharacter)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc\r\n", "abc\r\n"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"}, // 中文, as in GBK
        {"\xE2\x82\xAC", "\x80"},                         // €: GBK's byte, not GB18030's A2 E3
        {"\xE9\xBF\x8F", "\x82\x35\x93\x34"},             // 鿏 U+9FCF, not in GBK
        {"\xF0\xA0\x80\x80", "\x95\x32\x82\x36"},         // 𠀀 U+20000
        {"Ni\xC3\xB1o", "Ni\x81\x30\x8A\x39o"},           // ñ
        {"x\xFFy", "x?y"},                                // broken UTF-8 stays one "?"
        {"ab\0\xE4\xB8\xAD"s, "ab"},
    };
    for (const auto& [utf8, wire] : cases) {
        EXPECT_EQ(Utf8ToGb18030(utf8), wire) << utf8;
        // Round trips are checked only where the UTF-8 is valid and holds no zero byte, since
        // those inputs lose bytes on the way out.
        if (utf8.find('\xFF') == std::string::npos && utf8.find('\0') == std::string::npos) {
            EXPECT_EQ(Gb18030ToUtf8(wire), utf8) << utf8;
            std::string exact;
            EXPECT_TRUE(DecodeGb18030Exactly(wire, exact));
            EXPECT_EQ(exact, utf8);
        }
    }

    // Every character GBK holds keeps its GBK bytes.
    std::string all;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = GbkToUtf8(code);
            if (trail == 0x7F || utf8.find('?') != std::string::npos)
                continue;
            ASSERT_EQ(Utf8ToGb18030(utf8), code) << lead << "," << trail;
            ASSERT_EQ(Gb18030ToUtf8(code), utf8) << lead << "," << trail;
            all += code;
        }
    // After the sweep, the trailing 0x80 byte confirms that the single-byte mapping also survives
    // a round trip among two-byte codes.
    EXPECT_EQ(Utf8ToGb18030(Gb18030ToUtf8(all + "\x80")), all + "\x80");
}

TEST(Gb18030, RefusesWhatIsNotGb18030WhenDecodingExactly)
{
    // Gb18030ToUtf8 tolerates errors by writing '?'. DecodeGb18030Exactly returns false exactly
    // when such a '?' appears. The last case holds no '?', so 0x80 as a trail byte decodes as part
    // of a valid pair.
    const std::pair<std::string, std::string> cases[] = {
        {"a\xFF"
         "b",
         "a?b"},
        {"a\xD6", "a?"},                                                  // lead byte at the end
        {"\x95\x32\x82", "?2?"},                                          // four-byte sequence cut short
        {"\xD6\xD0\x80\xD6\x80", "\xE4\xB8\xAD\xE2\x82\xAC\xE8\xAC\xA4"}, // 0x80 alone and as a trail byte
    };
    for (const auto& [wire, utf8] : cases) {
        EXPECT_EQ(Gb18030ToUtf8(wire), utf8);
        std::string exact;
        EXPECT_EQ(DecodeGb18030Exactly(wire, exact), utf8.find('?') == std::string::npos) << wire;
    }
    std::string exact;
    // The exact decoder refuses a zero byte inside the text rather than ending there.
    EXPECT_FALSE(DecodeGb18030Exactly("ab\0c"s, exact));
}

TEST(Gbk, LargeMixedDocument)
{
    std::string utf8;
    for (int i = 0; i < 20000; ++i)
        utf8 += "\xE4\xB8\xAD"
                "abc\xF0\x9F\x98\x80\r\n";
    const std::string gbk = Utf8ToGbk(utf8);
    // Each repetition is 3 + 3 + 4 + 2 = 12 bytes of UTF-8. It encodes to 2 bytes for the first
    // character, 3 for abc, one '?' for the four-byte character and 2 for CR LF: 8 bytes in all.
    EXPECT_EQ(gbk.size(), 20000u * 8);
    std::string expectedBack;
    for (int i = 0; i < 20000; ++i)
        expectedBack += "\xE4\xB8\xAD"
                        "abc?\r\n";
    EXPECT_EQ(GbkToUtf8(gbk), expectedBack);
}

TEST(Gbk, WorksOnManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    // Each thread writes only its own slot in ok, so join is the only synchronization the check
    // needs.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&ok, t] {
            bool all = true;
            for (int i = 0; i < 500; ++i)
                all = all && Utf8ToGbk("\xE4\xB8\xAD\xF0\x9F\x98\x80") == "\xD6\xD0?" &&
                      GbkToUtf8("\xD6\xD0\xFF") == "\xE4\xB8\xAD?";
            ok[t] = all;
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(ok, std::vector<int>(8, 1));
}

TEST(Utf16, Table)
{
    // The four-byte character becomes a surrogate pair in UTF-16 and comes back whole. The zero
    // unit survives both ways.
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xC3\xA9\xE4\xB8\xAD", u"\u00E9\u4E2D"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\0b"s, u"a\0b"s}, // no zero-byte stop here
    };
    for (const auto& [utf8, utf16] : cases) {
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << utf8;
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << utf8;
    }
}

TEST(Utf16, InvalidInputBecomesReplacement)
{
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("a\xE4\xB8"), u"a\uFFFD");               // one per broken sequence
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");           // overlong form
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD"); // encoded surrogate
    EXPECT_EQ(Utf16ToUtf8(u"a\xD83D"), "a\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(u"\xDE00x"), "\xEF\xBF\xBDx");
}

TEST(IsValidUtf8, Table)
{
    // The rejected forms cover values above U+10FFFF, overlong encodings, an encoded surrogate, a
    // cut sequence and a stray continuation byte.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"ascii", true},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xC0\x80", false},
        {"\xE0\x80\x80", false},
        {"\xED\xA0\x80", false},
        {"\xE4\xB8", false},
        {"\x80", false},
        {"\xD6\xD0\xCE\xC4", false}, // GBK bytes
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(IsValidUtf8(bytes), valid) << bytes;
}

TEST(RepairUtf8, EachBrokenSequenceBecomesOneReplacement)
{
    // The number of replacements follows the bytes that cannot start or continue a valid sequence.
    // A cut but otherwise valid prefix counts once. A sequence whose second byte is already out of
    // range gives one per byte, so 0xF4 0x90 0x80 0x80 gives four.
    const std::pair<std::string, std::string> cases[] = {
        {"plain 中文 \xF0\x9F\x98\x80", "plain 中文 \xF0\x9F\x98\x80"},
        {"a\xFF\xC3"
         "b",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"\xE4\xB8x", "\xEF\xBF\xBDx"},                           // a cut sequence counts once
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // an encoded surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // an overlong form
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(RepairUtf8(bytes), expected) << bytes;
        EXPECT_TRUE(IsValidUtf8(RepairUtf8(bytes)));
    }
}

TEST(EncodeUtf8, OneToFourBytesAndReplacementForNonCharacters)
{
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},
        {0xE9, "\xC3\xA9"},
        {0x4E2D, "\xE4\xB8\xAD"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& [codePoint, expected] : cases) {
        // Four bytes is the most EncodeUtf8 writes, and it returns how many it used.
        char bytes[4];
        EXPECT_EQ(std::string(bytes, EncodeUtf8(codePoint, bytes)), expected)
            << std::hex << static_cast<unsigned>(codePoint);
        std::string appended = "x";
        AppendUtf8(appended, codePoint);
        EXPECT_EQ(appended, "x" + expected);
        // DecodeUtf8 must consume exactly the bytes that were written, including the three bytes
        // of the replacement form.
        EXPECT_EQ(DecodeUtf8(expected).length, expected.size());
    }
}

TEST(ReplaceAll, LeftToRightWithoutOverlapsAndInOnePass)
{
    // Matches are found left to right, and replaced text is never searched again. So "aaaa" gives
    // "aa", not "a", and growing "b" into "bb" does not loop. An empty pattern leaves the text as
    // it is.
    EXPECT_EQ(ReplaceAll("a%E3%80%82b%E3%80%82", "%E3%80%82", "."), "a.b.");
    EXPECT_EQ(ReplaceAll("aaaa", "aa", "a"), "aa");
    EXPECT_EQ(ReplaceAll("xyz", "", "-"), "xyz");
    EXPECT_EQ(ReplaceAll("", "a", "b"), "");
    EXPECT_EQ(ReplaceAll("abab", "b", "bb"), "abbabb");
    // Linear: a million replacements in a text of nine million bytes.
    std::string many;
    for (int i = 0; i < 1'000'000; ++i) {
        many += "%EF%BC%81";
    }
    EXPECT_EQ(ReplaceAll(many, "%EF%BC%81", "!"), std::string(1'000'000, '!'));
}

} // namespace
