// The service's pieces in-process: dialect translation, statement splitting, command
// reading and a session over an in-memory database.
#include "DictdCommand.h"
#include "DictdDatabase.h"
#include "DictdMemoryBudget.h"
#include "DictdRefusalLog.h"
#include "DictdSession.h"
#include "SqlDialect.h"
#include "support/Text.h"

#include <gtest/gtest.h>
#include <memory>

namespace lindora {
namespace {

TEST(SqlDialect, TranslatesThePageStatementsAndLeavesOthers)
{
    const std::pair<std::string, std::string> cases[] = {
        {"SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%ab%'",
         "SELECT * FROM 词汇表 WHERE 单词 LIKE'%ab%'\nLIMIT 100"},
        {"  select top 5 单词 from 词汇表 order by 编号 desc ; ",
         "select 单词 from 词汇表 order by 编号 desc\nLIMIT 5"},
        {"SELECT DISTINCT TOP 3 语种 FROM 词汇表", "SELECT DISTINCT 语种 FROM 词汇表\nLIMIT 3"},
        {"delete * from 词汇表 where 编号=5", "delete FROM 词汇表 where 编号=5"},
        {"DELETE  *  FROM 词汇表", "DELETE FROM 词汇表"},
        // not the dialect: unchanged
        {"SELECT * FROM 词汇表 WHERE 单词='TOP 5'", "SELECT * FROM 词汇表 WHERE 单词='TOP 5'"},
        {"SELECT TOPIC FROM t", "SELECT TOPIC FROM t"},
        {"SELECT TOP 10PERCENT * FROM t", "SELECT TOP 10PERCENT * FROM t"},
        {"delete from 词汇表 where 单词='delete * from'", "delete from 词汇表 where 单词='delete * from'"},
        {"update 词汇表 set 单词='x' where 编号=1", "update 词汇表 set 单词='x' where 编号=1"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(SqlDialect::translate(in), out) << in;
    }
}

TEST(SqlDialect, SplitsOnlyAtSemicolonsOutsideQuotesAndComments)
{
    const auto pieces =
        SqlDialect::split("insert into t values('a;b'); -- c;d\n"
                          "insert into t values(\"x;\"\"y\"); /* ; */ ;;  update t set a=[q;r]");
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], "insert into t values('a;b')");
    EXPECT_EQ(pieces[1], " -- c;d\ninsert into t values(\"x;\"\"y\")");
    EXPECT_EQ(pieces[2], "  update t set a=[q;r]");
    EXPECT_TRUE(SqlDialect::split(" ; -- only a comment\n ;").empty());
}

TEST(DictdCommand, ReadsEveryLayoutAndRefusesMalformedArguments)
{
    using Kind = DictdCommand::Kind;
    auto cmd = DictdCommand::read(Utf8ToGbk("查询\r\nSELECT 1\r\nFROM t"));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->kind, Kind::Query);
    EXPECT_EQ(cmd->statement, "SELECT 1\r\nFROM t");

    const std::string raw("raw\r\nbytes\0x\0", 13);
    cmd = DictdCommand::read(Utf8ToGbk("有执行\r\ninsert into t values(?)") + "\r\n" + raw);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->kind, Kind::ExecuteParam);
    EXPECT_EQ(cmd->statement, "insert into t values(?)");
    EXPECT_EQ(cmd->parameter, raw);

    cmd = DictdCommand::read(Utf8ToGbk("读所有\r\n7\r\n1\r\n2\r\n6\r\n"));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->kind, Kind::ReadAll);
    EXPECT_EQ(cmd->recordSet, 7);
    EXPECT_EQ(cmd->fields, (std::vector<std::int32_t>{1, 2, 6}));

    cmd = DictdCommand::read(Utf8ToGbk("读\r\n-3\r\n2"));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->kind, Kind::ReadField);
    EXPECT_EQ(cmd->recordSet, -3);
    EXPECT_EQ(cmd->field, 2);

    cmd = DictdCommand::read(Utf8ToGbk("到前一记录\r\n2147483647"));
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->kind, Kind::MovePrevious);
    EXPECT_EQ(cmd->recordSet, 2147483647);

    const std::string refused[] = {
        "",
        "查询",              // no CR LF after the word
        "查 询\r\nSELECT 1", // unknown word
        "QUERY\r\nSELECT 1",
        "读\r\n1", // field missing
        "读\r\n1\r\nx",
        "读所有\r\n1\r\n",               // no field
        "读记录\r\n1\r\n1\r\n\r\n2\r\n", // empty field line
        "到首记录\r\n2147483648",        // does not fit 32 bits
        "到首记录\r\n 1",
        "到首记录\r\n",
        "关闭记录集\r\n1\r\n",
        "有执行\r\nno parameter line",
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(DictdCommand::read(Utf8ToGbk(text))) << text;
    }
}

class DictdSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(m_db.open(":memory:", error)) << error;
        for (const char* row :
             {"('alpha','甲','英语','数学','中国大陆')", "('beta','乙','英语','通用','台湾')",
              "('gamma','丙','英语','通用','香港')"}) {
            ASSERT_EQ(run("无执行", std::string("insert into 词汇表(单词,词义,语种,类别,地域) values") + row),
                      "1");
        }
    }

    // Sends a command word and its argument text (UTF-8, sent as GB18030); the reply in UTF-8.
    std::string run(const std::string& word, const std::string& args)
    {
        return Gb18030ToUtf8(m_session.handle(Utf8ToGb18030(word + "\r\n" + args)));
    }

    DictdDatabase m_db;
    DictdMemoryBudget m_budget{1024u * 1024u * 1024u};
    std::shared_ptr<DictdMemoryBudget::Account> m_account = m_budget.account("127.0.0.1");
    DictdSession m_session{m_db, *m_account};
};

TEST_F(DictdSessionTest, CursorMovesLikeARecordSet)
{
    const std::string rs = run("查询", "SELECT * FROM 词汇表 ORDER BY 编号");
    ASSERT_EQ(rs, "1");
    EXPECT_EQ(run("首记录前", rs), "0");
    EXPECT_EQ(run("读", rs + "\r\n2"), "alpha");
    EXPECT_EQ(run("读记录", rs + "\r\n2\r\n3\r\n6\r\n"), "alpha\r\n甲\r\n中国大陆\r\n");
    EXPECT_EQ(run("到后一记录", rs), "1");
    EXPECT_EQ(run("读", rs + "\r\n6"), "台湾");
    EXPECT_EQ(run("到尾记录", rs), "1");
    EXPECT_EQ(run("读", rs + "\r\n2"), "gamma");
    EXPECT_EQ(run("到后一记录", rs), "1");
    EXPECT_EQ(run("尾记录后", rs), "1");
    EXPECT_EQ(run("读", rs + "\r\n2"), "0"); // no current record
    EXPECT_EQ(run("到后一记录", rs), "0");   // cannot move past the end
    EXPECT_EQ(run("到首记录", rs), "1");
    EXPECT_EQ(run("到前一记录", rs), "1");
    EXPECT_EQ(run("首记录前", rs), "1");
    EXPECT_EQ(run("读", rs + "\r\n7"), "0"); // no such field
    EXPECT_EQ(run("读所有", rs + "\r\n2\r\n4\r\n"), "alpha\r\n英语\r\nbeta\r\n英语\r\ngamma\r\n英语\r\n");

    // Requery sees rows added since, and starts on the first row again
    ASSERT_EQ(run("无执行", "insert into 词汇表(单词) values('delta')"), "1");
    EXPECT_EQ(run("重新查询", rs), "1");
    EXPECT_EQ(run("读所有", rs + "\r\n2\r\n"), "alpha\r\nbeta\r\ngamma\r\ndelta\r\n");
    EXPECT_EQ(run("首记录前", rs), "0");

    EXPECT_EQ(run("关闭记录集", rs), "1");
    EXPECT_EQ(run("读", rs + "\r\n2"), "0");
    EXPECT_EQ(run("关闭记录集", rs), "0");
    EXPECT_EQ(m_session.openRecordSets(), 0u);
}

