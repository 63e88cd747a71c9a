// The translation memory in TMX files: written and read by lindora-translated's own
// code, by its command line, and by another tool (the Translate Toolkit, where it is
// installed).

#include "MemoryTmx.h"
#include "SqliteMemoryStore.h"
#include "support/ProcessRunner.h"
#include "support/RegularFile.h"
#include "support/Text.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using lindora::storage::MemoryEntry;
using lindora::storage::MemoryOrigin;
using lindora::storage::SqliteMemoryStore;
using lindora::test::TempDir;
using namespace lindora::translated;

namespace {

// Path of the built server program, used by run() for the command-line tests.
const std::string kProgram = LINDORA_TRANSLATED_PROGRAM;
// A fixed Unix time in seconds, so that exported dates and the stored times are the same on every
// run.
constexpr std::int64_t kNow = 1'700'000'000;

// A nullopt origin selects every entry. The callback returns true to keep iterating. EXPECT is
// used rather than ASSERT because the helper returns a value.
std::vector<MemoryEntry> entriesOf(SqliteMemoryStore& store)
{
    std::vector<MemoryEntry> all;
    std::string error;
    EXPECT_TRUE(store.entries(std::nullopt, [&](const MemoryEntry& e) { all.push_back(e); return true; }, &error))
        << error;
    return all;
}

// A failing ASSERT here returns only from this helper; the calling test goes on running.
void open(SqliteMemoryStore& store, const std::string& path)
{
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
}

// Adds every entry in one import and commits it. The replaced flag is not wanted, so nullptr is
// passed.
void put(SqliteMemoryStore& store, const std::vector<MemoryEntry>& entries)
{
    std::string error;
    auto import = store.beginImport(&error);
    ASSERT_TRUE(import) << error;
    for (const MemoryEntry& entry : entries) {
        ASSERT_TRUE(import->add(entry, nullptr, &error)) << error;
    }
    ASSERT_TRUE(import->commit(&error)) << error;
}

// Builds an entry whose changed time is always created + 60. lastUsed is absent and the use count
// is 0 unless they are given.
MemoryEntry entry(std::string language, std::string source, std::string target, MemoryOrigin origin,
                  std::int64_t created, std::optional<std::int64_t> lastUsed = {}, std::int64_t uses = 0)
{
    return MemoryEntry{std::move(language), std::move(source), std::move(target), origin, created, created + 60,
                       lastUsed, uses};
}

std::string readFile(const std::string& path)
{
    std::string bytes;
    EXPECT_TRUE(lindora::ReadRegularFile(path, bytes)) << path;
    return bytes;
}

// The text in UTF-16 with a byte-order mark, its declaration naming UTF-16.
std::string utf16(std::string utf8, bool bigEndian)
{
    // 16 is the length of `encoding="UTF-8"`, the whole attribute, quotes included, that is
    // swapped for the UTF-16 one.
    const std::size_t declared = utf8.find("encoding=\"UTF-8\"");
    if (declared != std::string::npos) {
        utf8.replace(declared, 16, "encoding=\"UTF-16\"");
    }
    // The byte-order mark comes first: FE FF for big-endian, FF FE for little-endian.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    // Each UTF-16 code unit is written as two bytes. For example '好' (U+597D) becomes 59 7D
    // big-endian and 7D 59 little-endian. Characters outside the BMP arrive as two surrogate units
    // and so take four bytes.
    for (const char16_t unit : lindora::Utf8ToUtf16(utf8)) {
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xff);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// Runs the server program with the given arguments after its own path, giving up after 60 seconds.
lindora::ProcessOutcome run(std::vector<std::string> arguments)
{
    lindora::ProgramRun program;
    program.argv = {kProgram};
    program.argv.insert(program.argv.end(), arguments.begin(), arguments.end());
    program.timeLimit = std::chrono::seconds(60);
    return lindora::RunProgram(program);
}

// A file as another translation tool writes it: a DOCTYPE, notes, properties, inline
// codes around and inside the text, several languages per unit, TMX 1.1's "lang".
constexpr const char* kOtherToolsFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE tmx SYSTEM "tmx14.dtd">
<tmx version="1.4">
  <header creationtool="OtherTool" creationtoolversion="2.0" segtype="sentence" o-tmf="x-other" adminlang="en-US" srclang="en-US" datatype="html">
    <prop type="x-project">manual</prop>
  </header>
  <body>
    <tu tuid="1" creationdate="20230102T030405Z" usagecount="7">
      <note>from the manual</note>
      <prop type="x-domain">software</prop>
      <tuv xml:lang="en-US"><seg>Press <bpt i="1">&lt;b&gt;</bpt>Start<ept i="1">&lt;/b&gt;</ept> now.<ph x="2">&lt;br/&gt;</ph></seg></tuv>
      <tuv xml:lang="zh-CN"><seg>现在按<bpt i="1">&lt;b&gt;</bpt>开始<ept i="1">&lt;/b&gt;</ept>。</seg></tuv>
      <tuv xml:lang="de-DE"><seg>Drücken Sie jetzt <hi type="b">Start</hi>.</seg></tuv>
      <tuv xml:lang="zh-TW"><seg>現在按開始。</seg></tuv>
    </tu>
    <tu>
      <tuv lang="EN"><seg>Save &amp; close<it pos="begin">{\b<sub>note</sub>}</it></seg></tuv>
      <tuv xml:lang="ZH-HANS"><seg><![CDATA[保存并关闭]]></seg></tuv>
    </tu>
    <tu>
      <tuv xml:lang="pt-BR"><seg>Olá</seg></tuv>
      <tuv xml:lang="zh-CN"><seg>你好</seg></tuv>
    </tu>
    <tu>
      <tuv xml:lang="en"><seg>Traditional only</seg></tuv>
      <tuv xml:lang="zh-TW"><seg>只有繁體</seg></tuv>
    </tu>
  </body>
</tmx>
)";

} // namespace

