// The term file readers over small fixtures: TBX 2 and TBX 3, CSV and TSV in the
// encodings spreadsheets are saved in, each with a line or entry that cannot be read.
#include "dictionary/TermFileReader.h"

#include "dictionary/TermLanguages.h"
#include "support/Text.h"
#include "testsupport/TempDir.h"

#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>

namespace lindora {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A row as "单词|词义|语种|类别|地域 @line"; an empty 语种 (the user's choice) shows as "?".
std::vector<std::string> rows(const TermFileContent& content)
{
    // Gives one row per imported term with its source line, so ElementsAre compares whole terms in
    // order as plain strings.
    std::vector<std::string> out;
    for (const ImportedTerm& term : content.terms) {
        const TermFields& f = term.fields;
        out.push_back(f.word + "|" + f.meaning + "|" + (f.language.empty() ? "?" : f.language) + "|" +
                      f.category + "|" + f.region + " @" + std::to_string(term.line));
    }
    return out;
}

std::vector<std::string> problems(const TermFileContent& content)
{
    std::vector<std::string> out;
    for (const TermFileProblem& problem : content.problems) {
        // TermFileProblemText turns a problem's line and reason into the text the tests compare,
        // such as "第 4 行：只有一列，缺少词义".
        out.push_back(TermFileProblemText(problem));
    }
    return out;
}

std::string fixture(const char* name)
{
    // Binary mode keeps the fixture's bytes and line endings as stored; a file that cannot be
    // opened yields an empty string.
    std::ifstream in(std::string(LINDORA_SOURCE_DIR "/tests/dictionary/fixtures/") + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string utf16le(std::string_view utf8, bool bom)
{
    // Writes two bytes per UTF-16 unit, low byte first: 'n' (0x006E) becomes 0x6E 0x00, and a
    // character outside the BMP becomes its two surrogate units.
    std::string out = bom ? "\xFF\xFE" : "";
    for (const char16_t unit : Utf8ToUtf16(utf8)) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    }
    return out;
}

TEST(TermFileReader, ReadsTbx2WithSeveralTermsPerLanguageNotesAndSubjectFields)
{
    const TermFileContent content = ReadTermBytes(fixture("tbx2-basic.tbx"));
    EXPECT_EQ(content.error, "");
    EXPECT_EQ(content.format, TermFileFormat::Tbx);
    EXPECT_THAT(rows(content),
                ElementsAre("bank|银行/金融机构|英语|金融|中国大陆 @10", "bank|銀行|英语|金融|台湾 @10",
                            "credit institution|银行/金融机构|英语|金融|中国大陆 @10",
                            "credit institution|銀行|英语|金融|台湾 @10",
                            "Bank|银行/金融机构|德语|金融|中国大陆 @10", "Bank|銀行|德语|金融|台湾 @10",
                            "R&D|研发|英语|通用|中国大陆 @29", "rivière|河|法语|地理|香港 @42",
                            "rivière|河流|法语|地理|新加坡 @42"));
    // the damaged entry is reported where it starts; the entries after it are read
    ASSERT_EQ(content.problemCount, 1u);
    EXPECT_EQ(content.problems[0].line, 34);
    EXPECT_THAT(content.problems[0].reason, HasSubstr("第 37 行"));
    EXPECT_EQ(content.withoutChinese, 1u);     // c4: English and French only
    EXPECT_EQ(content.otherLanguageTerms, 1u); // c2's Swahili term
    EXPECT_FALSE(content.needsLanguage());
}

TEST(TermFileReader, ReadsTbx3InBothStylesAndReportsEntriesWithoutTerms)
{
    const TermFileContent content = ReadTermBytes(fixture("tbx3-basic.tbx"));
    EXPECT_EQ(content.error, "");
    // The Japanese term pairs with both Chinese terms of its entry, one row per region.
    EXPECT_THAT(rows(content),
                ElementsAre("aspirin|阿司匹林/乙酰水杨酸|英语|医学|中国大陆 @9",
                            "acetylsalicylic acid|阿司匹林/乙酰水杨酸|英语|医学|中国大陆 @9",
                            "meitnerium|鿏|英语|化学|中国大陆 @21", "銀行|銀行|日语|通用|台湾 @30",
                            "銀行|银行|日语|通用|全球 @30", "café|咖啡馆|英语|通用|中国大陆 @38"));
    EXPECT_THAT(problems(content), ElementsAre("第 27 行：语言区没有 xml:lang", "第 37 行：条目中没有术语"));
    EXPECT_EQ(content.withoutForeign, 1u); // k3: only its Chinese term has a language
}

TEST(TermFileReader, TbxWithoutChineseImportsNothingAndSaysWhy)
{
    const TermFileContent content =
        ReadTermBytes("<martif><text><body>"
                      "<termEntry><langSet xml:lang='en'><tig><term>a</term></tig></langSet>"
                      "<langSet xml:lang='de'><tig><term>b</term></tig></langSet></termEntry>"
                      "<termEntry><langSet xml:lang='en'><tig><term>c</term></tig></langSet></termEntry>"
                      "</body></text></martif>",
                      TermFileFormat::Tbx);
    // Entries without a Chinese term give no rows and are counted in withoutChinese instead of as
    // problems.
    EXPECT_TRUE(content.terms.empty());
    EXPECT_EQ(content.withoutChinese, 2u);
    EXPECT_EQ(content.problemCount, 0u);
}

TEST(TermFileReader, TbxUnclosedEntryCostsOnlyItselfAndUtf16IsRead)
{
    // an entry cut off by the next one, and the file's last entry cut off by its end
    const std::string text = "<?xml version='1.0' encoding='UTF-16'?>\n<tbx><text><body>\n"
                             "<conceptEntry id='a'><langSec xml:lang='en'><termSec><term>one\n"
                             "<conceptEntry id='b'><langSec xml:lang='en'><termSec><term>two</term></termSec>"
                             "</langSec><langSec xml:lang='zh'><termSec><term>二</term></termSec></langSec>"
                             "</conceptEntry>\n"
                             "<conceptEntry id='c'><langSec xml:lang='en'>";
    // Without the BOM the encoding must be found from the bytes alone; both runs must report
    // UTF-16LE and the same rows.
    for (const bool bom : {true, false}) {
        const TermFileContent content = ReadTermBytes(utf16le(text, bom), TermFileFormat::Tbx);
        EXPECT_EQ(content.encoding, "UTF-16LE");
        EXPECT_THAT(rows(content), ElementsAre("two|二|英语|通用|中国大陆 @4"));
        EXPECT_THAT(problems(content), ElementsAre("第 3 行：条目没有结束标记", "第 5 行：条目没有结束标记"));
    }
}

TEST(TermFileReader, DeeplyNestedMarkupInATermIsReadWithoutRecursion)
{
    // a hostile entry: a term inside 300,000 nested elements
    std::string deep = "<martif><text><body><termEntry><langSet xml:lang='en'><tig><term>";
    // The foreign term sits inside 300,000 <hi> levels and the Chinese term under 300,000 <x>
    // levels; the row shows the inner text is taken as the term in both cases.
    for (int i = 0; i < 300000; ++i) {
        deep += "<hi>";
    }
    deep += "deep";
    for (int i = 0; i < 300000; ++i) {
        deep += "</hi>";
    }
    deep += "</term></tig></langSet><langSet xml:lang='zh'>";
    for (int i = 0; i < 300000; ++i) {
        deep += "<x>";
    }
    deep += "<term>深</term>";
    for (int i = 0; i < 300000; ++i) {
        deep += "</x>";
    }
    deep += "</langSet></termEntry></body></text></martif>";
    const TermFileContent content = ReadTermBytes(deep, TermFileFormat::Tbx);
    EXPECT_THAT(rows(content), ElementsAre("deep|深|英语|通用|中国大陆 @1"));
}

TEST(TermFileReader, AnEntryOfManyTermsIsReadAndAHugeOneIsRefused)
{
    // 10,000 synonyms of one Chinese term: 10,000 rows
    std::string many = "<martif><text><body><termEntry><langSet xml:lang='zh'><tig><term>同</term></tig></langSet>"
                       "<langSet xml:lang='en'>";
    for (int i = 0; i < 10000; ++i) {
        many += "<tig><term>s" + std::to_string(i) + "</term></tig>";
    }
    many += "</langSet></termEntry></body></text></martif>";
    // One Chinese term times 10,000 English terms gives exactly 10,000 rows, which is still
    // accepted.
    EXPECT_EQ(ReadTermBytes(many, TermFileFormat::Tbx).terms.size(), 10000u);

    // 1,000 terms in 1,000 地域 would be a million rows
    std::string huge = "<martif><text><body><termEntry><langSet xml:lang='zh'>";
    for (int i = 0; i < 1000; ++i) {
        huge += "<tig><term>中</term><termNote type='geographicalUsage'>地" + std::to_string(i) + "</termNote></tig>";
    }
    huge += "</langSet><langSet xml:lang='en'>";
    for (int i = 0; i < 1000; ++i) {
        huge += "<tig><term>t" + std::to_string(i) + "</term></tig>";
    }
    huge += "</langSet></termEntry></body></text></martif>";
    // This entry would give 1,000 × 1,000 rows, beyond the limit named in the message. The whole
    // entry is refused rather than cut short, so no rows remain.
    const TermFileContent content = ReadTermBytes(huge, TermFileFormat::Tbx);
    EXPECT_TRUE(content.terms.empty());
    EXPECT_THAT(problems(content), ElementsAre("第 1 行：条目太大（超过 10000 条词条）"));
}

TEST(TermFileReader, NotATermFileIsRefusedAsAWhole)
{
    // Markup that is not TBX sets error for the whole file instead of adding per-entry problems.
    EXPECT_THAT(ReadTermBytes("<html><body>hello</body></html>", TermFileFormat::Tbx).error,
                HasSubstr("不是 TBX"));
    test::TempDir dir;
    // A missing path and a directory path each give an error instead of content.
    EXPECT_THAT(ReadTermFile(dir.file("missing.csv")).error, HasSubstr("不存在"));
    EXPECT_THAT(ReadTermFile(dir.path().string()).error, HasSubstr("文件夹"));
}

struct DelimitedCase {
    const char* name;
    std::string bytes;
    TermFileFormat format;
    std::vector<std::string> rows;
    std::vector<std::string> problems;
    const char* encoding;
};

class DelimitedFiles : public ::testing::TestWithParam<DelimitedCase> {};

TEST_P(DelimitedFiles, ReadAsSpreadsheetsWriteThem)
{
    const DelimitedCase& c = GetParam();
    // Each case names its format, so only encoding detection and parsing are under test here.
    const TermFileContent content = ReadTermBytes(c.bytes, c.format);
    EXPECT_EQ(content.error, "");
    EXPECT_EQ(rows(content), c.rows);
    EXPECT_EQ(problems(content), c.problems);
    EXPECT_EQ(content.encoding, c.encoding);
}

std::vector<DelimitedCase> delimitedCases()
{
    const std::string quoted = "单词,词义,语种,类别,地域\r\n"
                               "\"bank, financial\",\"银行\"\"机构\"\"\",英语,金融,中国大陆\r\n"
                               "\"multi\r\nline\",\"第一行\r\n第二行\",de,,zh-TW\r\n"
                               "\"never closed,无,英语,通用,中国大陆\r\n"
                               "plain,平常,世界语,通用,全球\r\n";
    const std::string headerless = "apple,苹果,a fruit\n"
                                   "\n"
                                   "pear,梨\n"
                                   "lonely\n"
                                   ",没有单词\n"
                                   "  spaced  ,  留白  \n";
    const std::string gbk = Utf8ToGbk("术语,译文,备注\r\n数据库,database,错位\r\nsoftware,软件,程序\r\n");
    return {
        {"CsvWithHeaderQuotesCommasAndLineBreaks",
         quoted,
         TermFileFormat::Csv,
         {"bank, financial|银行\"机构\"|英语|金融|中国大陆 @2",
          "multi\nline|第一行\n第二行|德语|通用|台湾 @3", "plain|平常|世界语|通用|全球 @7"},
         // the unclosed quote costs its own line only: reading goes on at the next
         {"第 6 行：引号没有闭合"},
         "UTF-8"},
        {"CsvWithBom",
         "\xEF\xBB\xBF"
         "source,target\r\nfile,文件\r\n",
         TermFileFormat::Csv,
         {"file|文件|?|通用|中国大陆 @2"},
         {},
         "UTF-8（带 BOM）"},
        {"CsvWithoutHeader",
         headerless,
         TermFileFormat::Csv,
         {"apple|苹果|?|通用|中国大陆 @1", "pear|梨|?|通用|中国大陆 @3", "spaced|留白|?|通用|中国大陆 @6"},
         {"第 4 行：只有一列，缺少词义", "第 5 行：缺少单词"},
         "UTF-8"},
        // Excel in China: GBK, and 术语/译文 are header names too
        {"CsvAsGbk",
         gbk,
         TermFileFormat::Csv,
         {"数据库|database|?|通用|中国大陆 @2", "software|软件|?|通用|中国大陆 @3"},
         {},
         "GB18030"},
        {"CsvAsUtf16",
         utf16le("term,translation\nnet,网\n", true),
         TermFileFormat::Csv,
         {"net|网|?|通用|中国大陆 @2"},
         {},
         "UTF-16LE"},
        {"CsvWithLanguageColumns",
         "en-US,de,zh-CN,zh-TW,subject\r\n"
         "computer,Computer,计算机,電腦,IT\r\n"
         "mouse,,鼠标,,\r\n"
         "keyboard,Tastatur,,,\r\n"
         ",,只有中文,,\r\n",
         TermFileFormat::Csv,
         {"computer|计算机|英语|IT|中国大陆 @2", "computer|電腦|英语|IT|台湾 @2",
          "Computer|计算机|德语|IT|中国大陆 @2", "Computer|電腦|德语|IT|台湾 @2",
          "mouse|鼠标|英语|通用|中国大陆 @3"},
         {},
         "UTF-8"},
        {"CsvWithExcelSeparatorLine",
         "sep=;\r\nterm;translation\r\nsemi;分号\r\n",
         TermFileFormat::Csv,
         {"semi|分号|?|通用|中国大陆 @3"},
         {},
         "UTF-8"},
        {"TsvWithCommentColumn",
         "database\t数据库\tfrom the 2023 style guide\n"
         "server\t服务器\n"
         "quoted\t\"引号\"\"里\"\tcomment\n"
         "a\"b\t中间的引号\n"
         "\t没有单词\n",
         TermFileFormat::Tsv,
         {"database|数据库|?|通用|中国大陆 @1", "server|服务器|?|通用|中国大陆 @2",
          "quoted|引号\"里|?|通用|中国大陆 @3", "a\"b|中间的引号|?|通用|中国大陆 @4"},
         {"第 5 行：缺少单词"},
         "UTF-8"},
        {"TsvWithHeader",
         "单词\t词义\t语种\r\nBaum\t树\t德语\r\n\"x\"y\tz\r\n",
         TermFileFormat::Tsv,
         {"Baum|树|德语|通用|中国大陆 @2"},
         {"第 3 行：引号后面还有字符"},
         "UTF-8"},
    };
}

// Each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(TermFileReader, DelimitedFiles, ::testing::ValuesIn(delimitedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TermFileReader, ALineThatIsNotTheFilesEncodingIsReportedAndTheRestRead)
{
    // UTF-8 with one line of GBK bytes pasted in
    const std::string mixed = "词语,意思\n" + std::string("good,好\n") + Utf8ToGbk("坏,bad") + "\nfine,行\n";
    TermFileContent content = ReadTermBytes(mixed, TermFileFormat::Csv);
    EXPECT_EQ(content.encoding, "UTF-8");
    EXPECT_THAT(rows(content), ElementsAre("词语|意思|?|通用|中国大陆 @1", "good|好|?|通用|中国大陆 @2",
                                           "fine|行|?|通用|中国大陆 @4"));
    ASSERT_EQ(content.problems.size(), 1u);
    EXPECT_EQ(content.problems[0].line, 3);

    // GBK with one line that GBK cannot hold, and a zero byte
    const std::string gbk = Utf8ToGbk("数据,data\n") +
                            "\x81"
                            " bad,x\n" +
                            Utf8ToGbk("文件,file\n") + std::string("z\0,y\n", 5);
    content = ReadTermBytes(gbk, TermFileFormat::Csv);
    EXPECT_EQ(content.encoding, "GB18030");
    EXPECT_THAT(rows(content), ElementsAre("数据|data|?|通用|中国大陆 @1", "文件|file|?|通用|中国大陆 @3"));
    ASSERT_EQ(content.problems.size(), 2u);
    EXPECT_EQ(content.problems[0].line, 2);
    EXPECT_EQ(content.problems[1].line, 4);
}

TEST(TermFileReader, AWesternEuropeanSpreadsheetIsNotReadAsChinese)
{
    // Windows-1252 bytes, which GBK would read as Chinese characters
    const std::string bytes = "term,translation\r\nGr\xF6\xDF"
                              "e,size\r\ncaf\xE9, coffee\r\n";
    // The expected rows hold accented Latin letters, so these bytes must not be read as GBK; the
    // leading space of " coffee" is trimmed.
    const TermFileContent content = ReadTermBytes(bytes, TermFileFormat::Csv);
    EXPECT_THAT(rows(content),
                ElementsAre("Größe|size|?|通用|中国大陆 @2", "café|coffee|?|通用|中国大陆 @3"));
}

TEST(TermFileReader, AStopEndsTheReadingEarly)
{
    std::string csv;
    std::string tbx = "<martif><text><body>";
    for (int i = 0; i < 20000; ++i) {
        csv += "w" + std::to_string(i) + ",义\n";
        tbx += "<termEntry><langSet xml:lang='en'><tig><term>w</term></tig></langSet></termEntry>";
    }
    tbx += "</body></text></martif>";
    // The stop is requested before reading starts. With 20,000 lines or entries, fewer than 5,000
    // counted shows the reader checked the token early. The TBX entries have no Chinese, so they
    // count in withoutChinese.
    std::stop_source stop;
    stop.request_stop();
    for (const auto& [bytes, format] :
         {std::pair{csv, TermFileFormat::Csv}, std::pair{tbx, TermFileFormat::Tbx}}) {
        const TermFileContent content = ReadTermBytes(bytes, format, stop.get_token());
        EXPECT_EQ(content.error, kTermReadStopped);
        EXPECT_LT(content.terms.size() + content.withoutChinese, 5000u);
    }
}

TEST(TermFileReader, FormatComesFromTheNameElseFromTheContent)
{
    // The extension is matched case-insensitively, .txt reads as TSV, and a dot in a directory
    // name is no extension.
    EXPECT_EQ(TermFileFormatForPath("/a/b/Glossary.TBX"), TermFileFormat::Tbx);
    EXPECT_EQ(TermFileFormatForPath("x.csv"), TermFileFormat::Csv);
    EXPECT_EQ(TermFileFormatForPath("x.txt"), TermFileFormat::Tsv);
    EXPECT_EQ(TermFileFormatForPath("dir.d/noext"), std::nullopt);
    // Without a format the content decides: markup after leading spaces means TBX, a tab means TSV
    // and a comma means CSV.
    EXPECT_EQ(ReadTermBytes("  <martif><text><body></body></text></martif>").format, TermFileFormat::Tbx);
    EXPECT_EQ(ReadTermBytes("a\tb\n").format, TermFileFormat::Tsv);
    EXPECT_EQ(ReadTermBytes("a,b\n").format, TermFileFormat::Csv);
}

TEST(TermLanguages, MapsCodesAndNamesBothWays)
{
    struct Case {
        const char* text;
        const char* language;
    };
    // Codes match in any case, with '-' or '_', as three-letter codes, or as English or Chinese
    // names. "zh", the unknown "xx", empty text and a single letter all give "".
    for (const Case& c :
         {Case{"en", "英语"}, Case{"EN-us", "英语"}, Case{"en_GB", "英语"}, Case{"eng", "英语"},
          Case{"English", "英语"}, Case{"英语", "英语"}, Case{"英文", "英语"}, Case{"de-DE", "德语"},
          Case{"fr-CA", "法语"}, Case{"es", "西班牙语"}, Case{"el", "希腊语"}, Case{"zh", ""}, Case{"xx", ""},
          Case{"", ""}, Case{"e", ""}}) {
        EXPECT_EQ(TermLanguageOf(c.text), c.language) << c.text;
    }
    EXPECT_EQ(TermLanguageCode("英语"), "en");
    EXPECT_EQ(TermLanguageCode("德语"), "de");
    // A language name with no code gives an empty code.
    EXPECT_EQ(TermLanguageCode("世界语"), "");

    struct Region {
        const char* code;
        const char* region;
    };
    // A script subtag alone picks a region (Hans, Hant), and a region subtag wins over it
    // (Hant-HK). "yue" and the Chinese names for simplified and traditional count as Chinese too.
    for (const Region& r : {Region{"zh", "中国大陆"}, Region{"ZH-cn", "中国大陆"},
                            Region{"zh-Hans", "中国大陆"}, Region{"zh_TW", "台湾"}, Region{"zh-Hant", "台湾"},
                            Region{"zh-Hant-HK", "香港"}, Region{"zh-HK", "香港"}, Region{"zh-SG", "新加坡"},
                            Region{"zh-Hans-SG", "新加坡"}, Region{"zh-MO", "澳门"}, Region{"yue", "香港"},
                            Region{"繁体中文", "台湾"}, Region{"简体中文", "中国大陆"}}) {
        EXPECT_TRUE(IsChineseLanguage(r.code)) << r.code;
        EXPECT_EQ(TermRegionOf(r.code), r.region) << r.code;
    }
    EXPECT_FALSE(IsChineseLanguage("ja"));
    // "zhx" shares the "zh" prefix but is another code, so matching stops at the subtag boundary.
    EXPECT_FALSE(IsChineseLanguage("zhx-y"));
    EXPECT_EQ(ChineseCodeForRegion("台湾"), "zh-TW");
    // 全球 maps to no Chinese code.
    EXPECT_EQ(ChineseCodeForRegion("全球"), "");
}

} // namespace
} // namespace lindora
