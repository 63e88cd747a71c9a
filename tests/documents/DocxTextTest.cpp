/*
 * Checks how Word markup is turned into plain text. It feeds a hand-written document part to
 * DocxXmlToText, first whole and then in every piece size from 1 to 96, and also tries a UTF-16
 * part and some broken markup. WriteDocx, Part and Paragraph build real .docx archives with libzip
 * for ReadDocxText. Those archives test the order in which the body and the other stories are
 * read, and that damaged files are refused with a Chinese reason. Each paragraph ends with "\r\n",
 * and the cells of a table row are joined by "\t".
 */
#include "documents/DocxText.h"

#include "testsupport/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <utility>
#include <vector>
#include <zip.h>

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

// Traced from kXml: entities are decoded, the trailing preserved space stays, deleted text and the
// field instruction " PAGE " drop out, and the field result "1" stays. The no-break hyphen gives
// "-". The text box gives no text, from either its Choice or its Fallback copy. The empty
// paragraph gives a bare "\r\n". The sdt-wrapped cell still counts as a cell, so "a1b\ta2". The
// nested row gives "n1\tn2". The empty paragraph left in the outer cell and the empty second cell
// give "\t\r\n". w:br gives "\r\n" and w:tab gives "\t".
const std::string kExpected = "A & B <C> 中文 inserted1x-y\r\n"
                              "\r\n"
                              "a1\r\na1b\ta2\r\n"
                              "n1\tn2\r\n\t\r\n"
                              "end\r\nafter break\ttabbed\r\n";

TEST(DocxText, VisibleTextOfWordMarkup)
{
    // With no piece size, the whole part is scanned in one go.
    const DocumentText result = DocxXmlToText(kXml);
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, kExpected);
}

// The part is scanned as it is unpacked: a tag, an entity or a character cut
// at any piece boundary must read the same.
TEST(DocxText, SameTextAtEveryPieceSize)
{
    // A piece size of 1 splits every multi-byte UTF-8 character, every entity such as "&#x4E2D;"
    // and the ">" inside the attribute value.
    for (std::size_t chunk = 1; chunk <= 96; ++chunk) {
        const DocumentText result = DocxXmlToText(kXml, chunk);
        ASSERT_TRUE(result.ok()) << chunk << ": " << result.reason;
        ASSERT_EQ(result.text, kExpected) << "piece size " << chunk;
    }
}

TEST(DocxText, Utf16PartAndBrokenMarkup)
{
    // FF FE is the UTF-16 little-endian byte-order mark, and each ASCII byte followed by a zero
    // byte is its UTF-16LE form.
    std::string utf16 = "\xFF\xFE";
    for (char c :
         std::string("<w:document><w:body><w:p><w:r><w:t>text</w:t></w:r></w:p></w:body></w:document>")) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    EXPECT_EQ(DocxXmlToText(utf16).text, "text\r\n");

    // There are three inputs: an unterminated tag, a document with no w:body, and an empty string.
    // Each must give no text and a non-empty reason.
    for (const std::string broken :
         {"<w:document><w:body><w:p", "<w:document><w:p><w:t>no body</w:t></w:p>", ""}) {
        const DocumentText result = DocxXmlToText(broken);
        EXPECT_TRUE(result.text.empty()) << broken;
        EXPECT_FALSE(result.reason.empty()) << broken;
    }
}