TEST_F(DictdSessionTest, EmptyResultStandsBeforeFirstAndAfterLast)
{
    const std::string rs = run("查询", "SELECT * FROM 词汇表 WHERE 单词='none'");
    ASSERT_NE(rs, "0");
    EXPECT_EQ(run("首记录前", rs), "1");
    EXPECT_EQ(run("尾记录后", rs), "1");
    EXPECT_EQ(run("读所有", rs + "\r\n1\r\n"), "");
    EXPECT_EQ(run("读记录", rs + "\r\n1\r\n"), "0");
    EXPECT_EQ(run("到首记录", rs), "0");
}

TEST_F(DictdSessionTest, ListValuesKeepTheirColumnsAndEmptyValues)
{
    ASSERT_EQ(
        run("无执行",
            "insert into 词汇表(单词,词义,语种) values('multi','line one' || char(13,10) || 'line two','')"),
        "1");
    const std::string rs = run("查询", "SELECT 单词,词义,语种,类别 FROM 词汇表 WHERE 单词='multi'");
    // a CR LF inside a value would be taken as a separator by the client
    EXPECT_EQ(run("读所有", rs + "\r\n1\r\n2\r\n3\r\n4\r\n"), "multi\r\nline one\nline two\r\n\r\n\r\n");
    // a single read gives the value as it is
    EXPECT_EQ(run("读", rs + "\r\n2"), "line one\r\nline two");
}

TEST_F(DictdSessionTest, RefusesWhatItCannotDoWithZero)
{
    const std::pair<std::string, std::string> cases[] = {
        {"无执行", "selec * from 词汇表"},
        {"无执行", "insert into 没有的表 values(1)"},
        {"无执行", "delete from 词汇表; drop table 词汇表"}, // one statement per command
        {"查询", "SELECT * FROM 不存在"},
        {"读", "99\r\n1"},
        {"读所有", "1\r\n1\r\n"},
        {"多句执行", ""},
        {"未知\r\n", "x"},
    };
    for (const auto& [word, args] : cases) {
        EXPECT_EQ(run(word, args), "0") << word << " " << args;
        EXPECT_FALSE(m_session.lastOutcome().answered);
        EXPECT_FALSE(m_session.lastOutcome().reason.empty());
    }
    // text that is not GB18030 (a lead byte with no trail byte) is refused, not stored with "?"
    EXPECT_EQ(m_session.handle(Utf8ToGbk("无执行\r\ninsert into 词汇表(单词) values('") + "\x81" + "')"),
              "0");
    const std::string rs = run("查询", "SELECT count(*) FROM 词汇表");
    EXPECT_EQ(run("读", rs + "\r\n1"), "3");
}

