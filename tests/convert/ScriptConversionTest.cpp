// The simplified/traditional tables, the phrase data and the two conversion
// walks: on GBK bytes and on Unicode text.
#include "convert/PhraseTrie.h"
#include "convert/ScriptConversion.h"

#include "support/Text.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace lindora {
namespace {

// The generated phrase data, read here as the records it is.
#include "script-phrases.inc"

using namespace std::string_literals;

constexpr ScriptDirection kT2S = ScriptDirection::TraditionalToSimplified;
constexpr ScriptDirection kS2T = ScriptDirection::SimplifiedToTraditional;

std::string gbkConvert(const std::string& utf8, ScriptDirection direction)
{
    return GbkToUtf8(ConvertGbkScript(Utf8ToGbk(utf8), direction));
}

std::string unicodeConvert(const std::string& utf8, ScriptDirection direction,
                           ScriptVariant variant = ScriptVariant::Standard)
{
    return Utf16ToUtf8(ConvertScript(Utf8ToUtf16(utf8), direction, variant));
}

std::string gbkConvert(const std::string& utf8, ScriptDirection direction, ScriptVariant variant)
{
    return GbkToUtf8(ConvertGbkScript(Utf8ToGbk(utf8), direction, variant));
}

constexpr ScriptVariant kVariants[] = {ScriptVariant::Standard, ScriptVariant::Taiwan, ScriptVariant::HongKong};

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
        // Characters that start no phrase: the first form of the dictionary that
        // GBK holds.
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

// Words whose characters have several traditional forms, each as OpenCC 1.1.6
// gives it with s2t, s2tw and s2hk (the reference the data comes from).
TEST(ScriptPhrases, PickTheFormThePhraseNeedsInEachVariant)
{
    struct Word {
        const char* simplified;
        const char* standard;
        const char* taiwan;  // nullptr: as standard
        const char* hongKong; // nullptr: as standard
    };
    const Word words[] = {
        {"头发", "頭髮", nullptr, nullptr},     {"理发", "理髮", nullptr, nullptr},
        {"发展", "發展", nullptr, nullptr},     {"干燥", "乾燥", nullptr, nullptr},
        {"干杯", "乾杯", nullptr, nullptr},     {"干净", "乾淨", nullptr, nullptr},
        {"干部", "幹部", nullptr, nullptr},     {"树干", "樹幹", nullptr, nullptr},
        {"若干", "若干", nullptr, nullptr},     {"钟表", "鐘錶", nullptr, nullptr},
        {"手表", "手錶", nullptr, nullptr},     {"签名", "簽名", nullptr, nullptr},
        {"面条", "麪條", "麵條", nullptr},      {"面粉", "麪粉", "麵粉", nullptr},
        {"下面", "下面", nullptr, nullptr},     {"皇后", "皇后", nullptr, nullptr},
        {"后来", "後來", nullptr, nullptr},     {"台风", "颱風", nullptr, nullptr},
        {"一台", "一臺", nullptr, "一台"},      {"里面", "裏面", "裡面", nullptr},
        {"头发里", "頭髮裏", "頭髮裡", nullptr}, {"公里", "公里", nullptr, nullptr},
        {"一只", "一隻", nullptr, nullptr},     {"只有", "只有", nullptr, nullptr},
        {"关系", "關係", nullptr, nullptr},     {"联系", "聯繫", nullptr, nullptr},
        {"系统", "系統", nullptr, nullptr},     {"系鞋带", "繫鞋帶", nullptr, nullptr},
        {"历史", "歷史", nullptr, nullptr},     {"日历", "日曆", nullptr, nullptr},
        {"复杂", "複雜", nullptr, nullptr},     {"反复", "反覆", nullptr, nullptr},
        {"放松", "放鬆", nullptr, nullptr},     {"松树", "松樹", nullptr, nullptr},
        {"制造", "製造", nullptr, nullptr},     {"制度", "制度", nullptr, nullptr},
        {"尽管", "儘管", nullptr, nullptr},     {"尽力", "盡力", nullptr, nullptr},
        {"旅游", "旅遊", nullptr, nullptr},     {"游泳", "游泳", nullptr, nullptr},
        {"周末", "週末", nullptr, nullptr},     {"周围", "周圍", nullptr, nullptr},
        {"冲突", "衝突", nullptr, nullptr},     {"冲洗", "沖洗", nullptr, nullptr},
        {"斗争", "鬥爭", nullptr, nullptr},     {"北斗", "北斗", nullptr, nullptr},
        {"征求", "徵求", nullptr, nullptr},     {"出征", "出征", nullptr, nullptr},
        {"秋千", "鞦韆", nullptr, nullptr},     {"姜汁", "薑汁", nullptr, nullptr},
        {"看着", "看着", "看著", nullptr},      {"刚才", "剛纔", "剛才", "剛才"},
        {"我的头发很干燥，皇后后来去理发了。", "我的頭髮很乾燥，皇后後來去理髮了。", nullptr, nullptr},
    };
    for (const Word& w : words) {
        const char* expected[] = {w.standard, w.taiwan ? w.taiwan : w.standard,
                                  w.hongKong ? w.hongKong : w.standard};
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(unicodeConvert(w.simplified, kS2T, kVariants[v]), expected[v]) << w.simplified << " " << v;
            EXPECT_EQ(gbkConvert(w.simplified, kS2T, kVariants[v]), expected[v]) << w.simplified << " " << v;
        }
    }
}