// Writes a .docx archive holding the given parts.
void WriteDocx(const std::string& path, const std::vector<std::pair<std::string, std::string>>& parts)
{
    // ZIP_TRUNCATE replaces any file already at the path. An ASSERT that fails returns from this
    // void helper early, so the calling test must not depend on the archive existing.
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : parts) {
        // The last argument, 0, tells libzip not to free the buffer. libzip reads the source only
        // at zip_close, so each part's string must outlive that call; the caller's vector does.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Wraps body in a w:<root> element and declares the w and r namespaces that the story parts and
// relationship ids need.
std::string Part(const std::string& root, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:" + root +
           " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
           " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" +
           body + "</w:" + root + ">";
}

std::string Paragraph(const std::string& text)
{
    return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

// The stories beside the body follow it in the order a Word 97-2003 file keeps
// them: footnotes, then each section's headers and footers (even-page header,
// header, even-page footer, footer, first-page header, first-page footer; one
// named twice is read once), comments, endnotes. Links to outside targets and
// to parts that are missing are passed over.
TEST(DocxText, OtherStoriesFollowTheBody)
{
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // TargetMode is written only when mode is given, so only the hyperlink is marked External.
    auto link = [&](const std::string& id, const std::string& type, const std::string& target,
                    const std::string& mode = {}) {
        return "<Relationship Id=\"" + id + "\" Type=\"" + rel + type + "\" Target=\"" + target + "\"" +
               (mode.empty() ? "" : " TargetMode=\"" + mode + "\"") + "/>";
    };
    // There are two sections. The first one's sectPr sits inside a paragraph's pPr and names
    // footer rF1 and header rH1. The body-level sectPr names a first-page header rH2, rH1 again
    // with no type, an even-page header rH3 and a footer rMissing whose part is not in the
    // archive.
    const std::string document = Part(
        "document", "<w:body>" + Paragraph("第一节") +
                        "<w:p><w:pPr><w:sectPr><w:footerReference w:type=\"default\" r:id=\"rF1\"/>"
                        "<w:headerReference w:type=\"default\" r:id=\"rH1\"/></w:sectPr></w:pPr></w:p>" +
                        Paragraph("第二节") +
                        "<w:sectPr><w:headerReference w:type=\"first\" r:id=\"rH2\"/>"
                        "<w:headerReference r:id=\"rH1\"/><w:headerReference w:type=\"even\" r:id=\"rH3\"/>"
                        "<w:footerReference w:type=\"default\" r:id=\"rMissing\"/></w:sectPr></w:body>");
    test::TempDir dir;
    const std::string path = dir.file("stories.docx");
    WriteDocx(
        path,
        {{"_rels/.rels",
          "<Relationships>" + link("r1", "officeDocument", "word/document.xml") + "</Relationships>"},
         {"word/document.xml", document},
         {"word/_rels/document.xml.rels",
          "<Relationships>" + link("rH1", "header", "header1.xml") + link("rH2", "header", "header2.xml") +
              link("rH3", "header", "/word/header3.xml") + link("rF1", "footer", "footer1.xml") +
              link("rMissing", "footer", "footer9.xml") + link("rN", "footnotes", "footnotes.xml") +
              link("rC", "comments", "comments.xml") + link("rE", "endnotes", "endnotes.xml") +
              link("rX", "hyperlink", "https://example.com/", "External") + "</Relationships>"},
         {"word/header1.xml", Part("hdr", Paragraph("页眉"))},
         {"word/header2.xml", Part("hdr", Paragraph("首页页眉"))},
         {"word/header3.xml", Part("hdr", Paragraph("偶数页页眉"))},
         {"word/footer1.xml", Part("ftr", Paragraph("页脚"))},
         {"word/footnotes.xml",
          Part("footnotes", "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/>"
                            "</w:r></w:p></w:footnote><w:footnote w:id=\"1\">" +
                                Paragraph("脚注") + "</w:footnote>")},
         {"word/comments.xml",
          Part("comments", "<w:comment w:id=\"0\">" + Paragraph("批注") + "</w:comment>")},
         {"word/endnotes.xml",
          Part("endnotes", "<w:endnote w:id=\"1\">" + Paragraph("尾注") + "</w:endnote>")}});

    // The default reads only the body. The paragraph holding the first sectPr has no text, so it
    // gives the empty line.
    EXPECT_EQ(ReadDocxText(path).text, "第一节\r\n\r\n第二节\r\n");
    const DocumentText all = ReadDocxText(path, DocxStories::BodyThenOthers);
    ASSERT_TRUE(all.ok()) << all.reason;
    // Traced: the separator footnote has no text and gives "\r\n", then comes the real footnote.
    // Section one gives its header, then its footer. Section two gives the even-page header rH3
    // (its "/word/..." target is taken from the package root, not from word/). It skips rH1,
    // already read, and rMissing, which has no part, and ends with the first-page header. The
    // external hyperlink adds nothing.
    EXPECT_EQ(all.text, "第一节\r\n\r\n第二节\r\n"
                        "\r\n脚注\r\n"
                        "页眉\r\n页脚\r\n"
                        "偶数页页眉\r\n首页页眉\r\n"
                        "批注\r\n尾注\r\n");
}

// A file that is no .docx at all, one cut short on its way (a copy broken off),
// one without its main part and one whose main part is damaged are refused
// with the reason in Chinese: libzip's English words never reach the user.
TEST(DocxText, BrokenArchivesAreRefusedInChinese)
{
    test::TempDir dir;
    std::string document;
    // Builds a body long enough for the size check below, so that cutting the file in half lands
    // well inside the archive.
    for (int i = 0; i < 3000; ++i)
        document += std::to_string(i * 7919 % 10007) + "字";
    const std::string whole = dir.file("whole.docx");
    WriteDocx(whole, {{"_rels/.rels", "<Relationships/>"},
                      {"word/document.xml", Part("document", Paragraph(document))}});
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 1000u);
    std::string damaged = bytes;
    // 17 is the length of "word/document.xml", so data points just past the first place the name
    // appears. The 40 bytes from data + 100 are bit-inverted, so the archive still opens but this
    // part's stored bytes are wrong.
    const std::size_t data = damaged.find("word/document.xml") + 17;
    for (std::size_t i = data + 100; i < data + 140; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    const std::string noMainPart = dir.file("no-main-part.docx");
    WriteDocx(noMainPart, {{"_rels/.rels", "<Relationships/>"}, {"word/styles.xml", "<w:styles/>"}});

    const struct {
        std::string path;
        std::string why;
    } cases[] = {
        {dir.write("not-a-zip.docx", "this is not a zip archive"), "不是 zip 压缩包"},
        {dir.write("cut-short.docx", bytes.substr(0, bytes.size() / 2)),
         "压缩包不完整（文件被截断或已损坏）"},
        {noMainPart, "压缩包中没有文档正文 word/document.xml"},
        {dir.write("damaged.docx", damaged), "word/document.xml 已损坏，无法解压"},
    };
    for (const auto& c : cases) {
        const DocumentText result = ReadDocxText(c.path, DocxStories::BodyThenOthers);
        EXPECT_EQ(result.text, "") << c.path;
        // Each reason is the fixed prefix, then the path, then the case's own cause inside
        // full-width parentheses.
        EXPECT_EQ(result.reason, "不是有效的 Word 文档（.docx）：" + c.path + "（" + c.why + "）");
    }
}

} // namespace
} // namespace lindora
