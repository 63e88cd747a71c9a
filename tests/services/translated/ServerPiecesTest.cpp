// The pieces of lindora-translated in-process: reading the upstream's reply and the
// glossary's phrase matching.

#include "GlossaryTranslator.h"
#include "UpstreamTranslator.h"
#include "testsupport/SeedBuild.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <sqlite3.h>
#include <string>

using namespace lindora::translated;

namespace {

TEST(UpstreamTranslatorTest, ReadsOneStringMemberOfTheReply)
{
    const struct {
        const char* json;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"translatedText":"你好"})", "你好"},
        {R"( { "a" : [1, {"translatedText": "no"}], "translatedText" : "yes" } )", "yes"},
        {R"({"translatedText":"\u4f60\u597d \"q\" \\ \/ \n"})", "你好 \"q\" \\ / \n"},
        {R"({"translatedText":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {R"({"translatedText":"\ud83d"})", "\xEF\xBF\xBD"},
        {R"({"detectedLanguage":{"confidence":90.5,"language":"en"},"translatedText":"x","ok":true,"n":null})",
         "x"},
        {R"({"translatedText":5})", std::nullopt},
        {R"({"error":"bad"})", std::nullopt},
        {R"({"translatedText":"x")", std::nullopt},
        {R"({"translatedText":"x"} trailing)", std::nullopt},
        {R"(["translatedText","x"])", std::nullopt},
        {"<html>500 Internal Server Error</html>", std::nullopt},
        {"", std::nullopt},
        {R"({"translatedText":""})", ""}, // an empty translation is one
        // the reader is the program's lenient one: a raw control character stays
        {R"({"translatedText":"a)"
         "\x01"
         R"("})",
         "a\x01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpstreamTranslator::stringMember(c.json, "translatedText"), c.expected) << c.json;
    }
    // a hostile nesting depth is refused, not followed down the stack
    EXPECT_EQ(UpstreamTranslator::stringMember("{\"a\":" + std::string(100000, '[') + "}", "translatedText"),
              std::nullopt);
}

TEST(UpstreamTranslatorTest, MapsTheProgramsLanguageCodes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"lienzh", "en"}, {"dezh", "de"}, {"eszh", "es"}, {"fr", "fr"}, {"ja", "ja"}, {"xx", "xx"}, {"", ""},
    };
    for (const auto& [code, upstream] : cases) {
        EXPECT_EQ(UpstreamTranslator::upstreamLanguage(code), upstream) << code;
    }
    std::string error;
    EXPECT_TRUE(UpstreamTranslator("http://127.0.0.1:5000/lt/", "", 5).valid(&error));
    EXPECT_TRUE(UpstreamTranslator("https://translate.example", "", 5).valid(&error));
    EXPECT_FALSE(UpstreamTranslator("ftp://x", "", 5).valid(&error));
    EXPECT_FALSE(UpstreamTranslator("http://", "", 5).valid(&error));
    EXPECT_FALSE(UpstreamTranslator("127.0.0.1:5000", "", 5).valid(&error));
    EXPECT_NE(error.find("127.0.0.1:5000"), std::string::npos);
}

class GlossaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_glossary.addTerm("英语", "apple", "苹果");
        m_glossary.addTerm("英语", "apple pie", "苹果派");
        m_glossary.addTerm("英语", "Apple", "another apple"); // the first row of a term wins
        m_glossary.addTerm("英语", "new york city", "纽约市");
        m_glossary.addTerm("英语", "U.S.", "美国");
        m_glossary.addTerm("英语", "ice-cream", "冰淇淋");
        m_glossary.addTerm("英语", "don't", "不要");
        m_glossary.addTerm("英语", "a b", "AB");
        m_glossary.addTerm("英语", "b c d", "BCD");
        m_glossary.addTerm("", "server", "服务器"); // no 语种: English
        m_glossary.addTerm("英语", "  ", "nothing");
        m_glossary.addTerm("英语", "empty", "  ");
        m_glossary.addTerm("法语", "pomme", "苹果(法)");
        m_glossary.addTerm("英语", "the", "那");        // English function words stay
        m_glossary.addTerm("英语", "in vitro", "体外"); // ...but may start phrases
        m_glossary.addTerm("法语", "la", "那(法)");
    }

    std::string translate(std::string_view text, std::string_view code = "lienzh") const
    {
        const TranslationResult result = m_glossary.translate(text, code);
        EXPECT_TRUE(result.ok);
        return result.text;
    }

    GlossaryTranslator m_glossary;
};