// Traditional text of each region to simplified, as OpenCC's t2s, tw2s and hk2s
// give it.
TEST(ScriptPhrases, TraditionalOfEachRegionBecomesSimplified)
{
    struct Word {
        const char* traditional;
        const char* standard;
        const char* taiwan;
        const char* hongKong;
    };
    const Word words[] = {
        {"頭髮", "头发", "头发", "头发"}, {"乾燥", "干燥", "干燥", "干燥"}, {"幹部", "干部", "干部", "干部"},
        {"乾隆", "乾隆", "乾隆", "乾隆"}, {"後來", "后来", "后来", "后来"}, {"皇后", "皇后", "皇后", "皇后"},
        {"裡面", "里面", "里面", "里面"}, {"裏面", "里面", "里面", "里面"}, {"麵條", "面条", "面条", "面条"},
        {"麪條", "面条", "面条", "面条"}, {"一臺", "一台", "一台", "一台"}, {"颱風", "台风", "台风", "台风"},
        {"著作", "著作", "著作", "著作"}, {"著急", "著急", "着急", "著急"}, {"瞭解", "了解", "了解", "了解"},
        // tw2s cuts the text at the traditional-to-simplified phrases first (著於 is
        // one), and the Taiwan phrases apply only inside the pieces.
        {"著於潛", "著於潜", "着於潜", "著於潜"}, {"甚鉅著", "甚钜著", "甚钜着", "甚钜著"},
    };
    for (const Word& w : words) {
        const char* expected[] = {w.standard, w.taiwan, w.hongKong};
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(unicodeConvert(w.traditional, kT2S, kVariants[v]), expected[v]) << w.traditional << " " << v;
            EXPECT_EQ(gbkConvert(w.traditional, kT2S, kVariants[v]), expected[v]) << w.traditional << " " << v;
        }
    }
}

// Whatever is not a GBK character passes through every conversion and breaks
// phrases: the length stays, and only converted characters change.
TEST(ScriptPhrases, KeepTheLengthAndPassEverythingOutsideGbk)
{
    // ASCII, digits, punctuation, a no-break space, a line separator, characters
    // outside GBK (one outside the BMP), a lone surrogate.
    const std::u16string passing = u"Lindora 2.0: (a+b)*c = 42; \"q\"\t\r\n\u00A0\u2028😀\U00020000한\xD800~";
    for (ScriptDirection direction : {kT2S, kS2T}) {
        for (ScriptVariant variant : kVariants) {
            EXPECT_EQ(ConvertScript(passing, direction, variant), passing);
            EXPECT_EQ(ConvertScript(u"", direction, variant), u"");
            EXPECT_EQ(ConvertGbkScript("", direction, variant), "");
            const std::string ascii = Utf16ToUtf8(passing.substr(0, 33));
            EXPECT_EQ(ConvertGbkScript(ascii, direction, variant), ascii);
        }
    }
    // A phrase broken by a character that is not GBK's, or by ASCII, is no phrase.
    EXPECT_EQ(unicodeConvert("头\u00A0发 头😀发 头x发 头发", kS2T), "頭\u00A0發 頭😀發 頭x發 頭髮");
    EXPECT_EQ(gbkConvert("头 发 头x发 头发", kS2T), "頭 發 頭x發 頭髮");

    // Phrases next to characters outside GBK and stray bytes: each unit stays in place.
    const std::u16string mixed = u"😀头发\u00A0干燥😀皇后\xDC00后来";
    const std::u16string converted = ConvertScript(mixed, kS2T);
    ASSERT_EQ(converted.size(), mixed.size());
    EXPECT_EQ(converted, u"😀頭髮\u00A0乾燥😀皇后\xDC00後來");
    const std::string stray = "\x80" + Utf8ToGbk("头发") + "\xFF" + Utf8ToGbk("干燥") + "\x81";
    const std::string strayConverted = ConvertGbkScript(stray, kS2T);
    EXPECT_EQ(strayConverted, "\x80" + Utf8ToGbk("頭髮") + "\xFF" + Utf8ToGbk("乾燥") + "\x81");
}