// The entries cover XML metacharacters, blanks at both ends, CR/LF and tab, characters outside the
// BMP, and a created time of 0. They also include two entries for the same segment with different
// origins, which count as two units.
TEST(MemoryTmxTest, ExportImportExportGivesTheSameFile)
{
    TempDir dir;
    SqliteMemoryStore original;
    open(original, dir.file("original.sqlite"));
    put(original, {
                      entry("lienzh", "Hello, world.", "你好，世界。", MemoryOrigin::Machine, kNow, kNow + 3600, 4),
                      entry("lienzh", "Hello, world.", "您好，世界。", MemoryOrigin::Reviewed, kNow + 10),
                      entry("dezh", "Grüße & <Tags> \"quoted\" 'x'", "问候 & <标签>", MemoryOrigin::Machine, kNow),
                      entry("ja", " leading and trailing blanks ", " 前后空格 ", MemoryOrigin::Reviewed, kNow),
                      entry("fr", "line\r\nbreaks\nand\ttabs", "换\r\n行", MemoryOrigin::Machine, kNow),
                      entry("eszh", "𠀀 outside the BMP 😀", "鿏 𠀀", MemoryOrigin::Reviewed, 0),
                  });
    std::size_t units = 0;
    std::string error;
    const std::string first = dir.file("first.tmx");
    ASSERT_TRUE(ExportTmx(original, first, std::nullopt, &units, &error)) << error;
    EXPECT_EQ(units, 6u);

    SqliteMemoryStore copy;
    open(copy, dir.file("copy.sqlite"));
    TmxImportReport report;
    // The import is given Machine as the origin and kNow + 999 as the time. Yet the copy equals
    // the original, so origin and times are taken from the file's x-origin property and dates
    // whenever they are present.
    ASSERT_TRUE(ImportTmx(copy, first, MemoryOrigin::Machine, kNow + 999, &report, &error)) << error;
    EXPECT_EQ(report.units, 6u);
    EXPECT_EQ(report.added, 6u);
    EXPECT_TRUE(report.skipped.empty());
    // The comparison covers every field, including created, changed, lastUsed and the use count.
    EXPECT_EQ(entriesOf(copy), entriesOf(original));
    const std::string second = dir.file("second.tmx");
    ASSERT_TRUE(ExportTmx(copy, second, std::nullopt, nullptr, &error)) << error;
    // The second export is byte-identical to the first, so the export is deterministic for equal
    // entries.
    EXPECT_EQ(readFile(second), readFile(first));

    // what a TMX file must say about itself, and an origin chosen
    const std::string text = readFile(first);
    // The expected parts include: the header attributes; "de" as the source language of a dezh
    // entry; kNow and kNow + 3600 as TMX dates with a use count of 4; ampersands and angle
    // brackets escaped while quotes are left as they are; and a CR written as &#13;, so it
    // survives an XML parser's line-end normalization.
    for (const char* part : {"<tmx version=\"1.4\">", "creationtool=\"lindora-translated\"", "creationtoolversion=",
                             "segtype=\"paragraph\"", "o-tmf=", "adminlang=\"en\"", "srclang=\"*all*\"",
                             "datatype=\"plaintext\"", "<tu srclang=\"de\" creationdate=\"20231114T221320Z\"",
                             "lastusagedate=\"20231114T231320Z\" usagecount=\"4\"",
                             "<prop type=\"x-origin\">reviewed</prop>", "<tuv xml:lang=\"en\">", "<tuv xml:lang=\"zh-CN\">",
                             "<seg>Grüße &amp; &lt;Tags&gt; \"quoted\" 'x'</seg>", "<seg>line&#13;\nbreaks"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    const std::string reviewed = dir.file("reviewed.tmx");
    // Filtering by Reviewed exports only the three reviewed entries out of the six.
    ASSERT_TRUE(ExportTmx(original, reviewed, MemoryOrigin::Reviewed, &units, &error)) << error;
    EXPECT_EQ(units, 3u);
    EXPECT_EQ(readFile(reviewed).find("<prop type=\"x-origin\">machine</prop>"), std::string::npos);
}

TEST(MemoryTmxTest, ReadsOtherToolsFilesInUtf8AndUtf16)
{
    // The same file in four encodings, each imported into a fresh store so that the counts are
    // checked per encoding.
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"UTF-8", kOtherToolsFile},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + std::string(kOtherToolsFile)},
        {"UTF-16LE", utf16(kOtherToolsFile, false)},
        {"UTF-16BE", utf16(kOtherToolsFile, true)},
    };
    for (const auto& file : files) {
        TempDir dir;
        SqliteMemoryStore store;
        open(store, dir.file("memory.sqlite"));
        TmxImportReport report;
        std::string error;
        ASSERT_TRUE(ImportTmx(store, dir.write("other.tmx", file.bytes), MemoryOrigin::Reviewed, kNow, &report,
                              &error))
            << file.what << ": " << error;
        // Four <tu> units give three entries. The first unit gives two entries: en and de sources,
        // each with the zh-CN target, while zh-TW is ignored. The second gives one: the TMX 1.1
        // "lang" attribute and the upper-case codes are accepted. The pt-BR unit and the
        // Traditional-only unit are skipped, and each skip is counted under its reason.
        EXPECT_EQ(report.units, 4u) << file.what;
        EXPECT_EQ(report.added, 3u) << file.what;
        EXPECT_EQ(report.skipped, (std::map<std::string, std::size_t>{{"language pt-BR", 1},
                                                                       {"no simplified Chinese <tuv>", 1}}))
            << file.what;
        // The first unit's creationdate becomes both created and changed, and its usagecount of 7
        // goes to both of its entries. Inline codes are dropped along with their content, but the
        // text inside <hi> is kept. The unit without dates gets the import time, kNow. CDATA is
        // read as text.
        const std::int64_t created = *ParseTmxDate("20230102T030405Z");
        EXPECT_EQ(entriesOf(store),
                  (std::vector<MemoryEntry>{
                      {"lienzh", "Press Start now.", "现在按开始。", MemoryOrigin::Reviewed, created, created, {}, 7},
                      {"dezh", "Drücken Sie jetzt Start.", "现在按开始。", MemoryOrigin::Reviewed, created, created, {}, 7},
                      {"lienzh", "Save & close", "保存并关闭", MemoryOrigin::Reviewed, kNow, kNow, {}, 0},
                  }))
            << file.what;
    }
}

