// lindora-terms as the operator runs it: the built program over SQLite files in a
// temporary folder, and through lindora-dictd started on a free port.
#include "DictdProcessSupport.h"
#include "support/ConsoleCommand.h"
#include "support/Text.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace lindora {
namespace {

using ::testing::HasSubstr;

// status stays -1 when no "[exit " marker is found in the output, e.g. when the shell never
// reached the echo.
struct ToolRun {
    int status = -1;
    std::string output;
};

// The program with the arguments (each quoted for the shell), its output and exit status.
ToolRun terms(const std::vector<std::string>& arguments)
{
    // The program path is a string-literal macro joined to the surrounding quotes at compile time.
    std::string command = "'" LINDORA_TERMS_PROGRAM "'";
    for (const std::string& argument : arguments) {
        // Each single quote becomes '\'' (close the quoted text, an escaped quote, reopen), e.g.
        // O'Brien is passed as 'O'\''Brien' and reaches the program unchanged.
        command += " '" + ReplaceAll(argument, "'", "'\\''") + "'";
    }
    // stderr is merged into the captured text so error messages can be checked, and the echo
    // appends the program's exit status, e.g. "...\n[exit 2]\n".
    std::string output = RunConsoleCommand(command + " 2>&1; echo \"[exit $?]\"");
    ToolRun run;
    // The last marker is taken, so program output that itself contains "[exit " cannot be mistaken
    // for it.
    const std::size_t mark = output.rfind("[exit ");
    if (mark != std::string::npos) {
        // mark + 6 skips the six characters of "[exit "; stoi stops at the "]"; the resize then
        // leaves only the program's own text in output.
        run.status = std::stoi(output.substr(mark + 6));
        output.resize(mark);
    }
    run.output = output;
    return run;
}

// Every row of the table in 编号 order, each as its five text columns joined by "|", with a NULL
// column as empty text; an open or prepare that fails gives an empty list.
std::vector<std::string> table(const std::string& database)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // the service may be checkpointing its journal
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 单词,词义,语种,类别,地域 FROM 词汇表 ORDER BY 编号", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < 5; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                // The separator goes before every column but the first, e.g.
                // "bank|银行/河岸|英语|金融|中国大陆".
                row += (c ? "|" : "") + std::string(text ? text : "");
            }
            rows.push_back(row);
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The seed's start-up slice as the seed builder makes it (domain terms first, regions
// from the dictionary's marks, a quote, a character outside GBK), with a translator's
// own rows after it: several meanings, commas, quotes, line breaks, markup.
constexpr const char* kSeedSlice =
    "INSERT INTO 词汇表 VALUES(435469,'aspirin','阿司匹林','英语','医学','中国大陆');"
    "INSERT INTO 词汇表 VALUES(435470,'hydrogen','氢','英语','化学','中国大陆');"
    "INSERT INTO 词汇表 VALUES(435471,'meitnerium','鿏','英语','化学','中国大陆');"
    "INSERT INTO 词汇表 VALUES(435472,'butyl','丁','英语','化学','中国大陆');"
    "INSERT INTO 词汇表 VALUES(435473,'to sleep','睡','英语','通用','中国大陆');"
    "INSERT INTO 词汇表 VALUES(435476,'percent','%','英语','通用','台湾');"
    "INSERT INTO 词汇表 VALUES(435477,'to hit','打','英语','通用','香港');"
    "INSERT INTO 词汇表 VALUES(435479,'O''Brien','奥布莱恩','英语','通用','中国大陆');"
    "INSERT INTO 词汇表 VALUES(435482,'to ditch','三振','英语','通用','台湾');"
    "INSERT INTO 词汇表 VALUES(500001,'bank','银行/河岸','英语','金融','中国大陆');"
    "INSERT INTO 词汇表 VALUES(500002,'a, \"b\"','甲，乙' || char(10) || '丙','德语','通用','新加坡');"
    "INSERT INTO 词汇表 VALUES(500003,'<tag> & co','𠀀','法语','A & B','全球');";

class TermsTool : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT because gtest's ASSERT macros can only return from void functions;
    // each call writes the same seed.sqlite path.
    std::string seedSlice()
    {
        const std::string path = m_dir.file("seed.sqlite");
        EXPECT_EQ(test::WriteTermsDatabase(path, kSeedSlice), "");
        return path;
    }

    test::TempDir m_dir;
};

// For each format: export the seed's 12 rows, import them into a new database, compare rows with
// the seed's, then import again to see each one recognised as present.
TEST_F(TermsTool, TheSeedSliceComesBackEqualThroughEachFormat)
{
    const std::string seed = seedSlice();
    const std::vector<std::string> expected = table(seed);
    ASSERT_EQ(expected.size(), 12u);
    for (const char* format : {"tbx", "csv", "tsv"}) {
        SCOPED_TRACE(format);
        const std::string file = m_dir.file(std::string("slice.") + format);
        const ToolRun exported = terms({"export", file, "--database", seed});
        ASSERT_EQ(exported.status, 0) << exported.output;
        EXPECT_EQ(exported.output, "已导出 12 条到 " + file + "。\n");

        // A separate, not yet created database per format, so rows from one format's import cannot
        // count as existing for the next; the import is expected to create it.
        const std::string empty = m_dir.file(std::string("empty-") + format + ".sqlite");
        const ToolRun imported = terms({"import", file, "--database", empty});
        ASSERT_EQ(imported.status, 0) << imported.output;
        EXPECT_THAT(imported.output, HasSubstr("新词条 12 条"));
        EXPECT_THAT(imported.output, HasSubstr("导入完成：已导入 12 条。"));
        EXPECT_EQ(table(empty), expected);

        // the same file again adds nothing
        const ToolRun again = terms({"import", file, "--database", empty});
        EXPECT_EQ(again.status, 0);
        EXPECT_THAT(again.output, HasSubstr("新词条 0 条"));
        EXPECT_THAT(again.output, HasSubstr("已在词库中 12 条"));
        EXPECT_EQ(table(empty).size(), 12u);
    }
}