// (key, value) records of a generated dictionary.
std::vector<std::pair<std::string, std::string>> records(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t space = line.find(' ');
        if (space != std::string_view::npos)
            result.emplace_back(line.substr(0, space), line.substr(space + 1));
    }
    return result;
}

TEST(ScriptPhrases, DataKeepsTheLengthAndHoldsOnlyGbkText)
{
    std::size_t count = 0;
    for (const std::string_view data :
         {std::string_view(kSimplifiedToTraditionalPhrases), std::string_view(kTraditionalToSimplifiedPhrases),
          std::string_view(kTaiwanVariants), std::string_view(kTaiwanVariantsReverse),
          std::string_view(kTaiwanVariantsReversePhrases), std::string_view(kHongKongVariants),
          std::string_view(kHongKongVariantsReverse), std::string_view(kHongKongVariantsReversePhrases)}) {
        for (const auto& [key, value] : records(data)) {
            ++count;
            const std::u16string k = Utf8ToUtf16(key);
            ASSERT_EQ(k.size(), Utf8ToUtf16(value).size()) << key;
            ASSERT_EQ(Utf8ToGbk(key).size(), 2 * k.size()) << key;
            ASSERT_EQ(GbkToUtf8(Utf8ToGbk(key)), key) << key;
            ASSERT_EQ(GbkToUtf8(Utf8ToGbk(value)), value) << key;
        }
    }
    EXPECT_GT(count, 49000u);
}

// Every phrase of the simplified-to-traditional data becomes its traditional form,
// and that form converts back to the phrase when it does so unambiguously: each of
// its characters goes back to the phrase's own character in the traditional-to-
// simplified table, and no traditional-to-simplified phrase is part of it (those
// take some words elsewhere on purpose: 乾卦 stays 乾卦, 沈船 becomes 沉船).
TEST(ScriptPhrases, EveryPhraseComesBackAfterARoundTrip)
{
    const GbkTable& t2s = ScriptTable(kT2S);
    auto backByTable = [&t2s](char16_t c) {
        const std::string gbk = Utf8ToGbk(Utf16ToUtf8(std::u16string(1, c)));
        const int index = GbkTableIndex(static_cast<unsigned char>(gbk[0]), static_cast<unsigned char>(gbk[1]));
        const std::uint16_t code = t2s[static_cast<std::size_t>(index)];
        const std::string back = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        return Utf8ToUtf16(GbkToUtf8(back))[0];
    };
    const ScriptConverter& toTraditional = ScriptConverter::Get(kS2T);
    const ScriptConverter& toSimplified = ScriptConverter::Get(kT2S);
    std::vector<std::string> reversePhrases;
    for (const auto& [key, value] : records(kTraditionalToSimplifiedPhrases))
        reversePhrases.push_back(key);
    std::size_t unambiguous = 0;
    std::vector<std::string> notBack;
    for (const auto& [key, value] : records(kSimplifiedToTraditionalPhrases)) {
        const std::u16string simplified = Utf8ToUtf16(key);
        const std::u16string traditional = Utf8ToUtf16(value);
        ASSERT_EQ(toTraditional.convert(simplified), traditional) << key;
        bool back = true;
        for (std::size_t k = 0; k < simplified.size() && back; ++k)
            back = backByTable(traditional[k]) == simplified[k];
        back = back && std::none_of(reversePhrases.begin(), reversePhrases.end(), [&](const std::string& p) {
                           return value.find(p) != std::string::npos;
                       });
        if (!back)
            continue;
        ++unambiguous;
        if (toSimplified.convert(traditional) != simplified)
            notBack.push_back(key + " " + value + " " + Utf16ToUtf8(toSimplified.convert(traditional)));
    }
    EXPECT_GT(unambiguous, 40000u);
    EXPECT_EQ(notBack, std::vector<std::string>{});
}

