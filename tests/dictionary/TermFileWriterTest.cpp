// The term file writers: what each format looks like to other tools, and that every
// row of a slice like the seed's comes back unchanged through each of them.
#include "dictionary/TermFileWriter.h"

#include "dictionary/TermFileReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace lindora {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Rows as the seed builder makes them (categories, regions, a quote, a character
// outside GBK), and the rows a translator's own entries add: several meanings, commas,
// quotes, line breaks and tabs, markup characters, a 语种 and a 地域 without a code.
std::vector<TermRow> sliceRows()
{
    return {
        {435469, {"aspirin", "阿司匹林", "英语", "医学", "中国大陆"}},
        {435470, {"hydrogen", "氢", "英语", "化学", "中国大陆"}},
        {435471, {"meitnerium", "鿏", "英语", "化学", "中国大陆"}},
        {435476, {"percent", "%", "英语", "通用", "台湾"}},
        {435477, {"to hit", "打", "英语", "通用", "香港"}},
        {435479, {"O'Brien", "奥布莱恩", "英语", "通用", "中国大陆"}},
        {435500, {"bank", "银行/河岸", "英语", "金融", "中国大陆"}},
        {435501, {"a, b; \"c\"", "甲，乙\n丙", "英语", "通用", "新加坡"}},
        {435502, {"tab\there", "<b>&amp; x", "德语", "A & B", "澳门"}},
        {435503, {"saluton", "你好", "世界语", "通用", "全球"}},
        {435504, {"odd//slash", "/开头/", "法语", "通用", "中国大陆"}},
        {435505, {"\"quoted\"", "𠀀", "日语", "通用", "中国大陆"}},
    };
}

std::string written(TermFileFormat format, const std::vector<TermRow>& rows)
{
    std::string out;
    TermFileWriter writer(format, [&out](std::string_view bytes) { out.append(bytes); });
    writer.begin();
    for (const TermRow& row : rows) {
        writer.write(row);
    }
    writer.end();
    return out;
}

class EachFormat : public ::testing::TestWithParam<TermFileFormat> {};

TEST_P(EachFormat, RowsComeBackUnchanged)
{
    const std::vector<TermRow> rows = sliceRows();
    const TermFileContent content = ReadTermBytes(written(GetParam(), rows), GetParam());
    EXPECT_EQ(content.problemCount, 0u) << (content.problems.empty() ? "" : content.problems[0].reason);
    ASSERT_EQ(content.terms.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(content.terms[i].fields, rows[i].fields) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(TermFileWriter, EachFormat,
                         ::testing::Values(TermFileFormat::Tbx, TermFileFormat::Csv, TermFileFormat::Tsv),
                         [](const auto& info) { return std::string(TermFileFormatName(info.param)); });

TEST(TermFileWriter, CsvIsUtf8WithBomAndTheHeaderOfTheFiveColumns)
{
    const std::string csv =
        written(TermFileFormat::Csv, {{1, {"a, b", "甲\"乙", "英语", "通用", "中国大陆"}}});
    EXPECT_EQ(csv, "\xEF\xBB\xBF单词,词义,语种,类别,地域\r\n\"a, b\",\"甲\"\"乙\",英语,通用,中国大陆\r\n");
    // an empty table still gives a file a spreadsheet opens with its columns
    EXPECT_EQ(written(TermFileFormat::Tsv, {}), "单词\t词义\t语种\t类别\t地域\r\n");
}

TEST(TermFileWriter, TbxIsTbxBasicVersion3AndWellFormed)
{
    const std::string tbx = written(TermFileFormat::Tbx, sliceRows());
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(tbx.c_str())) << tbx;
    const pugi::xml_node root = doc.document_element();
    EXPECT_STREQ(root.name(), "tbx");
    EXPECT_STREQ(root.attribute("type").value(), "TBX-Basic");
    EXPECT_STREQ(root.attribute("style").value(), "dca");
    EXPECT_STREQ(root.attribute("xmlns").value(), "urn:iso:std:iso:30042:ed-2");
    const pugi::xml_node first = root.child("text").child("body").child("conceptEntry");
    EXPECT_STREQ(first.attribute("id").value(), "c435469");
    EXPECT_STREQ(first.child("descrip").attribute("type").value(), "subjectField");
    EXPECT_STREQ(first.child("descrip").text().get(), "医学");
    EXPECT_STREQ(first.child("langSec").attribute("xml:lang").value(), "en");
    EXPECT_STREQ(first.child("langSec").next_sibling("langSec").attribute("xml:lang").value(), "zh-CN");
    // several meanings are several terms of the Chinese section
    const pugi::xpath_node bank = doc.select_node("//conceptEntry[@id='c435500']/langSec[2]");
    ASSERT_TRUE(bank);
    EXPECT_EQ(std::distance(bank.node().children("termSec").begin(), bank.node().children("termSec").end()),
              2);
    EXPECT_THAT(tbx, HasSubstr("<langSec xml:lang=\"zh-TW\">"));
    EXPECT_THAT(tbx, HasSubstr("<term>&lt;b&gt;&amp;amp; x</term>"));
}

TEST(TermFileWriter, XmlTextLeavesOutWhatXmlCannotHold)
{
    EXPECT_EQ(XmlText("a\x01"
                      "b\r\nc"),
              "ab&#13;\nc");
    EXPECT_EQ(XmlText("\"x\"\t", true), "&quot;x&quot;&#9;");
    EXPECT_EQ(XmlText("broken \xE4\xB8"), "broken \xEF\xBF\xBD");
}

} // namespace
} // namespace lindora
