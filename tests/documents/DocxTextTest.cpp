#include "documents/DocxText.h"

#include <gtest/gtest.h>

namespace lindora {
namespace {

// Markup the fixtures made by LibreOffice do not have: revisions, fields, a
// text box with its fallback copy, content controls, a nested table, entities,
// a comment and an attribute holding ">".
const std::string kXml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- a comment with <w:t>no text</w:t> and > inside -->
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"
            xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006">
<w:body>
<w:p><w:pPr><w:tabs><w:tab w:val="left" w:pos="720"/></w:tabs></w:pPr>
  <w:r><w:t xml:space="preserve">A &amp; B &lt;C&gt; &#x4E2D;&#25991; </w:t></w:r>
  <w:del w:author="x"><w:r><w:delText>deleted</w:delText></w:r></w:del>
  <w:ins w:author="y"><w:r><w:t>inserted</w:t></w:r></w:ins>
  <w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r>
  <w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>
  <w:r><w:t>x</w:t><w:noBreakHyphen/><w:t>y</w:t></w:r>
  <w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p>
  </w:txbxContent></w:drawing></mc:Choice><mc:Fallback><w:pict><w:t>box</w:t></w:pict></mc:Fallback></mc:AlternateContent></w:r>
</w:p>
<w:p/>
<w:tbl><w:tblPr><w:tblStyle w:val="a>b"/></w:tblPr>
 <w:tr><w:tc><w:p><w:r><w:t>a1</w:t></w:r></w:p><w:p><w:r><w:t>a1b</w:t></w:r></w:p></w:tc>
  <w:sdt><w:sdtPr><w:alias w:val="x"/></w:sdtPr><w:sdtContent><w:tc><w:p><w:r><w:t>a2</w:t></w:r></w:p></w:tc></w:sdtContent></w:sdt></w:tr>
 <w:tr><w:tc><w:tbl><w:tr><w:tc><w:p><w:r><w:t>n1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>n2</w:t></w:r></w:p></w:tc></w:tr></w:tbl>
  <w:p/></w:tc><w:tc><w:p/></w:tc></w:tr>
</w:tbl>
<w:p><w:r><w:t>end</w:t><w:br/><w:t>after break</w:t><w:tab/><w:t>tabbed</w:t></w:r></w:p>
<w:sectPr><w:pgSz w:w="11906"/></w:sectPr>
</w:body></w:document>)";

const std::string kExpected = "A & B <C> 中文 inserted1x-y\r\n"
                              "\r\n"
                              "a1\r\na1b\ta2\r\n"
                              "n1\tn2\r\n\t\r\n"
                              "end\r\nafter break\ttabbed\r\n";

TEST(DocxText, VisibleTextOfWordMarkup)
{
    const DocumentText result = DocxXmlToText(kXml);
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, kExpected);
}

// The part is scanned as it is unpacked: a tag, an entity or a character cut
// at any piece boundary must read the same.
TEST(DocxText, SameTextAtEveryPieceSize)
{
    for (std::size_t chunk = 1; chunk <= 96; ++chunk) {
        const DocumentText result = DocxXmlToText(kXml, chunk);
        ASSERT_TRUE(result.ok()) << chunk << ": " << result.reason;
        ASSERT_EQ(result.text, kExpected) << "piece size " << chunk;
    }
}

TEST(DocxText, Utf16PartAndBrokenMarkup)
{
    std::string utf16 = "\xFF\xFE";
    for (char c :
         std::string("<w:document><w:body><w:p><w:r><w:t>text</w:t></w:r></w:p></w:body></w:document>")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    EXPECT_EQ(DocxXmlToText(utf16).text, "text\r\n");

    for (const std::string broken :
         {"<w:document><w:body><w:p", "<w:document><w:p><w:t>no body</w:t></w:p>", ""}) {
        const DocumentText result = DocxXmlToText(broken);
        EXPECT_TRUE(result.text.empty()) << broken;
        EXPECT_FALSE(result.reason.empty()) << broken;
    }
}

} // namespace
} // namespace lindora