TEST(MemoryTmxTest, RefusesAMalformedFileWithItsLineAndImportsNothing)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tmx version=\"1.4\">\n"
                             "<header srclang=\"en\"/>\n<body>\n";
    const std::string good = "<tu><tuv xml:lang=\"en\"><seg>Good</seg></tuv>"
                             "<tuv xml:lang=\"zh-CN\"><seg>好</seg></tuv></tu>\n";
    const struct {
        const char* what;
        std::string bytes;
        std::string reason;
    } cases[] = {
        {"not XML", "hello", "line 1: "},
        {"empty file", "", "line "},
        {"another root", "<?xml version=\"1.0\"?>\n<html><body/></html>", "line 2: not a TMX file: the root element is <html>"},
        {"no body", "<tmx version=\"1.4\">\n<header/>\n</tmx>", "line 3: no <body> element"},
        {"an element never closed", head + good + "<tu><tuv xml:lang=\"en\"><seg>x</seg></tuv>\n</body></tmx>",
         "line 7: Opening and ending tag mismatch"},
        {"cut off", head + good + "<tu><tuv xml:lang=\"en\"><se", "line 6: "},
        {"tuv without a language", head + good + "<tu>\n<tuv><seg>x</seg></tuv></tu></body></tmx>",
         "line 7: <tuv> without xml:lang"},
        {"tuv without seg", head + good + "<tu>\n<tuv xml:lang=\"en\">\n</tuv></tu></body></tmx>",
         "line 7: <tuv> without <seg>"},
        {"tu without tuv", head + good + "\n<tu>\n</tu></body></tmx>", "line 7: <tu> without <tuv>"},
        {"a date that is none", head + good + "<tu creationdate=\"2024-01-31\"><tuv xml:lang=\"en\"><seg>x</seg></tuv></tu>",
         "line 6: creationdate \"2024-01-31\" is not a date"},
        {"an unknown origin", head + good + "<tu><prop type=\"x-origin\">human</prop></tu></body></tmx>",
         "line 6: x-origin \"human\" is not machine or reviewed"},
        {"an undefined entity", head + good + "<tu><tuv xml:lang=\"en\"><seg>a&nbsp;b</seg></tuv></tu></body></tmx>",
         "line 6: "},
        {"an external entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE tmx [<!ENTITY secret SYSTEM \"/etc/passwd\">]>\n" +
                                   head.substr(head.find("<tmx")) + good +
                                   "<tu><tuv xml:lang=\"en\"><seg>&secret;</seg></tuv></tu></body></tmx>",
         "line 7: entity references are not read"},
        {"bytes that are not UTF-8", head + good + "<tu><tuv xml:lang=\"en\"><seg>\xFF\xFE</seg></tuv></tu></body></tmx>",
         "line 6: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        SqliteMemoryStore store;
        open(store, dir.file("memory.sqlite"));
        // Each store starts with one entry, and a refused import must leave exactly that entry:
        // the import is all or nothing.
        put(store, {entry("lienzh", "Kept", "保留", MemoryOrigin::Reviewed, kNow)});
        std::string error;
        EXPECT_FALSE(ImportTmx(store, dir.write("bad.tmx", c.bytes), MemoryOrigin::Reviewed, kNow, nullptr, &error))
            << c.what;
        // rfind(reason, 0) == 0 is a prefix check. Several reasons stop at "line N: " because the
        // rest of the message is the XML parser's own.
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.what << ": " << error;
        const auto kept = entriesOf(store);
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_EQ(kept.front().source, "Kept") << c.what;
    }
}