// What a client's statement may do: rows of the terminology table, nothing else. Each
// refused statement is answered "0" as "not allowed" (or not read-only for "查询").
TEST_F(DictdSessionTest, StatementsMayOnlyReadAndWriteRowsOfTheTerminologyTable)
{
    const std::pair<std::string, std::string> refused[] = {
        {"无执行", "CREATE TABLE other(a)"},
        {"无执行", "CREATE TEMP TABLE other(a)"},
        {"无执行", "CREATE TRIGGER t AFTER INSERT ON 词汇表 BEGIN UPDATE 词汇表 SET 词义='x'; END"},
        {"无执行", "CREATE VIEW v AS SELECT * FROM 词汇表"},
        {"无执行", "CREATE INDEX i ON 词汇表(词义)"},
        {"无执行", "CREATE VIRTUAL TABLE f USING fts5(a)"},
        {"无执行", "DROP TABLE 词汇表"},
        {"无执行", "DROP INDEX 词汇表_单词"},
        {"无执行", "ALTER TABLE 词汇表 ADD COLUMN x"},
        {"无执行", "ALTER TABLE 词汇表 RENAME TO y"},
        {"无执行", "UPDATE sqlite_sequence SET seq=9223372036854775807"},
        {"无执行", "DELETE FROM sqlite_sequence"},
        {"无执行", "INSERT INTO sqlite_sequence VALUES('词汇表', 5)"},
        {"无执行", "BEGIN IMMEDIATE"},
        {"无执行", "BEGIN"},
        {"无执行", "COMMIT"},
        {"无执行", "SAVEPOINT s"},
        {"多句执行", "BEGIN IMMEDIATE; insert into 词汇表(单词) values('x')"},
        {"多句执行", "insert into 词汇表(单词) values('x'); COMMIT"},
        {"无执行", "ATTACH DATABASE '/tmp/elsewhere.db' AS x"},
        {"无执行", "DETACH DATABASE x"},
        {"无执行", "PRAGMA journal_mode=DELETE"},
        {"无执行", "PRAGMA writable_schema=1"},
        {"查询", "SELECT * FROM pragma_table_info('词汇表')"},
        {"无执行", "VACUUM"},
        {"无执行", "VACUUM INTO '/tmp/dictd-copy.db'"},
        {"无执行", "REINDEX"},
        {"无执行", "ANALYZE"},
        {"查询", "SELECT * FROM sqlite_master"},
        {"查询", "SELECT * FROM sqlite_sequence"},
        {"查询", "SELECT * FROM dbstat"},
        {"查询", "SELECT load_extension('x')"},
        {"查询", "SELECT fts3_tokenizer('simple')"},
        // functions outside the list (json_patch is quadratic in its arguments)
        {"查询", "SELECT json_patch('{}', '{}')"},
        {"查询", "SELECT '{\"a\":1}' -> 'a'"},
        {"查询", "SELECT sqlite_log(1, 'x')"},
        {"查询", "SELECT rtreenode(2, x'00')"},
        // "查询" runs read-only statements only, so "重新查询" never repeats a write
        {"查询", "insert into 词汇表(单词) values('x')"},
        {"查询", "WITH a AS (SELECT 1) DELETE FROM 词汇表"},
        {"查询", "UPDATE 词汇表 SET 词义='x' RETURNING 编号"},
    };
    for (const auto& [word, statement] : refused) {
        EXPECT_EQ(run(word, statement), "0") << word << " " << statement;
        const std::string& reason = m_session.lastOutcome().reason;
        EXPECT_EQ(reason, word == "查询" && statement.find("SELECT") != 0 ? "not a read-only statement"
                                                                          : "not allowed")
            << statement;
    }
    // the refusals changed nothing: same rows, and the next number follows the last one
    EXPECT_EQ(run("无执行", "insert into 词汇表(单词,词义) values('delta','丁')"), "1");
    const std::string rs = run("查询", "SELECT 编号,单词 FROM 词汇表 ORDER BY 编号");
    EXPECT_EQ(run("读所有", rs + "\r\n1\r\n2\r\n"),
              "1\r\nalpha\r\n2\r\nbeta\r\n3\r\ngamma\r\n4\r\ndelta\r\n");

    // what the page and the terminology check send goes through
    const std::pair<std::string, std::string> allowed[] = {
        {"查询", "SELECT * FROM 词汇表 WHERE 编号>1 and 编号<4"},
        {"查询", "SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%ph%'"},
        {"查询", "SELECT 单词,词义,类别,地域 FROM 词汇表 WHERE 单词 IN ('ALPHA','beta','none')"},
        {"查询", "SELECT count(*) FROM 词汇表"},
        {"查询", "SELECT max(编号), lower(单词), length(词义), substr(单词, 2), printf('%05d', 编号), "
                 "instr(单词, 'a'), replace(单词, 'a', 'b'), trim(单词), ifnull(地域, '') FROM 词汇表"},
        {"查询", "SELECT 单词 FROM 词汇表 WHERE 单词 GLOB 'a*' OR 单词 LIKE 'b!%' ESCAPE '!'"},
        {"查询",
         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x<5) SELECT sum(x) FROM c"},
        {"查询", "SELECT * FROM (SELECT 单词 FROM 词汇表) WHERE 单词 IN (SELECT 单词 FROM 词汇表)"},
        {"无执行", "SELECT * FROM 词汇表 WHERE 编号=1"},
        {"无执行", "update 词汇表 set 词义='甲甲' where 编号=1"},
        {"无执行", "delete * from 词汇表 where 编号=4"},
        {"多句执行", "insert into 词汇表(单词) values('e1'); delete from 词汇表 where 单词='e1'"},
    };
    for (const auto& [word, statement] : allowed) {
        EXPECT_NE(run(word, statement), "0")
            << word << " " << statement << ": " << m_session.lastOutcome().reason;
    }
}

