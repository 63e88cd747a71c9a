// The page's substring search answered from the substring index gives exactly the rows,
// in the order, that the scan gives, and the index stays in step with every write.
#include "DictdDatabase.h"
#include "SqlDialect.h"
#include "SqliteSubstringIndex.h"
#include "SubstringQuery.h"
#include "dictionary/DictionaryStatements.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace lindora {
namespace {

struct Unlimited final : DictdAllowance {
    bool take(std::size_t) override { return true; }
};

std::string pageSubstring(const std::string& word)
{
    return SqlDialect::translate("SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%" + word + "%'");
}

std::string insert(const std::string& word, const std::string& meaning = "义")
{
    return "insert into 词汇表(单词,词义,语种,类别,地域) values(" + SqlStringLiteral(word) + "," +
           SqlStringLiteral(meaning) + ",'英语','通用','中国大陆')";
}

// Rows whose words the look-ups below find in many ways: letter case, wildcards as text,
// quotes, Chinese words of one to four characters, a word longer than the index keeps.
std::vector<std::string> fixtureWords()
{
    std::vector<std::string> words = {
        "Bank", "bank", "BANKER", "river bank", "banquet", "O'Brien's law", "50% off", "50 percent",
        "a_c", "abc", "aXc", "100%_sure", "银行", "银行家", "中国银行", "银", "行", "行家", "鿏", "𠀀 test",
        "Ünïcode café", "ÜNÏCODE CAFÉ", "x", "ab",
        std::string(1100, 'z') + "银河" + std::string(20, 'q'),
    };
    for (int i = 0; i < 150; ++i) {
        words.push_back("bankroll " + std::to_string(i));
        if (i % 3 == 0) {
            words.push_back("储蓄银行" + std::to_string(i));
        }
    }
    return words;
}

// The look-ups, as the page types them (the page places the text as it stands).
const std::vector<std::string> kLookups = {
    "ban", "BAN", "bank", "ANKR", "banquet", "river b", "O''Brien", "''", "50%", "50", "%", "_", "a_c", "x",
    "ab", "银行", "银", "行", "行家", "中国银", "储蓄", "鿏", "𠀀", "ünïcode", "café", "CAFÉ", "银河", "zzzz",
    "no such word", "zq", "7",
};

class SubstringIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // the same rows in two files: one with the index, one without it (the scan)
        m_indexedFile = m_dir.file("indexed.sqlite");
        m_scanFile = m_dir.file("scan.sqlite");
        ASSERT_EQ(test::WriteTermsDatabase(m_indexedFile, ""), "");
        ASSERT_EQ(test::WriteTermsDatabase(m_scanFile, ""), "");
        std::string error;
        ASSERT_TRUE(DictdDatabase::prepareFile(m_indexedFile, error, [this](const std::string& line) {
            m_log.push_back(line);
        })) << error;
        ASSERT_TRUE(m_indexed.open(m_indexedFile, error)) << error;
        ASSERT_TRUE(m_scan.open(m_scanFile, error)) << error;
        std::vector<std::string> inserts;
        for (const auto& word : fixtureWords()) {
            inserts.push_back(insert(word));
        }
        ASSERT_TRUE(m_indexed.executeBatch(inserts, error)) << error;
        ASSERT_TRUE(m_scan.executeBatch(inserts, error)) << error;
    }

    void writeBoth(const std::string& statement)
    {
        std::string error;
        const std::string sql = SqlDialect::translate(statement);
        ASSERT_TRUE(m_indexed.execute(sql, {}, error)) << statement << ": " << error;
        ASSERT_TRUE(m_scan.execute(sql, {}, error)) << statement << ": " << error;
    }

    static std::vector<std::string> rows(DictdDatabase& db, const std::string& statement)
    {
        Unlimited allowance;
        int columns = 0;
        std::vector<std::string> cells;
        std::string error;
        EXPECT_TRUE(db.query(statement, allowance, columns, cells, error)) << statement << ": " << error;
        return cells;
    }

    void expectSameAsScan(const char* when)
    {
        SCOPED_TRACE(when);
        for (const auto& word : kLookups) {
            const std::string statement = pageSubstring(word);
            const auto scanned = rows(m_scan, statement);
            EXPECT_EQ(rows(m_indexed, statement), scanned) << word;
            // and without TOP: every row
            const std::string all = "SELECT * FROM 词汇表 WHERE 单词 LIKE '%" + word + "%'";
            EXPECT_EQ(rows(m_indexed, all), rows(m_scan, all)) << word;
        }
    }

    test::TempDir m_dir;
    std::string m_indexedFile;
    std::string m_scanFile;
    std::vector<std::string> m_log;
    DictdDatabase m_indexed;
    DictdDatabase m_scan;
};