TEST_F(TermsTool, WorksThroughTheDictionaryService)
{
    const std::string database = m_dir.file("served.sqlite");
    ASSERT_EQ(test::WriteTermsDatabase(database, ""), "");
    test::DictdProcess service(database, m_dir.file("dictd.log"));
    ASSERT_GT(service.port(), 0) << service.log();
    const std::string address = "127.0.0.1:" + std::to_string(service.port());

    // a colleague's sheet saved by Excel in China: GBK, no header, German terms
    const std::string sheet =
        m_dir.write("glossary.csv", Utf8ToGbk("Baum,树\r\nBlatt,叶子,a comment\r\n\"kaputt\r\n"));
    // The sheet has no language column, so --language supplies 德语; category and region take 通用 and
    // 中国大陆, as the expected rows show. The third line opens a quote it never closes and is
    // reported as such, while the first two rows are written and Blatt's third column does not
    // reach the table.
    const ToolRun imported = terms({"import", sheet, "--service", address, "--language", "德语"});
    EXPECT_EQ(imported.status, 0) << imported.output;
    EXPECT_THAT(imported.output, HasSubstr("（CSV，GB18030）"));
    EXPECT_THAT(imported.output, HasSubstr("第 3 行：引号没有闭合"));
    EXPECT_EQ(table(database),
              (std::vector<std::string>{"Baum|树|德语|通用|中国大陆", "Blatt|叶子|德语|通用|中国大陆"}));

    const std::string file = m_dir.file("out.tbx");
    const ToolRun exported = terms({"export", file, "--service", address});
    EXPECT_EQ(exported.status, 0) << exported.output;
    // The TBX language section for the imported 德语 rows is expected under the code "de".
    EXPECT_THAT(m_dir.read("out.tbx"), HasSubstr("<langSec xml:lang=\"de\">"));

    // With the service killed, the export is expected to fail with exit status 1 and the
    // connection message; --connect-timeout keeps the wait for the refused connection short.
    service.kill9();
    const ToolRun refused = terms({"export", file, "--service", address, "--connect-timeout", "2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output, HasSubstr("无法连接词库服务"));
}

TEST_F(TermsTool, TellsWhatCannotWork)
{
    const std::string seed = seedSlice();
    const std::string csv = m_dir.write("a.csv", "x,y\n");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    // Each case pairs arguments with the exit status and a piece of the message: no database or
    // service given, a missing input file, a database that does not exist for export, a .dat name
    // with no format, an unknown language, a port above 65535, and a target folder that does not
    // exist.
    const std::vector<Case> cases = {
        {{"import", csv}, 2, "请给出 --database 或 --service 之一"},
        {{"import", m_dir.file("missing.tbx"), "--database", seed}, 1, "文件或文件夹不存在"},
        {{"export", m_dir.file("x.tbx"), "--database", m_dir.file("none.sqlite")}, 1, "词库文件不存在"},
        {{"export", m_dir.file("x.dat"), "--database", seed}, 2, "请用 --format 指定格式"},
        {{"import", csv, "--database", seed, "--language", "火星语"}, 2, "不认识的语种：火星语"},
        {{"import", csv, "--service", "127.0.0.1:99999"}, 1, "--service 应写成 主机:端口"},
        {{"export", m_dir.file("nowhere/x.csv"), "--database", seed}, 1, "导出失败（无法在目标文件夹中写入"},
    };
    for (const Case& c : cases) {
        const ToolRun run = terms(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_THAT(run.output, HasSubstr(c.says));
    }
    // a file that is not a database is refused, not overwritten
    const std::string notDatabase = m_dir.write("notes.sqlite", "my notes\n");
    const ToolRun run = terms({"import", csv, "--database", notDatabase});
    EXPECT_EQ(run.status, 1);
    // The byte-for-byte comparison shows the file was left as it was, not replaced by a new
    // database.
    EXPECT_EQ(m_dir.read("notes.sqlite"), "my notes\n");
}

TEST_F(TermsTool, ADryRunWritesNothingAndAFormatOptionOverridesTheName)
{
    const std::string database = m_dir.file("terms.sqlite");
    ASSERT_EQ(test::WriteTermsDatabase(database, ""), "");
    const std::string file = m_dir.write("list.dat", "one\t一\ntwo\t二\n");
    // The .dat name gives no format, so --format tsv decides it; --dry-run reports what would be
    // added and must leave the table empty.
    ToolRun run = terms({"import", file, "--database", database, "--format", "tsv", "--dry-run"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("新词条 2 条"));
    EXPECT_THAT(run.output, HasSubstr("只预览，没有写入。"));
    EXPECT_TRUE(table(database).empty());
    // The same import without --dry-run writes both rows; with no --language given they get 英语,
    // with 通用 and 中国大陆 as the other defaults.
    run = terms({"import", file, "--database", database, "--format", "tsv"});
    EXPECT_EQ(table(database),
              (std::vector<std::string>{"one|一|英语|通用|中国大陆", "two|二|英语|通用|中国大陆"}));
}

} // namespace
} // namespace lindora