TEST(DictdDatabaseTest, OnlyTheTablesItWasStartedWithAreTheClients)
{
    DictdDatabase db;
    std::string error;
    DictdLimits limits;
    limits.tables = {"glossary"};
    ASSERT_TRUE(db.open(":memory:", error, limits)) << error;
    EXPECT_FALSE(db.execute("SELECT * FROM 词汇表", {}, error));
    EXPECT_EQ(error, "not allowed");
}

// A statement ends at its deadline, or when the stop check says its client is gone;
// either way it takes nothing with it.
TEST(DictdDatabaseTest, DeadlineAndStopCheckEndARunningStatement)
{
    const std::string runaway = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) "
                                "SELECT count(*) FROM c";
    DictdDatabase db;
    std::string error;
    DictdLimits limits;
    limits.statementTimeout = std::chrono::milliseconds(200);
    ASSERT_TRUE(db.open(":memory:", error, limits)) << error;
    EXPECT_FALSE(db.execute(runaway, {}, error));
    EXPECT_EQ(error, "ended by the time limit");
    EXPECT_EQ(db.lastEnded(), DictdDatabase::Ended::TimeLimit);
    // a batch shares one deadline and leaves nothing behind
    EXPECT_FALSE(db.executeBatch({"insert into 词汇表(单词) values('kept?')",
                                  "insert into 词汇表(单词) select 'x' from (" + runaway + ")"},
                                 error));
    EXPECT_EQ(error, "ended by the time limit");

    int checks = 0;
    db.setStopCheck([&] { return ++checks == 3; });
    EXPECT_FALSE(db.execute(runaway, {}, error));
    EXPECT_EQ(db.lastEnded(), DictdDatabase::Ended::Stopped);
    EXPECT_EQ(checks, 3);
    db.setStopCheck(nullptr);

    EXPECT_TRUE(db.execute("insert into 词汇表(单词) values('after')", {}, error)) << error;
    EXPECT_EQ(db.lastEnded(), DictdDatabase::Ended::No);
}

// Each value's room is asked for before the value is built, so a row of huge values
// is refused at the first one that does not fit, not after the whole row is held.
TEST(DictdDatabaseTest, RowsAreCountedBeforeTheyAreBuilt)
{
    struct Recorder final : DictdAllowance {
        std::vector<std::size_t> asked;
        bool take(std::size_t bytes) override
        {
            asked.push_back(bytes);
            return asked.size() < 2;
        }
    } allowance;
    DictdDatabase db;
    std::string error;
    ASSERT_TRUE(db.open(":memory:", error)) << error;
    int columns = 0;
    std::vector<std::string> cells;
    EXPECT_FALSE(db.query("SELECT randomblob(500000), randomblob(500000), randomblob(500000)", allowance,
                          columns, cells, error));
    EXPECT_EQ(error, "rows over the memory budget");
    ASSERT_EQ(allowance.asked.size(), 2u);
    EXPECT_GE(allowance.asked[0], 500000u);
    EXPECT_TRUE(cells.empty());

    // a value is capped at the length limit before anything holds it
    EXPECT_FALSE(db.execute("SELECT randomblob(1000000000)", {}, error));
    EXPECT_EQ(error, "string or blob too big");
}