TEST(MemoryTmxTest, CommandLineExportsAndImports)
{
    TempDir dir;
    const std::string memory = dir.file("memory.sqlite");
    {
        // The store is closed at the end of this block, before the program opens the same file.
        SqliteMemoryStore store;
        open(store, memory);
        put(store, {entry("lienzh", "Yes.", "是。", MemoryOrigin::Reviewed, kNow),
                    entry("lienzh", "No.", "不。", MemoryOrigin::Machine, kNow)});
    }
    const std::string tmx = dir.file("out.tmx");
    // Options may follow the subcommand. With --origin reviewed, only one of the two entries is
    // exported.
    auto outcome = run({"memory", "export", tmx, "--memory", memory, "--origin", "reviewed"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
    EXPECT_EQ(outcome.output, "exported 1 entry to " + tmx + "\n");

    const std::string copy = dir.file("copy.sqlite");
    // Options may also come before the subcommand. The copy file does not exist yet and receives
    // the imported entry.
    outcome = run({"--memory", copy, "memory", "import", tmx});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
    EXPECT_EQ(outcome.output, "imported " + tmx + ": 1 units, 1 new entries, 0 replaced\n");
    // Imported as machine entries, the other tool's file reports its skipped pt-BR segment on a
    // line of its own in the output.
    outcome = run({"memory", "import", dir.write("other.tmx", kOtherToolsFile), "--memory", copy, "--origin",
                   "machine"});
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
    EXPECT_NE(outcome.output.find("skipped 1 segment: language pt-BR\n"), std::string::npos) << outcome.output;

    const std::string broken = dir.write("broken.tmx", "<tmx>\n<body>\n<tu>\n</body>");
    outcome = run({"memory", "import", broken, "--memory", copy});
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_NE(outcome.errorOutput.find(broken + ": line 4: "), std::string::npos) << outcome.errorOutput;
    EXPECT_NE(outcome.errorOutput.find("; nothing was imported"), std::string::npos) << outcome.errorOutput;

    // An exitCode of -1 means the option parser refused the arguments with a code of its own, so
    // any positive code passes. Every refusal must also name its cause in the error output.
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } refusals[] = {
        {{"memory", "export", tmx}, 2, "memory export needs --memory FILE"},
        {{"memory", "export", tmx, "--memory", dir.file("missing.sqlite")}, 1, "no translation memory at"},
        // refused by the option parser, with its own exit codes
        {{"memory", "import", dir.file("missing.tmx"), "--memory", copy}, -1, "missing.tmx"},
        {{"memory", "export", tmx, "--memory", memory, "--origin", "human"}, -1, "human"},
        {{"memory"}, -1, "subcommand"},
    };
    for (const auto& r : refusals) {
        outcome = run(r.arguments);
        if (r.exitCode < 0) {
            EXPECT_GT(outcome.exitCode, 0) << r.arguments.back();
        } else {
            EXPECT_EQ(outcome.exitCode, r.exitCode) << r.arguments.back() << ": " << outcome.errorOutput;
        }
        EXPECT_NE(outcome.errorOutput.find(r.message), std::string::npos) << outcome.errorOutput;
    }
    // Exporting from a store file that does not exist must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.sqlite")));
}

// The Translate Toolkit (Debian's python3-translate) reads what we write, and we read
// what it writes.
TEST(MemoryTmxTest, AnotherToolReadsTheFilesBackAndWritesFilesWeRead)
{
    // The other tool runs under python3. The test is skipped when its TMX module cannot be
    // imported.
    const std::string python = "/usr/bin/python3";
    lindora::ProgramRun probe;
    probe.argv = {python, "-c", "import translate.storage.tmx"};
    if (lindora::RunProgram(probe).exitCode != 0) {
        GTEST_SKIP() << "python3-translate is not installed (scripts/setup.sh installs it)";
    }
    TempDir dir;
    SqliteMemoryStore store;
    open(store, dir.file("memory.sqlite"));
    // The ampersand and angle brackets must come back unescaped through the other tool's reader.
    put(store, {entry("lienzh", "Save & close", "保存并关闭", MemoryOrigin::Reviewed, kNow),
                entry("lienzh", "Open <file>", "打开 <文件>", MemoryOrigin::Machine, kNow)});
    std::string error;
    const std::string ours = dir.file("ours.tmx");
    ASSERT_TRUE(ExportTmx(store, ours, std::nullopt, nullptr, &error)) << error;

    lindora::ProgramRun read;
    read.argv = {python, "-c",
                 "import sys\n"
                 "from translate.storage import tmx\n"
                 "store = tmx.tmxfile.parsefile(sys.argv[1])\n"
                 "for unit in store.units:\n"
                 "    print(unit.source + '|' + unit.target)\n",
                 ours};
    auto outcome = lindora::RunProgram(read);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
    // The other tool reads the units in the order they were stored.
    EXPECT_EQ(outcome.output, "Save & close|保存并关闭\nOpen <file>|打开 <文件>\n");

    const std::string theirs = dir.file("theirs.tmx");
    lindora::ProgramRun write;
    write.argv = {python, "-c",
                  "import sys\n"
                  "from translate.storage import tmx\n"
                  "store = tmx.tmxfile(sourcelanguage='en-US')\n"
                  "store.addtranslation('Print & exit', 'en-US', '打印并退出', 'zh-CN')\n"
                  "store.addtranslation('Wie geht es?', 'de', '你好吗？', 'zh-CN')\n"
                  "store.savefile(sys.argv[1])\n",
                  theirs};
    // The other tool writes an en-US source and a de source, which are imported as lienzh and dezh
    // entries with zh-CN targets.
    outcome = lindora::RunProgram(write);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.errorOutput;
    SqliteMemoryStore imported;
    open(imported, dir.file("imported.sqlite"));
    TmxImportReport report;
    ASSERT_TRUE(ImportTmx(imported, theirs, MemoryOrigin::Reviewed, kNow, &report, &error)) << error;
    const auto entries = entriesOf(imported);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].language, "lienzh");
    EXPECT_EQ(entries[0].source, "Print & exit");
    EXPECT_EQ(entries[0].target, "打印并退出");
    EXPECT_EQ(entries[1].language, "dezh");
    EXPECT_EQ(entries[1].target, "你好吗？");
}
