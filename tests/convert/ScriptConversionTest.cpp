// The simplified/traditional tables and the two conversion walks: on GBK bytes
// and on Unicode text.
#include "convert/ScriptConversion.h"

#include "support/Text.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lindora {
namespace {

using namespace std::string_literals;

constexpr ScriptDirection kT2S = ScriptDirection::TraditionalToSimplified;
constexpr ScriptDirection kS2T = ScriptDirection::SimplifiedToTraditional;

std::string gbkConvert(const std::string& utf8, ScriptDirection direction)
{
    return GbkToUtf8(ConvertGbkScript(Utf8ToGbk(utf8), direction));
}

std::string unicodeConvert(const std::string& utf8, ScriptDirection direction)
{
    return Utf16ToUtf8(ConvertScript(Utf8ToUtf16(utf8), direction));
}

std::string codeBytes(std::uint16_t code)
{
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

TEST(ScriptConversion, CharactersOfBothDirections)
{
    struct Case {
        ScriptDirection direction;
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {kT2S, "國", "国"},
        {kT2S, "簡", "简"},
        {kT2S, "国", "国"}, // already simplified
        {kT2S, "語言", "语言"},
        {kT2S, "後來發現", "后来发现"},
        {kS2T, "国", "國"},
        {kS2T, "简", "簡"},
        {kS2T, "语", "語"},
        {kS2T, "國", "國"}, // already traditional
        {kS2T, "简体中文转换", "簡體中文轉換"},
        // Several traditional forms: the first one of the dictionary that GBK holds.
        {kS2T, "干发后", "幹發後"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gbkConvert(c.input, c.direction), c.expected) << c.input;
        EXPECT_EQ(unicodeConvert(c.input, c.direction), c.expected) << c.input;
    }
}

TEST(ScriptConversion, AsciiStrayBytesAndLengthAreKept)
{
    const std::string ascii = "Lindora 2.0: (a+b)*c = 42; \"quotes\", tabs\tand\r\nline breaks!~\x7F";
    for (ScriptDirection direction : {kT2S, kS2T}) {
        EXPECT_EQ(ConvertGbkScript("", direction), "");
        EXPECT_EQ(ConvertScript(u"", direction), u"");
        EXPECT_EQ(ConvertGbkScript(ascii, direction), ascii);
        EXPECT_EQ(unicodeConvert(ascii, direction), ascii);

        // 0x80 and 0xFF, a lead byte before a line break and a lead byte at the end
        // are left alone; the characters around them are converted.
        const std::string stray =
            Utf8ToGbk("國") + "\x80" + Utf8ToGbk("简") + "\xFF\xB9\n" + Utf8ToGbk("国") + "\xB9";
        const std::string converted = ConvertGbkScript(stray, direction);
        ASSERT_EQ(converted.size(), stray.size());
        EXPECT_EQ(converted.substr(2, 1), "\x80");
        EXPECT_EQ(converted.substr(5, 3), "\xFF\xB9\n");
        EXPECT_EQ(converted.back(), '\xB9');

        // Characters outside GBK stay as they are, in the Unicode walk too.
        const std::u16string outside = u"😀\U00020000한국語 國简\xD800x";
        const std::u16string result = ConvertScript(outside, direction);
        ASSERT_EQ(result.size(), outside.size());
        EXPECT_EQ(result.substr(0, 6), outside.substr(0, 6));
        EXPECT_EQ(result.substr(10), u"\xD800x");
    }
}

TEST(ScriptTables, CoverEveryDoubleByteCodeAndAgreeWithTheCodePage)
{
    int changed = 0;
    for (ScriptDirection direction : {kT2S, kS2T}) {
        const GbkTable& table = ScriptTable(direction);
        ASSERT_EQ(table.size(), 23940u);
        for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
            for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
                const int index =
                    GbkTableIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
                if (trail == 0x7F) {
                    EXPECT_EQ(index, -1);
                    continue;
                }
                ASSERT_GE(index, 0);
                const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
                const std::uint16_t entry = table[static_cast<std::size_t>(index)];
                if (entry == code)
                    continue;
                ++changed;
                // A changed entry is a character of the code page, and the Unicode
                // walk maps the same character to the same character.
                const std::string from = GbkToUtf8(codeBytes(code));
                const std::string to = GbkToUtf8(codeBytes(entry));
                ASSERT_NE(to, "?") << std::hex << code;
                ASSERT_EQ(Utf8ToGbk(to), codeBytes(entry)) << std::hex << code;
                EXPECT_EQ(unicodeConvert(from, direction), to) << from;
            }
        }
    }
    EXPECT_GT(changed, 5000); // about 2,600 characters each way
    EXPECT_EQ(GbkTableIndex(0x81, 0x40), 0);
    EXPECT_EQ(GbkTableIndex(0xFE, 0xFE), 23939);
    EXPECT_EQ(GbkTableIndex(0x80, 0x40), -1);
    EXPECT_EQ(GbkTableIndex(0x81, 0x3F), -1);
    EXPECT_EQ(GbkTableIndex(0x81, 0xFF), -1);
}

TEST(ScriptTables, OneToOneCharactersComeBackAfterARoundTrip)
{
    const GbkTable& s2t = ScriptTable(kS2T);
    const GbkTable& t2s = ScriptTable(kT2S);
    // The codes whose character each traditional form replaces.
    std::map<std::uint16_t, std::vector<std::uint16_t>> sources;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const int index =
                GbkTableIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
            if (index >= 0 && s2t[static_cast<std::size_t>(index)] != code)
                sources[s2t[static_cast<std::size_t>(index)]].push_back(code);
        }
    }
    // A simplified character that is the only source of its traditional form
    // comes back, unless the traditional-to-simplified dictionary gives that form
    // another simplified form (or none): these few come back as the dictionary says.
    const std::set<std::string> comeBackOtherwise = {"侭", "昵", "渖", "縆", "钜", "镟", "麹", "麺"};
    int oneToOne = 0;
    std::set<std::string> otherwise;
    for (const auto& [traditional, codes] : sources) {
        if (codes.size() != 1)
            continue;
        ++oneToOne;
        const std::uint16_t back =
            t2s[static_cast<std::size_t>(GbkTableIndex(traditional >> 8, traditional & 0xFF))];
        if (back != codes.front())
            otherwise.insert(GbkToUtf8(codeBytes(codes.front())));
    }
    EXPECT_GT(oneToOne, 2500);
    EXPECT_EQ(otherwise, comeBackOtherwise);

    const std::string text = "简体中文转换：语言、国家、经济与发展。Version 2, 第3章";
    EXPECT_EQ(unicodeConvert(unicodeConvert(text, kS2T), kT2S), text);
    EXPECT_EQ(gbkConvert(gbkConvert(text, kS2T), kT2S), text);
}

TEST(ScriptConversion, GbkAndUnicodeWalksAgreeOnEveryGbkCharacter)
{
    std::string all;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F)
                all += codeBytes(static_cast<std::uint16_t>(lead << 8 | trail));
    // Codes without a character decode to "?"; what is left is every character.
    const std::string utf8 = GbkToUtf8(all);
    const std::string gbk = Utf8ToGbk(utf8);
    for (ScriptDirection direction : {kT2S, kS2T})
        EXPECT_EQ(GbkToUtf8(ConvertGbkScript(gbk, direction)), unicodeConvert(utf8, direction));
}

} // namespace
} // namespace lindora