TEST(SubstringQueryTest, RecognizesThePageShapeOnly)
{
    const auto q = SubstringQuery::recognize(pageSubstring("O''Brien 50%"));
    ASSERT_TRUE(q);
    EXPECT_EQ(q->table, "词汇表");
    EXPECT_EQ(q->pattern, "%O'Brien 50%%");
    EXPECT_EQ(q->limit, 100);
    EXPECT_EQ(q->phraseQuery(3), "\"O'Brien 50\"");
    const SubstringQuery quoted{"t", "%a\"bc_de%银行家%", {}};
    EXPECT_EQ(quoted.phraseQuery(3), "\"a\"\"bc\" AND \"银行家\"");
    const SubstringQuery wide{"t", "%a银_行b%", {}};
    EXPECT_EQ(wide.wideCharacters(), (std::vector<std::string>{"银", "行"}));
    for (const char* other : {
             "SELECT 单词 FROM 词汇表 WHERE 单词 LIKE '%a%'",
             "SELECT * FROM 词汇表 WHERE 单词 LIKE '%a%' ESCAPE '\\'",
             "SELECT * FROM 词汇表 WHERE 单词 LIKE '%a%' OR 1=1",
             "SELECT * FROM 词汇表 WHERE 词义 LIKE '%a%'",
             "SELECT * FROM 词汇表 WHERE 单词 LIKE '%a%' LIMIT 5 OFFSET 2",
             "SELECT * FROM 词汇表 WHERE 单词 LIKE '%a%'; DROP TABLE 词汇表",
             "SELECT * FROM 词汇表 WHERE 单词 LIKE '%a%' -- comment",
             "SELECT * FROM 词汇表 WHERE 单词 LIKE '%a",
         }) {
        EXPECT_FALSE(SubstringQuery::recognize(other)) << other;
    }
}

TEST_F(SubstringIndexTest, GivesTheScansRowsAndOrderAndStaysInStepWithWrites)
{
    expectSameAsScan("as filled");

    // changes: the page's own statements, and what other clients may send
    writeBoth(insert("new bank"));
    writeBoth(insert("新银行"));
    writeBoth("update 词汇表 set 单词='renamed',词义='改名',语种='英语',类别='数学',地域='香港' where 单词='Bank'");
    writeBoth("update 词汇表 set 单词='中国人民银行' where 单词='银行家'");
    writeBoth("update 词汇表 set 编号=编号+100000 where 单词='行家'");
    writeBoth("update 词汇表 set 词义='只改词义' where 单词 like 'bankroll 1%'");
    writeBoth("delete * from 词汇表 where 单词='river bank'");
    writeBoth("delete from 词汇表 where 单词 like '储蓄银行1%'");
    writeBoth("insert or replace into 词汇表(编号,单词,词义) select 编号,'replaced 银',词义 from 词汇表 where 单词='abc'");
    expectSameAsScan("after adds, changes and deletes");

    std::string error;
    ASSERT_TRUE(m_indexed.executeBatch({insert("batch bank"), "delete from 词汇表 where 单词='banquet'"}, error));
    ASSERT_TRUE(m_scan.executeBatch({insert("batch bank"), "delete from 词汇表 where 单词='banquet'"}, error));
    // a batch that fails leaves the index as the rows: as before it
    EXPECT_FALSE(m_indexed.executeBatch({insert("lost bank"), "insert into nowhere values(1)"}, error));
    expectSameAsScan("after batches");
}

TEST_F(SubstringIndexTest, OtherProgramsWritingTheFileKeepTheIndexInStep)
{
    // lindora-terms and the sqlite3 shell write the file without the service's rules
    const std::vector<std::string> writes = {insert("bankruptcy court", "破产法院"),
                                             "delete from 词汇表 where 单词='BANKER'",
                                             "update 词汇表 set 单词='银行卡' where 单词='银'"};
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_indexedFile.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    for (const auto& statement : writes) {
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << statement;
    }
    sqlite3_close(db);
    std::string error;
    ASSERT_TRUE(m_scan.executeBatch(writes, error)) << error;
    expectSameAsScan("after writes of another program");
}

