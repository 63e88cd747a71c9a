#include "documents/HtmlText.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

TEST(HtmlText, DeclaredCharsetForms)
{
    struct Case {
        std::string head;
        std::string expected;
    };
    const Case cases[] = {
        {"<html><head><meta charset=\"gb2312\"></head>", "gb2312"},
        {"<META CHARSET=GBK>", "gbk"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=big5\">", "big5"},
        {"<meta content='text/html;charset=utf-8' http-equiv='content-type'>", "utf-8"},
        {"\xEF\xBB\xBF<meta charset=\"gbk\">", "UTF-8"}, // the mark wins
        {"<meta name=\"keywords\" content=\"charset\"><p>no declaration</p>", ""},
        {"<p>none</p>", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeclaredHtmlCharset(c.head), c.expected) << c.head;
}

TEST(HtmlText, UndeclaredGbkAndMislabelledParts)
{
    // "<p>中文网页</p>" in GBK, no declaration.
    const DocumentText gbk = HtmlToText("<html><body><p>\xD6\xD0\xCE\xC4\xCD\xF8\xD2\xB3</p></body></html>");
    EXPECT_EQ(gbk.text, "中文网页\r\n");

    // Text inside <pre> keeps its spaces and lines; <li> and headings are lines.
    const DocumentText pre =
        HtmlToText("<meta charset=utf-8><h2>Title</h2><pre>a  b\nc</pre><ul><li>one<li>two</ul>"
                   "<p>x<span hidden>secret</span> y</p><noscript>no</noscript>");
    EXPECT_EQ(pre.text, "Title\r\na  b\r\nc\r\none\r\ntwo\r\nx y\r\n");

    EXPECT_TRUE(HtmlToText("").text.empty());
}

// A converter's page where every blank belongs to the text: tabs and runs of
// spaces stay, a line feed in the text is a line, cells still join by tabs.
TEST(HtmlText, KeptWhiteSpace)
{
    const std::string page = "<meta charset=utf-8><p>\ta  b\tc</p><p>one\ntwo</p>"
                             "<table><tr><td><p> x </p></td><td><p>y</p><p>z</p></td></tr></table>";
    EXPECT_EQ(HtmlToText(page, HtmlWhiteSpace::Keep).text, "\ta  b\tc\r\none\r\ntwo\r\n x \ty\r\nz\r\n");
    EXPECT_EQ(HtmlToText(page).text, "a b c\r\none two\r\nx\ty\r\nz\r\n");
}

} // namespace
} // namespace lindora