TEST_F(GlossaryTest, ReplacesTheLongestKnownPhraseAndKeepsTheRest)
{
    const std::pair<const char*, const char*> cases[] = {
        {"I like apple.", "I like 苹果."},
        {"APPLE Pie and apple", "苹果派 and 苹果"},
        {"apple   pie", "苹果派"},
        {"apple, pie", "苹果, pie"},
        {"pineapple apples", "pineapple apples"},
        {"new york", "new york"},
        {"New York City hall", "纽约市 hall"},
        {"new york cities", "new york cities"},
        {"the U.S. and the U. S.", "the 美国. and the 美国."},
        {"ice-cream, ice cream", "冰淇淋, ice cream"},
        {"Don't go", "不要 go"},
        {"a b c d", "AB c d"},
        {"x b c d", "x BCD"},
        {"Server.", "服务器."},
        {"empty", "empty"},
        {"café apple", "café 苹果"},
        {"", ""},
        {"   ", "   "},
        {"100% apple!", "100% 苹果!"},
        {"苹果apple", "苹果apple"},
        {"The apple in vitro, in the end", "The 苹果 体外, in the end"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(translate(text), expected) << text;
    }
    EXPECT_EQ(m_glossary.termCount(), 12u);
}

TEST_F(GlossaryTest, ChoosesTheTableByLanguageCode)
{
    EXPECT_EQ(translate("la pomme apple", "fr"), "那(法) 苹果(法) apple");
    EXPECT_EQ(translate("pomme apple", "xx"), "pomme 苹果"); // unknown codes count as English
    EXPECT_EQ(translate("pomme apple", ""), "pomme 苹果");
    EXPECT_EQ(translate("pomme apple", "ja"), "pomme apple"); // no Japanese terms
    EXPECT_EQ(GlossaryTranslator::languageOfCode("dezh"), "德语");
    EXPECT_EQ(GlossaryTranslator::languageOfCode("eszh"), "西班牙语");
}

TEST_F(GlossaryTest, AnswersValidUtf8ForAnyBytes)
{
    EXPECT_EQ(translate("apple\xFF\xC3pie"), "苹果\xEF\xBF\xBD\xEF\xBF\xBDpie");
    EXPECT_EQ(translate("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // a surrogate
}

// No real term has more than a dozen words: anything longer is left out at load
// and counted, and matching never walks further than the longest term kept.
TEST(GlossaryBoundsTest, SkipsOverlongTermsAndMatchesRepeatedWordsOnce)
{
    GlossaryTranslator glossary;
    std::string fortyThousandWords;
    for (int i = 0; i < 40000; ++i) {
        fortyThousandWords += i == 0 ? "a" : " a";
    }
    glossary.addTerm("英语", fortyThousandWords, "太长");
    glossary.addTerm("英语", "one two three four five six seven eight nine ten eleven twelve thirteen", "十三");
    glossary.addTerm("英语", std::string(300, 'x'), "一个很长的词");
    glossary.addTerm("英语", "a a", "二");
    glossary.addTerm("英语", "a a a a a a a a a a a a", "十二");
    glossary.addTerm("英语", "one two three four five six seven eight nine ten eleven twelve", "十二个词");
    EXPECT_EQ(glossary.skippedTerms(), 3u);
    EXPECT_EQ(glossary.termCount(), 3u);
    EXPECT_EQ(glossary.translate("one two three four five six seven eight nine ten eleven twelve thirteen",
                                 "lienzh")
                  .text,
              "十二个词 thirteen");

    // 8,000 words: 666 runs of twelve, then four pairs
    std::string text;
    std::string expected;
    for (int i = 0; i < 8000; ++i) {
        text += i == 0 ? "a" : " a";
    }
    for (int i = 0; i < 666; ++i) {
        expected += "十二 ";
    }
    expected += "二 二 二 二";
    EXPECT_EQ(glossary.translate(text, "lienzh").text, expected);
}

// The table is written here without the schema of data/terms-schema.sql on
// purpose: a database from another tool may hold a row without 单词, which the
// program's schema refuses, and the glossary must pass over it.
TEST(GlossaryDatabaseTest, LoadsTheTerminologyTableInNumberOrder)
{
    lindora::test::TempDir dir;
    const std::string path = dir.file("terms.sqlite");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE 词汇表 (编号 INTEGER PRIMARY KEY, 单词 TEXT, 词义 TEXT, 语种 TEXT, 类别 "
                     "TEXT, 地域 TEXT);"
                     "INSERT INTO 词汇表 VALUES (20, 'apple', '后来的苹果', '英语', '通用', '中国大陆');"
                     "INSERT INTO 词汇表 VALUES (10, 'Apple', '苹果', '英语', '通用', '中国大陆');"
                     "INSERT INTO 词汇表 VALUES (30, NULL, '无', '英语', NULL, NULL);"
                     "INSERT INTO 词汇表 VALUES (40, 'pie', '派', NULL, NULL, NULL);",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);

    GlossaryTranslator glossary;
    std::string error;
    ASSERT_TRUE(glossary.loadDatabase(path, &error)) << error;
    EXPECT_EQ(glossary.termCount(), 2u);
    EXPECT_EQ(glossary.translate("apple pie", "lienzh").text, "苹果 派");
}

// The seed builder over a few dictionary entries whose first senses are rare words:
// it numbers a term's meanings by jieba's word counts (given here as the real list has
// them), so the glossary takes the common one.
TEST(GlossaryDatabaseTest, TranslatesWithTheCommonMeaningsOfTheSeed)
{
    if (!lindora::test::NodeIsInstalled()) {
        GTEST_SKIP() << "node is not installed";
    }
    lindora::test::TempDir dir;
    lindora::test::WriteSeedPackages(dir, R"js(export default {"all":[
["倅","倅","cui4","(literary) deputy; second; subordinate",[],[]],
["款","款","kuan3","section; paragraph; funds",[],[]],
["第二","第二","di4 er4","second; number two; next",[],[]],
["段","段","duan4","paragraph; section; segment",[],[]],
["段落","段落","duan4 luo4","phase; time interval; paragraph",[],[]],
["次","次","ci4",["next in sequence","second","hypo- (chemistry)"],[],[]]
]})js",
                                     // 次 is the commonest word, but "second" is not its first sense
                                     "倅 5 zg\n款 1642 m\n第二 9146 m\n段 23395 q\n段落 193 n\n次 80000 q\n");
    const std::string path = dir.file("terms.sqlite");
    const lindora::test::SeedBuild build = lindora::test::RunSeedBuilder(dir, path);
    ASSERT_EQ(build.status, 0) << build.output;

    GlossaryTranslator glossary;
    std::string error;
    ASSERT_TRUE(glossary.loadDatabase(path, &error)) << error;
    EXPECT_EQ(glossary.translate("The second paragraph", "lienzh").text, "The 第二 段");
}

TEST(GlossaryDatabaseTest, RefusesFilesWithoutTheTable)
{
    lindora::test::TempDir dir;
    GlossaryTranslator glossary;
    std::string error;
    EXPECT_FALSE(glossary.loadDatabase(dir.file("missing.sqlite"), &error));
    EXPECT_NE(error.find("missing.sqlite"), std::string::npos);

    const std::string notADatabase = dir.write("text.sqlite", "just some text, not a database at all\n");
    EXPECT_FALSE(glossary.loadDatabase(notADatabase, &error));
    EXPECT_NE(error.find("词汇表"), std::string::npos) << error;
}

} // namespace
