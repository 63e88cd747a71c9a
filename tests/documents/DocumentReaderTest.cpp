#include "documents/DocumentReader.h"

#include "documents/CatdocConverter.h"
#include "documents/LibreOfficeConverter.h"
#include "documents/OfficeAutomation.h"
#include "documents/ProcessRunner.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace lindora {
namespace {

namespace fs = std::filesystem;

std::string Fixture(const std::string& name)
{
    return std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/" + name;
}

// The fixture document as the word processor copies it: paragraphs end with
// CR LF, the manual line break is CR LF, table cells are joined by tabs.
const std::string kDocumentText = "翻译工作站测试文档\r\n"
                                  "The quick brown fox jumps over the lazy dog.\r\n"
                                  "中文与English混排。\t制表符之后\r\n换行之后的文字\r\n"
                                  "名称\tValue\r\n"
                                  "苹果\tapple\r\n"
                                  "最后一段。Last paragraph.\r\n";

// LibreOffice's text export puts each table cell on a line of its own.
const std::string kLibreOfficeText = "翻译工作站测试文档\r\n"
                                     "The quick brown fox jumps over the lazy dog.\r\n"
                                     "中文与English混排。\t制表符之后\r\n换行之后的文字\r\n"
                                     "名称\r\nValue\r\n"
                                     "苹果\r\napple\r\n"
                                     "最后一段。Last paragraph.\r\n";

const std::string kPlainText = "第一行：中文与English。\r\n第二行\t制表符\r\n";

const std::string kGbkPageText = "网页标题\r\n"
                                 "第一段 中文， and English.\r\n"
                                 "名称\tValue\r\n"
                                 "苹果\tapple\r\n"
                                 "换行\r\n之后 的文字\r\n";

// Stands in for an external program: absent, failing or answering a fixed text.
class FakeConverter final : public DocumentConverter {
public:
    FakeConverter(std::string name, bool available, DocumentText answer)
        : m_name(std::move(name)), m_available(available), m_answer(std::move(answer))
    {}
    std::string name() const override { return m_name; }
    bool isAvailable() const override { return m_available; }
    bool handles(ConvertedFormat) const override { return true; }
    DocumentText convert(const std::string&, ConvertedFormat) override
    {
        ++calls;
        return m_answer;
    }
    int calls = 0;

private:
    std::string m_name;
    bool m_available;
    DocumentText m_answer;
};

std::shared_ptr<DocumentConverter> SharedLibreOffice()
{
    static auto converter = std::make_shared<LibreOfficeConverter>();
    return converter;
}

struct FixtureCase {
    const char* file;
    const std::string* expected;
};

class ReaderOwnFormats : public testing::TestWithParam<FixtureCase> {};

// Formats that need no outside program: read with no converter at all.
TEST_P(ReaderOwnFormats, ReadsFixtureAsCopiedText)
{
    const DocumentReader reader(DocumentReader::Converters{});
    const DocumentText result = reader.read(Fixture(GetParam().file));
    EXPECT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, *GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReaderOwnFormats,
    testing::Values(FixtureCase{"sample.docx", &kDocumentText}, FixtureCase{"sample.rtf", &kDocumentText},
                    FixtureCase{"rtf-named.doc", &kDocumentText}, FixtureCase{"sample-utf8.txt", &kPlainText},
                    FixtureCase{"sample-utf8-bom.txt", &kPlainText},
                    FixtureCase{"sample-gbk.txt", &kPlainText},
                    FixtureCase{"sample-utf16le.txt", &kPlainText},
                    FixtureCase{"sample-utf16be.txt", &kPlainText}, FixtureCase{"plain-gbk.doc", &kPlainText},
                    FixtureCase{"sample-gbk.html", &kGbkPageText},
                    FixtureCase{"sample-gbk-meta.htm", &kGbkPageText}),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string name = info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(DocumentReader, Utf8PageCollapsesSpacesAndSkipsHead)
{
    const DocumentText result =
        DocumentReader(DocumentReader::Converters{}).read(Fixture("sample-utf8.html"));
    ASSERT_TRUE(result.ok()) << result.reason;
    // The page's tab between two inline runs is white space, shown as one blank.
    EXPECT_EQ(result.text, "翻译工作站测试文档\r\n"
                           "The quick brown fox jumps over the lazy dog.\r\n"
                           "中文与English混排。 制表符之后\r\n换行之后的文字\r\n"
                           "名称\tValue\r\n"
                           "苹果\tapple\r\n"
                           "最后一段。Last paragraph.\r\n");
}

TEST(DocumentReader, LegacyWordThroughLibreOffice)
{
    if (!SharedLibreOffice()->isAvailable())
        GTEST_SKIP() << "soffice is not installed";
    const DocumentReader reader({SharedLibreOffice()});
    const DocumentText result = reader.read(Fixture("sample.doc"));
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, kLibreOfficeText);
}

TEST(DocumentReader, LegacyWordThroughCatdocWhenLibreOfficeIsAbsent)
{
    auto catdoc = std::make_shared<CatdocConverter>();
    if (!catdoc->isAvailable())
        GTEST_SKIP() << "catdoc is not installed";
    auto absent = std::make_shared<FakeConverter>("LibreOffice", false, DocumentText{});
    const DocumentReader reader({absent, catdoc});
    EXPECT_TRUE(reader.canReadLegacyWord());
    const DocumentText result = reader.read(Fixture("sample.doc"));
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, kDocumentText);
    EXPECT_EQ(absent->calls, 0);
}