TEST(DictdSessionBudget, RecordSetsAndRepliesStayWithinTheServiceBudgetAndGiveItBack)
{
    DictdDatabase db;
    std::string error;
    DictdLimits limits;
    limits.maxValueBytes = 20 * 1024 * 1024;
    ASSERT_TRUE(db.open(":memory:", error, limits)) << error;
    // one address holds at most a quarter of it
    DictdMemoryBudget budget(192u * 1024u * 1024u);
    {
        const auto account = budget.account("127.0.0.1");
        DictdSession session(db, *account);
        auto run = [&](const std::string& text) { return session.handle(Utf8ToGbk(text)); };
        // a value over the reply cap is kept, but neither read gives it
        const std::string big = run("查询\r\nSELECT zeroblob(17000000)");
        ASSERT_NE(big, "0") << session.lastOutcome().reason;
        EXPECT_GT(budget.held(), 17000000u);
        EXPECT_EQ(run("读字节集\r\n" + big + "\r\n1"), "0");
        EXPECT_EQ(session.lastOutcome().reason, "reply over its size cap");
        EXPECT_EQ(run("读所有\r\n" + big + "\r\n1\r\n"), "0");
        // the address's share has no room for a second set of that size
        const std::string second = run("查询\r\nSELECT zeroblob(17000000), zeroblob(17000000)");
        EXPECT_EQ(second, "0");
        EXPECT_EQ(session.lastOutcome().reason, "rows over the memory budget");
        EXPECT_EQ(run("关闭记录集\r\n" + big), "1");
        EXPECT_EQ(budget.held(), 0u);

        const std::string rs = run("查询\r\nSELECT zeroblob(1000)");
        EXPECT_EQ(run("读字节集\r\n" + rs + "\r\n1"), std::string(1000, '\0'));
        // a read reply is held until the next request
        EXPECT_GT(budget.held(), 2000u);
    }
    EXPECT_EQ(budget.held(), 0u);
}

// One address (all its connections) holds at most a quarter of the budget, and the last
// eighth is kept for addresses that hold little: with greedy addresses at their share,
// a small request of another one still fits.
TEST(DictdMemoryBudget, AddressesGetAFairShareAndTheReserveStaysForSmallClients)
{
    constexpr std::size_t MiB = 1024 * 1024;
    DictdMemoryBudget budget(64 * MiB); // share 16 MiB, reserve 8 MiB, small up to 1 MiB
    const auto a = budget.account("10.0.0.1");
    EXPECT_EQ(budget.account("10.0.0.1"), a);
    EXPECT_TRUE(a->reserve(10 * MiB));
    EXPECT_TRUE(budget.account("10.0.0.1")->reserve(6 * MiB));
    EXPECT_FALSE(a->reserve(1));
    const auto b = budget.account("10.0.0.2");
    const auto c = budget.account("10.0.0.3");
    const auto d = budget.account("10.0.0.4");
    EXPECT_TRUE(b->reserve(16 * MiB));
    EXPECT_TRUE(c->reserve(16 * MiB));
    EXPECT_FALSE(d->reserve(16 * MiB)); // into the reserve
    EXPECT_TRUE(d->reserve(8 * MiB));
    EXPECT_FALSE(d->reserve(1));
    EXPECT_EQ(budget.held(), 56 * MiB);

    const auto small = budget.account("10.0.0.5");
    EXPECT_TRUE(small->reserve(MiB / 2));
    EXPECT_FALSE(small->reserve(MiB)); // would no longer be small
    EXPECT_TRUE(small->reserve(MiB / 2));
    EXPECT_EQ(small->held(), MiB);

    for (const auto& account : {a, b, c, d, small}) {
        account->release(account->held());
    }
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_TRUE(d->reserve(16 * MiB));
}

TEST_F(DictdSessionTest, TextOutsideGbkIsStoredAndReadExactly)
{
    ASSERT_EQ(run("无执行", "insert into 词汇表(单词,词义) values('𠀀 €','鿏')"), "1");
    const std::string rs = run("查询", "SELECT 单词,词义 FROM 词汇表 WHERE 单词='𠀀 €'");
    EXPECT_EQ(m_session.handle(Utf8ToGbk("读所有\r\n" + rs + "\r\n1\r\n2\r\n")),
              "\x95\x32\x82\x36 \x80\r\n\x82\x35\x93\x34\r\n");
    EXPECT_EQ(run("读", rs + "\r\n2"), "鿏");
}

TEST_F(DictdSessionTest, OpenRecordSetsAreBounded)
{
    std::string last;
    for (std::size_t i = 0; i < DictdSession::kMaxRecordSets; ++i) {
        last = run("查询", "SELECT 1");
        ASSERT_NE(last, "0");
    }
    EXPECT_EQ(run("查询", "SELECT 1"), "0");
    EXPECT_EQ(run("关闭记录集", last), "1");
    EXPECT_NE(run("查询", "SELECT 1"), "0");
}