// The two walks agree on the whole phrase data as one text, in every variant.
TEST(ScriptPhrases, GbkAndUnicodeWalksAgreeOnAllPhrases)
{
    std::string text;
    for (const std::string_view data :
         {std::string_view(kSimplifiedToTraditionalPhrases), std::string_view(kTraditionalToSimplifiedPhrases),
          std::string_view(kTaiwanVariantsReversePhrases), std::string_view(kHongKongVariantsReversePhrases)}) {
        for (const auto& [key, value] : records(data))
            text += key + value + "，";
    }
    const std::string gbk = Utf8ToGbk(text);
    const std::u16string utf16 = Utf8ToUtf16(text);
    for (ScriptDirection direction : {kT2S, kS2T}) {
        for (ScriptVariant variant : kVariants) {
            const std::u16string converted = ConvertScript(utf16, direction, variant);
            ASSERT_EQ(converted.size(), utf16.size());
            EXPECT_EQ(GbkToUtf8(ConvertGbkScript(gbk, direction, variant)), Utf16ToUtf8(converted));
        }
    }
}

TEST(ScriptVariant, NamesOfTheConfiguration)
{
    EXPECT_EQ(ParseScriptVariant("standard"), ScriptVariant::Standard);
    EXPECT_EQ(ParseScriptVariant("taiwan"), ScriptVariant::Taiwan);
    EXPECT_EQ(ParseScriptVariant("hongkong"), ScriptVariant::HongKong);
    for (const char* other : {"", "Taiwan", "tw", "hong kong", "standard "})
        EXPECT_EQ(ParseScriptVariant(other), std::nullopt) << other;
}

// The trie finds the same keys and values whatever order they were added in
// (sorted input takes a faster road), and refuses keys it cannot hold.
TEST(PhraseTrie, SameTrieInAnyOrder)
{
    std::mt19937 random(7);
    std::vector<std::vector<std::uint16_t>> keys;
    for (int i = 0; i < 3000; ++i) {
        std::vector<std::uint16_t> key(1 + random() % 5);
        for (std::uint16_t& symbol : key)
            symbol = static_cast<std::uint16_t>(random() % 6);
        keys.push_back(key);
    }
    // A key that is the start of the one before it, and the other way round.
    keys.push_back({1, 2, 3, 4, 5, 5});
    keys.push_back({1, 2, 3});
    keys.push_back({1, 2, 3, 4, 5, 5, 0});

    auto lookUp = [](const PhraseTrie& trie, const std::vector<std::uint16_t>& key) {
        std::uint32_t node = trie.root(key[0]);
        for (std::size_t i = 1; i < key.size() && node != PhraseTrie::kNoNode; ++i)
            node = trie.child(node, key[i]);
        return node == PhraseTrie::kNoNode ? PhraseTrie::kNoValue : trie.value(node);
    };
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::vector<std::vector<std::size_t>> orders = {order};
    std::sort(orders[0].begin(), orders[0].end(), [&](std::size_t a, std::size_t b) {
        return keys[a] != keys[b] ? keys[a] < keys[b] : a < b;
    });
    orders.push_back(order);
    std::shuffle(orders.back().begin(), orders.back().end(), random);
    for (const auto& o : orders) {
        PhraseTrie trie(6);
        std::map<std::vector<std::uint16_t>, std::uint32_t> firstAdded; // a key's first value stays
        for (std::size_t i : o) {
            ASSERT_TRUE(trie.add(keys[i], static_cast<std::uint32_t>(i)));
            firstAdded.emplace(keys[i], static_cast<std::uint32_t>(i));
        }
        for (const auto& [key, value] : firstAdded)
            EXPECT_EQ(lookUp(trie, key), value);
        // A start of a key that is no key itself has no value; a longer text no node.
        const std::vector<std::uint16_t> start = {1, 2, 3, 4, 5};
        const auto startKey = firstAdded.find(start);
        EXPECT_EQ(lookUp(trie, start), startKey == firstAdded.end() ? PhraseTrie::kNoValue : startKey->second);
        const std::vector<std::uint16_t> longer = {1, 2, 3, 4, 5, 5, 0, 0, 0, 0};
        EXPECT_EQ(lookUp(trie, longer), PhraseTrie::kNoValue);
    }

    // Keys in order except for a start of the key before: the next key, in order
    // again, still shares the nodes that exist.
    PhraseTrie trie(6);
    const std::vector<std::uint16_t> abc = {0, 1, 2}, a = {0}, abd = {0, 1, 3};
    ASSERT_TRUE(trie.add(abc, 1));
    ASSERT_TRUE(trie.add(a, 2));
    ASSERT_TRUE(trie.add(abd, 3));
    EXPECT_EQ(lookUp(trie, abc), 1u);
    EXPECT_EQ(lookUp(trie, a), 2u);
    EXPECT_EQ(lookUp(trie, abd), 3u);
    EXPECT_EQ(trie.nodeCount(), 4u);

    EXPECT_FALSE(trie.add({}, 1));
    const std::vector<std::uint16_t> outside = {1, 6};
    EXPECT_FALSE(trie.add(outside, 1));
}

} // namespace
} // namespace lindora