TEST(DocumentReader, FailingConverterFallsBackToTheNext)
{
    auto failing = std::make_shared<FakeConverter>("LibreOffice", true, DocumentText::Failure("转换失败"));
    auto second = std::make_shared<FakeConverter>("catdoc", true, DocumentText{"正文\r\n", {}});
    const DocumentText result = DocumentReader({failing, second}).read(Fixture("sample.doc"));
    EXPECT_EQ(result.text, "正文\r\n");
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(second->calls, 1);
}

TEST(DocumentReader, RtfFallsBackToOwnReaderWhenConverterFails)
{
    auto failing = std::make_shared<FakeConverter>("LibreOffice", true, DocumentText::Failure("转换失败"));
    const DocumentText result = DocumentReader({failing}).read(Fixture("rtf-named.doc"));
    EXPECT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, kDocumentText);
}

TEST(DocumentReader, LegacyWordWithoutAnyConverterGivesReason)
{
    auto absent = std::make_shared<FakeConverter>("LibreOffice", false, DocumentText{"不应出现", {}});
    const DocumentReader reader({absent});
    EXPECT_FALSE(reader.canReadLegacyWord());
    const DocumentText result = reader.read(Fixture("sample.doc"));
    EXPECT_TRUE(result.text.empty());
    EXPECT_FALSE(result.reason.empty());
    EXPECT_EQ(absent->calls, 0);
}

TEST(DocumentReader, UnreadableFilesGiveEmptyTextAndReason)
{
    test::TempDir dir;
    const std::string notZip = dir.write("fake.docx", "this is not a zip archive");
    const DocumentReader reader(DocumentReader::Converters{});
    for (const std::string& path : {Fixture("corrupt.docx"), notZip, dir.file("missing.docx"),
                                    dir.file("missing.txt"), dir.path().string()}) {
        const DocumentText result = reader.read(path);
        EXPECT_TRUE(result.text.empty()) << path;
        EXPECT_FALSE(result.reason.empty()) << path;
    }
}

TEST(DocumentReader, DetectsContentBehindDocName)
{
    using K = DocumentKind;
    EXPECT_EQ(DocumentReader::DetectKind("a.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest"), K::LegacyWord);
    EXPECT_EQ(DocumentReader::DetectKind("a.doc", "{\\rtf1\\ansi"), K::Rtf);
    EXPECT_EQ(DocumentReader::DetectKind("a.doc", "PK\x03\x04...."), K::Docx);
    EXPECT_EQ(DocumentReader::DetectKind("a.doc", "  <!DOCTYPE html><html>"), K::Html);
    EXPECT_EQ(DocumentReader::DetectKind("a.DOC", "\xD6\xD0\xCE\xC4"), K::PlainText);
    EXPECT_EQ(DocumentReader::DetectKind("a.DOCX", "PK\x03\x04"), K::Docx);
    EXPECT_EQ(DocumentReader::DetectKind("a.txt", "{\\rtf1"), K::PlainText);
    EXPECT_EQ(DocumentReader::DetectKind("a.HTM", "plain"), K::Html);
}

TEST(DocumentReader, FileNamesNeverReachAShell)
{
    auto catdoc = std::make_shared<CatdocConverter>();
    if (!catdoc->isAvailable())
        GTEST_SKIP() << "catdoc is not installed";
    test::TempDir dir;
    const DocumentReader reader({catdoc});
    for (const std::string name :
         {"a;touch pwned;.doc", "$(touch pwned).doc", "-w.doc", "`touch pwned`.doc"}) {
        const fs::path copy = dir.path() / name;
        fs::copy_file(Fixture("sample.doc"), copy);
        const DocumentText result = reader.read(copy.string());
        EXPECT_EQ(result.text, kDocumentText) << name << ": " << result.reason;
    }
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(ProcessRunner, EndsAProgramThatOverrunsItsTime)
{
    const ProcessOutcome outcome = RunProgram({"/bin/sleep", "30"}, std::chrono::milliseconds(200));
    EXPECT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.timedOut);
}