TEST_F(DictdSessionTest, BatchIsAllOrNothing)
{
    EXPECT_EQ(
        run("多句执行", "insert into 词汇表(单词) values('b1'); insert into 词汇表(单词) values('b2;x')"),
        "1");
    EXPECT_EQ(run("多句执行", "insert into 词汇表(单词) values('b3'); insert into nowhere values(1)"), "0");
    const std::string rs = run("查询", "SELECT 单词 FROM 词汇表 WHERE 单词 LIKE 'b%' ORDER BY 编号");
    EXPECT_EQ(run("读所有", rs + "\r\n1\r\n"), "beta\r\nb1\r\nb2;x\r\n");
}

TEST_F(DictdSessionTest, ParameterIsBoundAsBytes)
{
    const std::string blob("\x00\x01\r\n\xFF", 5);
    EXPECT_EQ(
        m_session.handle(Utf8ToGbk("有执行\r\ninsert into 词汇表(单词,词义) values('blob',?)\r\n") + blob),
        "1");
    const std::string rs = run("查询", "SELECT 词义 FROM 词汇表 WHERE 单词='blob'");
    EXPECT_EQ(m_session.handle(Utf8ToGbk("读字节集\r\n" + rs + "\r\n1")), blob);
}

TEST(DictdRefusalLog, LogsARefusedAddressOnceAndCountsTheRest)
{
    DictdRefusalLog refusals(std::chrono::seconds(60));
    const auto t0 = DictdRefusalLog::Clock::now();
    EXPECT_EQ(refusals.refuse("10.0.0.5", "too many connections from this address", t0),
              "10.0.0.5 refused: too many connections from this address");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(refusals.refuse("10.0.0.5", "too many connections from this address",
                                  t0 + std::chrono::seconds(i)),
                  "");
    }
    // another address or another reason is a line of its own
    EXPECT_EQ(refusals.refuse("10.0.0.6", "address not allowed", t0),
              "10.0.0.6 refused: address not allowed");
    EXPECT_EQ(refusals.refuse("10.0.0.5", "address not allowed", t0),
              "10.0.0.5 refused: address not allowed");
    EXPECT_EQ(
        refusals.refuse("10.0.0.5", "too many connections from this address", t0 + std::chrono::seconds(61)),
        "10.0.0.5 refused: too many connections from this address (3 more refused since the last line)");

    // a flood from many addresses is bounded too
    std::size_t lines = 0;
    for (std::size_t i = 0; i < DictdRefusalLog::kMaxAddresses + 100; ++i) {
        lines += refusals.refuse("10.1." + std::to_string(i), "address not allowed", t0).empty() ? 0 : 1;
    }
    EXPECT_LE(lines, DictdRefusalLog::kMaxAddresses + 1);
}

TEST(DictdSessionLog, PrefixMasksValuesAndIsShort)
{
    const std::pair<std::string, std::string> cases[] = {
        {"SELECT 1", "SELECT ?"},
        {"SELECT * FROM 词汇表 WHERE 单词='secret'", "SELECT * FROM 词汇表 WHERE 单词='?'"},
        {"update 词汇表 set 单词='it''s',词义='x' where 编号=12", "update 词汇表 set 单词='?',词义='..."},
        {"delete from t where a=\"secret\" -- secret\nor b=x'ff'", "delete from t where a=\"?\"   or b=x'?'"},
        {"select t1.c2 from t1 /* secret */ where c=1.5e3", "select t1.c2 from t1   where c=?"},
        {"select 'unterminated secret", "select '?'"},
        {"a\r\nb", "a  b"},
    };
    for (const auto& [statement, prefix] : cases) {
        EXPECT_EQ(DictdSession::logPrefix(statement), prefix) << statement;
    }
    const std::string prefix =
        DictdSession::logPrefix("insert into 词汇表(单词,词义,语种,类别,地域) values('秘密')");
    EXPECT_LE(prefix.size(), DictdSession::kLogPrefixBytes + 3);
    EXPECT_TRUE(IsValidUtf8(prefix));
    EXPECT_EQ(prefix.substr(prefix.size() - 3), "...");
}

} // namespace
} // namespace lindora
