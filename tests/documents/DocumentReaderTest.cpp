/*
 * Tests DocumentReader, the converters that run external programs for legacy Word, and
 * DocumentReaderHandle, mostly against the fixture files in the source tree. The reader tries its
 * converters in list order, falling back to the next one on failure, timeout or absence, and reads
 * DOCX, RTF, HTML and plain text itself. Four test classes give control over converters:
 * FakeConverter gives a fixed answer and counts calls, RecordingConverter wraps a real converter
 * and keeps its last answer, shell scripts replace the wvWare program, and BlockingConverter holds
 * a conversion open with promises. Tests that need an installed program skip when it is missing.
 */
#include "documents/DocumentReader.h"

#include "documents/CatdocConverter.h"
#include "documents/DocumentReaderHandle.h"
#include "documents/LibreOfficeConverter.h"
#include "documents/TextDecoding.h"
#include "documents/WvWareConverter.h"
#include "support/RegularFile.h"
#include "testsupport/SpecialFiles.h"
#include "testsupport/TempDir.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace lindora {
namespace {

namespace fs = std::filesystem;

// Builds an absolute path under the source tree, so the tests do not depend on the working
// directory.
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

// A legacy Word report as every converter reads it: no blank lines, the empty
// cell kept between its tabs, the deleted revision left out, the footnote, the
// header and the footer after the body.
const std::string kReportText = "季度术语统计\r\n"
                                "下表列出三类术语。\r\n"
                                "类别\t数量\t说明\r\n"
                                "医学\t120\t新增\r\n已审校\r\n"
                                "法律\t\t待定\r\n"
                                "表后的段落保留。\r\n"
                                "\t脚注：数据截至季度末。\r\n"
                                "页眉：翻译工作站内部资料\r\n"
                                "页脚：第一页\r\n";

// Hyperlink fields keep their visible text; their instructions never show.
const std::string kTraditionalText = "翻譯工作站使用說明\r\n"
                                     "詳細資料請參閱線上說明文件，或聯絡管理員。\r\n"
                                     "help@example.com\r\n"
                                     "繁體中文與English混排。\r\n";

// A picture inside a paragraph leaves the paragraph whole.
const std::string kPictureText = "图片之前\r\n行内图片\r\n图片之后\r\n";

// This is the expected text for every plain-text encoding fixture, and for the GBK text saved
// under a .doc name.
const std::string kPlainText = "第一行：中文与English。\r\n第二行\t制表符\r\n";

// Both GBK HTML fixtures must give this text, whether the charset comes from the page or from its
// meta tag.
const std::string kGbkPageText = "网页标题\r\n"
                                 "第一段 中文， and English.\r\n"
                                 "名称\tValue\r\n"
                                 "苹果\tapple\r\n"
                                 "换行\r\n之后 的文字\r\n";

// Stands in for an external program: absent, failing or answering a fixed text.
class FakeConverter final : public DocumentConverter {
public:
    // Takes the converter's name, whether it reports itself available, and the answer it returns
    // from every conversion.
    FakeConverter(std::string name, bool available, DocumentText answer)
        : m_name(std::move(name)), m_available(available), m_answer(std::move(answer))
    {}
    std::string name() const override { return m_name; }
    bool isAvailable() const override { return m_available; }
    bool handles(ConvertedFormat) const override { return true; }
    using DocumentConverter::convert;
    // Ignores the path, format and stop token. Counting calls lets a test check that an
    // unavailable converter was never tried (0) or that a failing one was tried exactly once.
    DocumentText convert(const std::string&, ConvertedFormat, std::stop_token) override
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

// A real converter whose calls and last answer the test can see.
class RecordingConverter final : public DocumentConverter {
public:
    // Forwards name, availability and format support to the wrapped converter, so the reader
    // treats it exactly like the real one.
    explicit RecordingConverter(std::shared_ptr<DocumentConverter> inner) : m_inner(std::move(inner)) {}
    std::string name() const override { return m_inner->name(); }
    bool isAvailable() const override { return m_inner->isAvailable(); }
    bool handles(ConvertedFormat format) const override { return m_inner->handles(format); }
    using DocumentConverter::convert;
    DocumentText convert(const std::string& path, ConvertedFormat format, std::stop_token) override
    {
        ++calls;
        // Calls the wrapped converter's two-argument convert. The answer is stored in last, so a
        // test can still inspect a failure that a later converter's success hid.
        last = m_inner->convert(path, format);
        return last;
    }
    int calls = 0;
    DocumentText last;

private:
    std::shared_ptr<DocumentConverter> m_inner;
};

// The function-local static is built on the first call and then shared by every test in the
// process.
std::shared_ptr<DocumentConverter> SharedLibreOffice()
{
    static auto converter = std::make_shared<LibreOfficeConverter>();
    return converter;
}

std::shared_ptr<DocumentConverter> SharedWvWare()
{
    static auto converter = std::make_shared<WvWareConverter>();
    return converter;
}

// Writes an executable shell script standing in for a converter program.
std::string WriteScript(const test::TempDir& dir, const std::string& name, const std::string& body)
{
    const std::string path = dir.write(name, "#!/bin/sh\n" + body);
    // Replaces the file's permissions with read, write and execute for the owner, so the script
    // can be run as a program.
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

// True once the process is gone (or only a zombie waiting for its parent).
bool ProcessEnds(pid_t pid, std::chrono::seconds within)
{
    // Checks every 20 ms until the deadline. kill with signal 0 sends nothing; failing with ESRCH
    // means no such process exists any more.
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        // Otherwise the third field of /proc/<pid>/stat is read, the process state. "Z" marks a
        // zombie, which has already ended. A false return means the process was still running at
        // the deadline.
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string field;
        for (int i = 0; i < 3 && stat >> field; ++i) {
        }
        if (field == "Z")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Holds a pointer to the expected text, so each parameter refers to one of the shared strings
// above.
struct FixtureCase {
    const char* file;
    const std::string* expected;
};

class ReaderOwnFormats : public testing::TestWithParam<FixtureCase> {};

// Formats that need no outside program: read with no converter at all.
TEST_P(ReaderOwnFormats, ReadsFixtureAsCopiedText)
{
    // With an empty converter list, a format that needed an external program would fail. These
    // fixtures must all be read by the reader itself, including RTF and GBK text saved under .doc
    // names.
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
        // GoogleTest parameter names may hold only letters, digits and underscores, so
        // "sample-utf8.txt" becomes "sample_utf8_txt".
        std::string name = info.param.file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// Unlike the DOCX and RTF readings of the same text, the HTML reader turns the tab inside a
// paragraph into a single blank. Table cells are still joined with tabs.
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

// Selects the converter list a legacy case runs through: one program alone, or the reader's system
// order.
enum class LegacyPath { WvWare, LibreOffice, DefaultOrder };

struct LegacyCase {
    const char* file;
    const std::string* expected;
};

// Makes GoogleTest print a failing parameter as its fixture file name.
void PrintTo(const LegacyCase& c, std::ostream* os)
{
    *os << c.file;
}

class LegacyWordFixtures : public testing::TestWithParam<std::tuple<LegacyCase, LegacyPath>> {};

// The same .doc reads the same through wvWare, through LibreOffice and through
// the reader's default order: tables as tab-joined rows, one rule for blank
// lines, footnotes, headers and footers after the body.
TEST_P(LegacyWordFixtures, ReadsTheSameWhicheverConverterReadsIt)
{
    // Only the first converter's availability is checked. For the default order, the case
    // therefore skips whenever the first program is missing, even if later ones are installed.
    const auto& [fixture, path] = GetParam();
    DocumentReader::Converters converters;
    if (path == LegacyPath::WvWare)
        converters = {SharedWvWare()};
    else if (path == LegacyPath::LibreOffice)
        converters = {SharedLibreOffice()};
    else
        converters = DocumentReader::SystemConverters();
    if (!converters.front()->isAvailable())
        GTEST_SKIP() << converters.front()->name() << " is not installed";
    const DocumentText result = DocumentReader(converters).read(Fixture(fixture.file));
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, *fixture.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LegacyWordFixtures,
    testing::Combine(testing::Values(LegacyCase{"sample.doc", &kDocumentText},
                                     LegacyCase{"report.doc", &kReportText},
                                     LegacyCase{"traditional-hyperlink.doc", &kTraditionalText},
                                     LegacyCase{"inline-picture.doc", &kPictureText}),
                     testing::Values(LegacyPath::WvWare, LegacyPath::LibreOffice, LegacyPath::DefaultOrder)),
    [](const testing::TestParamInfo<std::tuple<LegacyCase, LegacyPath>>& info) {
        // For example, report.doc read through LibreOffice is named "report_doc_LibreOffice".
        std::string name = std::get<0>(info.param).file;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        const LegacyPath path = std::get<1>(info.param);
        return name + (path == LegacyPath::WvWare        ? "_wvWare"
                       : path == LegacyPath::LibreOffice ? "_LibreOffice"
                                                         : "_DefaultOrder");
    });

// wvWare lays a table inside a cell out as paragraphs of that cell, LibreOffice
// keeps it a table: the outer rows and every phrase come through on both.
TEST(DocumentReader, NestedTableKeepsEveryPhraseOnBothPaths)
{
    // A missing program is passed over rather than skipped, so with neither one installed this
    // test checks nothing.
    for (const auto& converter : {SharedWvWare(), SharedLibreOffice()}) {
        if (!converter->isAvailable())
            continue;
        const DocumentText result = DocumentReader({converter}).read(Fixture("nested-table.doc"));
        ASSERT_TRUE(result.ok()) << converter->name() << ": " << result.reason;
        // The nested cell's layout differs between the two paths. The test therefore checks only a
        // common beginning and that each phrase appears somewhere.
        EXPECT_TRUE(result.text.starts_with("Release checklist\r\nStep\tDetails\r\nBuild\tTargets:\r\napp"))
            << converter->name() << ": " << result.text;
        for (const char* phrase : {"tests", "Done.\r\n"})
            EXPECT_NE(result.text.find(phrase), std::string::npos) << converter->name() << ": " << phrase;
    }
}

TEST(DocumentReader, SystemOrderIsWvWareLibreOfficeCatdoc)
{
    std::vector<std::string> names;
    for (const auto& converter : DocumentReader::SystemConverters())
        names.push_back(converter->name());
    EXPECT_EQ(names, (std::vector<std::string>{"wvWare", "LibreOffice", "catdoc"}));
    // wvWare takes legacy Word only. RTF is left to the converters after it or to the reader
    // itself.
    EXPECT_TRUE(SharedWvWare()->handles(ConvertedFormat::LegacyWord));
    EXPECT_FALSE(SharedWvWare()->handles(ConvertedFormat::Rtf));
}

// A file wvWare gives up on (this damaged copy makes it crash) is read by
// LibreOffice, the next in line.
TEST(DocumentReader, FileWvWareRefusesFallsBackToLibreOffice)
{
    auto wv = std::make_shared<RecordingConverter>(SharedWvWare());
    auto office = std::make_shared<RecordingConverter>(SharedLibreOffice());
    if (!wv->isAvailable() || !office->isAvailable())
        GTEST_SKIP() << "wvWare or soffice is not installed";
    const DocumentText result = DocumentReader({wv, office}).read(Fixture("wv-refused.doc"));
    // If this wvWare version reads the damaged file, there is no fallback to observe, so the test
    // skips rather than passes.
    if (wv->last.ok())
        GTEST_SKIP() << "this wvWare reads the damaged copy";
    // wvWare is tried exactly once, and its failure reason names it. LibreOffice is then tried
    // once and its text becomes the result.
    EXPECT_EQ(wv->calls, 1);
    EXPECT_NE(wv->last.reason.find("wvWare"), std::string::npos) << wv->last.reason;
    EXPECT_EQ(office->calls, 1);
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, kDocumentText);
}

// On this damaged copy wvWare never finishes: its time limit ends it and the
// next converter reads the file.
TEST(DocumentReader, WvWareHangingOnAFileIsEndedAndTheNextReads)
{
    // A one-second time limit, so the hanging conversion is ended quickly.
    auto wv = std::make_shared<RecordingConverter>(
        std::make_shared<WvWareConverter>(std::string(), std::chrono::seconds(1)));
    auto catdoc = std::make_shared<CatdocConverter>();
    if (!wv->isAvailable() || !catdoc->isAvailable())
        GTEST_SKIP() << "wvWare or catdoc is not installed";
    const DocumentText result = DocumentReader({wv, catdoc}).read(Fixture("wv-hangs.doc"));
    if (wv->last.ok())
        GTEST_SKIP() << "this wvWare reads the damaged copy";
    // The wvWare failure must be a timeout, with "超时" in its reason. The result is then catdoc's
    // text.
    EXPECT_NE(wv->last.reason.find("超时"), std::string::npos) << wv->last.reason;
    EXPECT_EQ(result.text, kDocumentText);
}

// A converter program that hangs, and the helper it started, are ended when
// its time is up, and the next converter reads the file.
TEST(WvWareConverter, HangingProgramEndsWithItsHelpersAndTheNextReads)
{
    test::TempDir dir;
    const std::string pidFile = dir.file("helper.pid");
    // The script starts a 120-second sleep in the background, writes the sleep's pid to the file,
    // and waits for it. The program hangs and leaves a child process behind.
    const std::string program =
        WriteScript(dir, "hanging-wv", "sleep 120 &\necho $! > '" + pidFile + "'\nwait\n");
    auto hanging = std::make_shared<RecordingConverter>(
        std::make_shared<WvWareConverter>(program, std::chrono::seconds(1)));
    auto next = std::make_shared<FakeConverter>("LibreOffice", true, DocumentText{"正文\r\n", {}});

    const auto start = std::chrono::steady_clock::now();
    const DocumentText result = DocumentReader({hanging, next}).read(Fixture("sample.doc"));
    // Sixty seconds is well under the helper's 120-second sleep, so the read cannot have waited
    // for the helper to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_NE(hanging->last.reason.find("超时"), std::string::npos) << hanging->last.reason;
    EXPECT_EQ(next->calls, 1);
    EXPECT_EQ(result.text, "正文\r\n");

    std::ifstream in(pidFile);
    pid_t helper = 0;
    ASSERT_TRUE(in >> helper) << "the stand-in never started its helper";
    // Ending the hanging program must also end its child within 5 s. An empty pid file means the
    // script never got that far.
    EXPECT_TRUE(ProcessEnds(helper, std::chrono::seconds(5))) << "helper " << helper << " still runs";
}

// The stand-in records where it ran and writes pictures into its working
// folder and into the folder it is given, as wvWare may: both are the run's
// own temporary folder, gone afterwards, and nothing lands beside the document.
// Only an answer that reached wvWare's end mark with exit status 0 counts.
TEST(WvWareConverter, RunsInItsOwnFolderAndTrustsOnlyAFinishedAnswer)
{
    test::TempDir dir;
    const std::string document = dir.file("docs/报告.doc");
    fs::create_directories(dir.path() / "docs");
    fs::copy_file(Fixture("sample.doc"), document);
    const std::string log = dir.file("log");
    // The script takes the --dir= and --config= arguments, records its working folder, the --dir
    // value and a copy of the config file, then writes one picture into each of the two folders.
    const std::string record = "for a in \"$@\"; do case \"$a\" in --dir=*) out=\"${a#--dir=}\";; "
                               "--config=*) cfg=\"${a#--config=}\";; "
                               "esac; done\n"
                               "pwd > '" +
                               log + ".cwd'; echo \"$out\" > '" + log + ".dir'; cp \"$cfg\" '" + log +
                               ".config'\n"
                               "echo picture > picture0.png; echo picture > \"$out/picture1.png\"\n";
    const std::string page =
        "<html><head><meta charset=\"utf-8\"></head><body><p>\t图片\t前后</p></body></html>";
    struct Case {
        const char* name;
        std::string tail;
        bool ok;
    };
    const Case cases[] = {
        {"finished", "printf '" + page + "<!--lindora-wv-end-->'\n", true},
        {"no end mark", "printf '" + page + "'\n", false},
        {"failed", "printf '" + page + "<!--lindora-wv-end-->'\nexit 1\n", false},
    };
    for (const Case& c : cases) {
        WvWareConverter converter(WriteScript(dir, "fake-wv", record + c.tail));
        const DocumentText result = converter.convert(document, ConvertedFormat::LegacyWord);
        EXPECT_EQ(result.ok(), c.ok) << c.name << ": " << result.reason;
        // The leading and inner tabs of the page's paragraph are kept here, and the line gains a
        // CR LF ending.
        EXPECT_EQ(result.text, c.ok ? "\t图片\t前后\r\n" : "") << c.name;
        if (!c.ok) {
            // A failure reason names the document, "报告.doc", so the user can tell which file
            // failed.
            EXPECT_NE(result.reason.find("报告.doc"), std::string::npos) << c.name << ": " << result.reason;
        }

        const std::string cwd = dir.read("log.cwd"), out = dir.read("log.dir");
        // The working folder and the --dir folder must be the same per-run folder, whose name
        // contains "/lindora-wv-".
        EXPECT_EQ(cwd, out) << c.name;
        EXPECT_NE(cwd.find("/lindora-wv-"), std::string::npos) << c.name << ": " << cwd;
        // pwd's output ends in a newline, which is cut off before checking that the run's folder
        // was removed.
        EXPECT_FALSE(fs::exists(cwd.substr(0, cwd.size() - 1))) << c.name << ": the run's folder stays";
        // The config file handed to the program must contain the end mark that the converter later
        // looks for.
        EXPECT_NE(dir.read("log.config").find("lindora-wv-end"), std::string::npos) << c.name;
    }
    // After all three runs, the docs folder holds only the document itself: no pictures were
    // written beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "docs"), fs::directory_iterator()), 1);
}

// The unavailable converter comes first, but it is never called (0 calls). One available converter
// is enough for canReadLegacyWord.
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

// The first converter fails and is called once. The second one's text becomes the result.
TEST(DocumentReader, FailingConverterFallsBackToTheNext)
{
    auto failing = std::make_shared<FakeConverter>("LibreOffice", true, DocumentText::Failure("转换失败"));
    auto second = std::make_shared<FakeConverter>("catdoc", true, DocumentText{"正文\r\n", {}});
    const DocumentText result = DocumentReader({failing, second}).read(Fixture("sample.doc"));
    EXPECT_EQ(result.text, "正文\r\n");
    EXPECT_EQ(failing->calls, 1);
    EXPECT_EQ(second->calls, 1);
}

// An RTF file under a .doc name is still read when every converter fails, because the reader's own
// RTF reader handles it.
TEST(DocumentReader, RtfFallsBackToOwnReaderWhenConverterFails)
{
    auto failing = std::make_shared<FakeConverter>("LibreOffice", true, DocumentText::Failure("转换失败"));
    const DocumentText result = DocumentReader({failing}).read(Fixture("rtf-named.doc"));
    EXPECT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, kDocumentText);
}

// RTF through LibreOffice (by way of .docx) reads as our own RTF reader reads it.
TEST(DocumentReader, RtfThroughLibreOfficeReadsAsOwnReader)
{
    if (!SharedLibreOffice()->isAvailable())
        GTEST_SKIP() << "soffice is not installed";
    const DocumentText result = DocumentReader({SharedLibreOffice()}).read(Fixture("sample.rtf"));
    ASSERT_TRUE(result.ok()) << result.reason;
    EXPECT_EQ(result.text, kDocumentText);
}

// With no available converter, the fake's text "不应出现" must never appear: the reader returns empty
// text, gives a reason, and makes no call.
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

// A damaged DOCX, a non-ZIP file named .docx, two missing paths and a folder each give empty text
// and a non-empty reason.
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

// A name ending in .doc, in any letter case, is judged by its first bytes. Each content prefix
// gives the kind asserted, and a prefix matching none falls back to plain text. Other extensions
// decide the kind whatever the content: a .txt starting like RTF stays plain text, and a .HTM with
// plain words is HTML.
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

// Each copy's name holds shell syntax or starts with a dash. It must still read to kDocumentText,
// so the name was passed neither as a command nor as an option. No file named pwned may appear in
// the temporary folder or the working folder.
TEST(DocumentReader, FileNamesNeverReachAShell)
{
    for (const std::shared_ptr<DocumentConverter>& converter :
         {SharedWvWare(), std::shared_ptr<DocumentConverter>(std::make_shared<CatdocConverter>())}) {
        if (!converter->isAvailable())
            continue;
        test::TempDir dir;
        const DocumentReader reader({converter});
        for (const std::string name :
             {"a;touch pwned;.doc", "$(touch pwned).doc", "-w.doc", "--help.doc", "`touch pwned`.doc"}) {
            const fs::path copy = dir.path() / name;
            fs::copy_file(Fixture("sample.doc"), copy);
            const DocumentText result = reader.read(copy.string());
            EXPECT_EQ(result.text, kDocumentText)
                << converter->name() << " " << name << ": " << result.reason;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
        EXPECT_FALSE(fs::exists("pwned"));
    }
}

// Whichever converter read the file, its text keeps one rule: CR LF breaks,
// no blank lines, no NUL characters and no optional hyphens.
TEST(DocumentReader, OneLineRuleForEveryLegacyConverter)
{
    struct Case {
        std::string converted;
        std::string expected;
    };
    // Tracing the first case: LF, a lone CR and CR LF all become CR LF, and the empty lines are
    // dropped, giving "a\r\nb\r\nc\r\n". In the third case, tabs at the edges of lines with text
    // are kept, a tabs-only line is dropped, and the unterminated last line gains CR LF. Input
    // holding only breaks, or nothing at all, gives empty text.
    const Case cases[] = {
        {"a\n\nb\rc\r\n\r\n", "a\r\nb\r\nc\r\n"},
        {"\r\n \t\r\n\xC2\xA0\xE3\x80\x80\r\ntext", "text\r\n"},
        {"\tindented\t\r\n\t\t\r\ncell\t\tcell", "\tindented\t\r\ncell\t\tcell\r\n"},
        {std::string("nul") + '\0' + "byte and hy\xC2\xADphen\n", "nulbyte and hyphen\r\n"},
        {"\r\n\r\n", ""},
        {"", ""},
    };
    // Each case is checked twice: through LegacyWordText directly, and through the reader with a
    // converter that returns the raw text. Both must give the same result.
    for (const Case& c : cases) {
        EXPECT_EQ(LegacyWordText(c.converted), c.expected);
        auto converter = std::make_shared<FakeConverter>("any", true, DocumentText{c.converted, {}});
        EXPECT_EQ(DocumentReader({converter}).read(Fixture("sample.doc")).text, c.expected);
    }
}

// A large text file that is not UTF-8 is decoded from the file a piece at a time,
// to the same text the whole bytes give.
TEST(DocumentReader, ALargeTextInGbkOrBig5ReadsAsItsWholeBytesDo)
{
    test::TempDir dir;
    for (const char* name : {"gbk-simplified.txt", "big5-traditional.txt", "sample-gbk.txt"}) {
        std::string paragraph;
        ASSERT_TRUE(ReadRegularFile(Fixture(name), paragraph));
        std::string bytes;
        // Repeats the fixture paragraph until the file reaches 5 MiB (5 << 20 = 5,242,880 bytes).
        // The expected text decodes all the bytes at once, so any difference where the reader
        // joins its pieces makes the check fail.
        while (bytes.size() < (std::size_t(5) << 20))
            bytes += paragraph + "\n";
        const std::string path = dir.write(name, bytes);
        const DocumentText text = DocumentReader().read(path);
        ASSERT_TRUE(text.ok()) << text.reason;
        EXPECT_TRUE(text.text == NormalizeLineBreaks(DecodePlainText(bytes))) << name;
    }
}

TEST(DocumentReader, OnlyRegularFilesAreOpened)
{
    test::TempDir dir;
    // A pipe, a socket, a device, a folder and a missing path each give exactly their own reason
    // and empty text. A symbolic link to a regular file is followed, with an empty reason and the
    // text "正文".
    const std::string fifo = test::MakeFifo(dir.file("pipe.txt"));
    const std::string socket = test::MakeSocketFile(dir.file("socket.docx"));
    const std::string file = dir.write("real.txt", "正文");
    std::filesystem::create_symlink(file, dir.file("link.txt"));
    std::filesystem::create_directory(dir.file("folder.txt"));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {fifo, "不是普通文件（管道）：" + fifo},
        {socket, "不是普通文件（套接字）：" + socket},
        {"/dev/null", "不是普通文件（设备）：/dev/null"},
        {dir.file("folder.txt"), "是一个文件夹：" + dir.file("folder.txt")},
        {dir.file("gone.txt"), "文件不存在：" + dir.file("gone.txt")},
        {dir.file("link.txt"), ""},
    };
    for (const auto& c : cases) {
        const DocumentText text = DocumentReader().read(c.path);
        EXPECT_EQ(text.reason, c.reason);
        EXPECT_EQ(text.text, c.reason.empty() ? "正文" : "");
    }
}

TEST(DocumentReaderHandle, CreateFailsOnlyWithoutLegacyWordReader)
{
    auto absent = std::make_shared<FakeConverter>("LibreOffice", false, DocumentText{});
    DocumentReaderHandle without({absent});
    // CreateApplication fails when no legacy Word reader is available. Afterwards, even a DOCX,
    // which needs no converter, copies as empty text.
    EXPECT_FALSE(without.CreateApplication());
    without.OpenDocument(Fixture("sample.docx"));
    EXPECT_TRUE(without.CopyDocumentText().text.empty());

    auto present = std::make_shared<FakeConverter>("catdoc", true, DocumentText{});
    DocumentReaderHandle with({absent, present});
    // One available converter anywhere in the list is enough for CreateApplication to succeed.
    EXPECT_TRUE(with.CreateApplication());
}

TEST(DocumentReaderHandle, CopyGivesOnlyTheActiveDocumentsText)
{
    test::TempDir dir;
    auto converter = std::make_shared<FakeConverter>("catdoc", true, DocumentText{});
    DocumentReaderHandle office({converter});
    // Copying gives a failure both before CreateApplication and while no document is open.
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
    // Closing a document that is open but not active leaves the active document's text in place.
    // Closing the active one leaves nothing to copy.
    office.CloseDocument(Fixture("sample.docx")); // open, but not the active one
    EXPECT_EQ(office.CopyDocumentText().text, kPlainText);
    office.CloseDocument(Fixture("sample-gbk.txt"));
    EXPECT_FALSE(office.CopyDocumentText().ok());

    office.OpenDocument(Fixture("sample-gbk.txt"));
    // After a quit, the handle is no longer running. Copying gives empty text, and opening a
    // document on the quit handle has no effect.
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
    // Each promise can be set only once, so an instance supports a single conversion.
    std::string name() const override { return "blocking"; }
    bool isAvailable() const override { return true; }
    bool handles(ConvertedFormat) const override { return true; }
    using DocumentConverter::convert;
    DocumentText convert(const std::string&, ConvertedFormat, std::stop_token) override
    {
        // Signals the test that the read has started, then blocks until the test sets release.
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
TEST(DocumentReaderHandle, QuitDuringReadWinsWithoutWaiting)
{
    auto converter = std::make_shared<BlockingConverter>();
    DocumentReaderHandle office({converter});
    ASSERT_TRUE(office.CreateApplication());
    // The job thread blocks inside the conversion. Quit and the second CreateApplication run on
    // this thread while it is still blocked, and must return without waiting for it. Release is
    // set only after them, so a quit that waited for the read would never return.
    std::thread job([&] { office.OpenDocument(Fixture("sample.doc")); });
    converter->entered.get_future().wait();

    office.QuitApplication();
    ASSERT_TRUE(office.CreateApplication());
    converter->release.set_value();
    job.join();

    // The text from the read that finished after the quit must not show on the restarted handle.
    // Copying gives empty text with a reason.
    const DocumentText copied = office.CopyDocumentText();
    EXPECT_TRUE(copied.text.empty());
    EXPECT_FALSE(copied.reason.empty());
}

} // namespace
} // namespace lindora