TEST(ProcessRunner, PassesArgumentsLiterallyAndReportsMissingProgram)
{
    const ProcessOutcome echo = RunProgram({"/bin/echo", "$HOME;", "`id`"}, std::chrono::seconds(5));
    EXPECT_EQ(echo.exitCode, 0);
    EXPECT_EQ(echo.output, "$HOME; `id`\n");
    const ProcessOutcome missing = RunProgram({"/nonexistent/program"}, std::chrono::seconds(5));
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.startError.empty());
}

TEST(OfficeAutomation, CreateFailsOnlyWithoutLegacyWordReader)
{
    auto absent = std::make_shared<FakeConverter>("LibreOffice", false, DocumentText{});
    OfficeAutomation without({absent});
    EXPECT_FALSE(without.CreateApplication());
    without.OpenDocument(Fixture("sample.docx"));
    EXPECT_TRUE(without.CopyDocumentText().text.empty());

    auto present = std::make_shared<FakeConverter>("catdoc", true, DocumentText{});
    OfficeAutomation with({absent, present});
    EXPECT_TRUE(with.CreateApplication());
}

TEST(OfficeAutomation, CopyGivesOnlyTheActiveDocumentsText)
{
    test::TempDir dir;
    auto converter = std::make_shared<FakeConverter>("catdoc", true, DocumentText{});
    OfficeAutomation office({converter});
    EXPECT_FALSE(office.CopyDocumentText().ok()); // not started

    ASSERT_TRUE(office.CreateApplication());
    EXPECT_FALSE(office.CopyDocumentText().ok()); // nothing open
    office.OpenDocument(Fixture("sample.docx"));
    EXPECT_EQ(office.CopyDocumentText().text, kDocumentText);

    // A document that cannot be read never shows the one before it.
    office.OpenDocument(dir.file("gone.docx"));
    DocumentText copied = office.CopyDocumentText();
    EXPECT_TRUE(copied.text.empty());
    EXPECT_NE(copied.reason.find("gone.docx"), std::string::npos);

    office.OpenDocument(Fixture("sample-gbk.txt"));
    EXPECT_EQ(office.CopyDocumentText().text, kPlainText);
    office.CloseDocument(Fixture("sample.docx")); // open, but not the active one
    EXPECT_EQ(office.CopyDocumentText().text, kPlainText);
    office.CloseDocument(Fixture("sample-gbk.txt"));
    EXPECT_FALSE(office.CopyDocumentText().ok());

    office.OpenDocument(Fixture("sample-gbk.txt"));
    office.QuitApplication();
    EXPECT_FALSE(office.isRunning());
    copied = office.CopyDocumentText();
    EXPECT_TRUE(copied.text.empty());
    office.OpenDocument(Fixture("sample.docx")); // on a quit handle: nothing
    EXPECT_TRUE(office.CopyDocumentText().text.empty());
}

// Blocks in the conversion until the test lets it go.
class BlockingConverter final : public DocumentConverter {
public:
    std::string name() const override { return "blocking"; }
    bool isAvailable() const override { return true; }
    bool handles(ConvertedFormat) const override { return true; }
    DocumentText convert(const std::string&, ConvertedFormat) override
    {
        entered.set_value();
        release.get_future().wait();
        return DocumentText{"旧文档\r\n", {}};
    }
    std::promise<void> entered;
    std::promise<void> release;
};

// The batch page's stop button quits the handle from the window thread while
// the job is reading: the quit must not wait for the read, and the late text
// must not appear on the quit (or restarted) handle.
TEST(OfficeAutomation, QuitDuringReadWinsWithoutWaiting)
{
    auto converter = std::make_shared<BlockingConverter>();
    OfficeAutomation office({converter});
    ASSERT_TRUE(office.CreateApplication());
    std::thread job([&] { office.OpenDocument(Fixture("sample.doc")); });
    converter->entered.get_future().wait();

    office.QuitApplication();
    ASSERT_TRUE(office.CreateApplication());
    converter->release.set_value();
    job.join();

    const DocumentText copied = office.CopyDocumentText();
    EXPECT_TRUE(copied.text.empty());
    EXPECT_FALSE(copied.reason.empty());
}

} // namespace
} // namespace lindora