TEST_F(SubstringIndexTest, LookUpsAreAnsweredFromTheIndex)
{
    // emptied behind the service's back, the index answers nothing: the look-ups use it
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m_indexedFile.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO 词汇表_trigram(词汇表_trigram) VALUES('delete-all'); DELETE FROM 词汇表_chars",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (const char* word : {"bank", "银", "银行"}) {
        EXPECT_TRUE(rows(m_indexed, pageSubstring(word)).empty()) << word;
        EXPECT_FALSE(rows(m_scan, pageSubstring(word)).empty()) << word;
    }
    // short Latin look-ups are the scan's
    EXPECT_EQ(rows(m_indexed, pageSubstring("ab")), rows(m_scan, pageSubstring("ab")));
}

TEST_F(SubstringIndexTest, ClientsCannotReachTheIndex)
{
    const std::vector<std::string> refused = {
        "SELECT rowid FROM 词汇表_trigram WHERE 词汇表_trigram MATCH 'bank'",
        "SELECT * FROM 词汇表_trigram_data",
        "SELECT * FROM 词汇表_chars",
        "SELECT * FROM lindora_positions",
        "INSERT INTO 词汇表_trigram(rowid, 单词) VALUES (1, 'planted')",
        "INSERT INTO 词汇表_trigram(词汇表_trigram) VALUES ('delete-all')",
        "DELETE FROM 词汇表_chars",
        "DROP TRIGGER 词汇表_index_insert",
        "DROP TABLE 词汇表_trigram",
        "CREATE TRIGGER 词汇表_index_evil AFTER INSERT ON 词汇表 BEGIN DELETE FROM 词汇表; END",
        "SELECT * FROM 词汇表 WHERE 编号 IN (SELECT 编号 FROM 词汇表_chars)",
        "PRAGMA data_version",
    };
    for (const auto& statement : refused) {
        std::string error;
        EXPECT_FALSE(m_indexed.execute(statement, {}, error)) << statement;
        EXPECT_EQ(error, "not allowed") << statement;
    }
    // the index's own tables are also read-only to every statement of a client
    std::string error;
    EXPECT_FALSE(m_indexed.execute("UPDATE 词汇表_trigram_config SET v = 0", {}, error));
    // and the look-up of a client without the right to the table is refused as before
    DictdDatabase other;
    DictdLimits limits;
    limits.tables = {"别的表"};
    ASSERT_TRUE(other.open(m_indexedFile, error, limits));
    Unlimited allowance;
    int columns = 0;
    std::vector<std::string> cells;
    EXPECT_FALSE(other.query(pageSubstring("bank"), allowance, columns, cells, error));
    EXPECT_EQ(error, "not allowed");
    EXPECT_EQ(rows(m_indexed, pageSubstring("bank")).size(), 100u * 6);
}

TEST_F(SubstringIndexTest, AnExistingDatabaseGetsItsIndexAtFirstStartWithALogLine)
{
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_EQ(m_log[0], "building the substring index of 词汇表 (0 terms)");
    EXPECT_NE(m_log[1].find("substring index of 词汇表 built in"), std::string::npos);
    // the scan file has rows and no index: its first start builds it from them
    m_scan.close();
    std::vector<std::string> log;
    std::string error;
    ASSERT_TRUE(DictdDatabase::prepareFile(m_scanFile, error, [&](const std::string& l) { log.push_back(l); }));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "building the substring index of 词汇表 (" + std::to_string(fixtureWords().size()) +
                          " terms)");
    // and a later start finds it there
    log.clear();
    ASSERT_TRUE(DictdDatabase::prepareFile(m_scanFile, error, [&](const std::string& l) { log.push_back(l); }));
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(m_scan.open(m_scanFile, error));
    for (const auto& word : kLookups) {
        EXPECT_EQ(rows(m_scan, pageSubstring(word)), rows(m_indexed, pageSubstring(word))) << word;
    }
}

} // namespace
} // namespace lindora
