/*
 * Checks the SQL text built for the dictionary's word table character for character, including the
 * doubling of single quotes that keeps text inside its literal. It also checks how read values are
 * grouped into rows, and a worker that runs posted tasks one at a time. The statement builders and
 * quote helpers are compared directly against expected strings. The worker tests coordinate with
 * the task thread through a promise and atomics, so they wait only as long as the tasks need.
 */
#include "dictionary/DictionaryStatements.h"

#include "dictionary/SerialWorker.h"

#include <atomic>
#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

namespace lindora {
namespace {

using ::testing::ElementsAre;

// One builder result and the exact text it must equal; the name is printed when they differ.
struct StatementCase {
    const char* name;
    std::string statement;
    const char* expected;
};

TEST(DictionaryStatementsTest, StatementsAsSentWithQuotesDoubled)
{
    const TermFields plain{"bank", "银行", "英语", "金融", "中国大陆"};
    // Each field puts a quote in a different spot: inside words, a lone quote that doubles to two,
    // and an already doubled pair that becomes four.
    const TermFields quoted{"rock 'n' roll", "it's", "英语", "'", "x''y"};
    const std::vector<StatementCase> cases = {
        {"default slice", DictionaryStatements::defaultTerms(),
         "SELECT * FROM 词汇表 WHERE 编号>435468 and 编号<435568"},
        {"exact", DictionaryStatements::exactQuery("bank"), "SELECT * FROM 词汇表 WHERE 单词='bank'"},
        {"exact with quote", DictionaryStatements::exactQuery("O'Brien"),
         "SELECT * FROM 词汇表 WHERE 单词='O''Brien'"},
        {"exact, text that would end the literal", DictionaryStatements::exactQuery("x' OR '1'='1"),
         "SELECT * FROM 词汇表 WHERE 单词='x'' OR ''1''=''1'"},
        {"substring", DictionaryStatements::substringQuery("ank"),
         "SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%ank%'"},
        {"substring with quote", DictionaryStatements::substringQuery("'"),
         "SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%''%'"},
        {"insert", DictionaryStatements::insert(plain),
         "insert into 词汇表(单词,词义,语种,类别,地域) values('bank','银行','英语','金融','中国大陆')"},
        {"insert with quotes", DictionaryStatements::insert(quoted),
         "insert into 词汇表(单词,词义,语种,类别,地域) values('rock ''n'' "
         "roll','it''s','英语','''','x''''y')"},
        {"update", DictionaryStatements::update(plain, 435470),
         "update 词汇表 set 单词='bank',词义='银行',语种='英语',类别='金融',地域='中国大陆' where "
         "编号=435470"},
        {"update with quotes", DictionaryStatements::update(quoted, -3),
         "update 词汇表 set 单词='rock ''n'' roll',词义='it''s',语种='英语',类别='''',地域='x''''y' where "
         "编号=-3"},
        {"delete", DictionaryStatements::remove(12), "delete * from 词汇表 where 编号=12"},
        {"keep-alive", DictionaryStatements::keepAlive(), "SELECT * FROM 词汇表 WHERE 编号=1"},
    };
    for (const auto& c : cases) {
        // The statements are plain strings, so any difference in spacing, case or quoting fails
        // here.
        EXPECT_EQ(c.statement, c.expected) << c.name;
    }
    // allFields lists the six column numbers a row read asks for, 1 through 6, matching the six
    // values rowsFromValues takes per row.
    EXPECT_THAT(DictionaryStatements::allFields(), ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST(DictionaryStatementsTest, DoublingQuotesAndMakingLiterals)
{
    const struct {
        const char* text;
        const char* doubled;
        const char* literal;
    } cases[] = {
        {"O'Brien", "O''Brien", "'O''Brien'"},
        {"''", "''''", "''''''"},
        {"x' OR '1'='1", "x'' OR ''1''=''1", "'x'' OR ''1''=''1'"},
        {"苹果 apple", "苹果 apple", "'苹果 apple'"},
        {"", "", "''"},
    };
    // In every case the literal is the doubled text with one quote added at each end: two quotes
    // become four and then six, and the empty string becomes just the pair of quotes.
    for (const auto& c : cases) {
        EXPECT_EQ(DoubleSingleQuotes(c.text), c.doubled) << c.text;
        EXPECT_EQ(SqlStringLiteral(c.text), c.literal) << c.text;
    }
}

TEST(DictionaryStatementsTest, RowsFromReadValues)
{
    // 13 values: two whole rows, the 13th is ignored.
    std::vector<std::string> values = {"435469", "bank", "银行", "英语", "金融", "中国大陆", "7",
                                       "",       "",     "",     "",     "",     "99"};
    // Values come in runs of six, 编号 first and then the five term fields, so 13 values give 13 / 6
    // = 2 rows and the one value left over is dropped.
    const auto rows = DictionaryStatements::rowsFromValues(values);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (TermRow{435469, {"bank", "银行", "英语", "金融", "中国大陆"}}));
    EXPECT_EQ(rows[1], (TermRow{7, {"", "", "", "", ""}}));

    // 编号 that is not a number reads as 0; a fraction is cut toward zero.
    values = {"abc", "a", "b", "c", "d", "e", "12.9", "f", "g", "h", "i", "j"};
    // Both rows are still produced, so an odd 编号 does not cost the row.
    const auto odd = DictionaryStatements::rowsFromValues(values);
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].number, 0);
    EXPECT_EQ(odd[1].number, 12);

    // Five values are short of one whole row, so nothing comes back rather than a half-filled row.
    EXPECT_TRUE(DictionaryStatements::rowsFromValues({"1", "2", "3", "4", "5"}).empty());
}

TEST(SerialWorkerTest, RunsTasksOneAfterAnotherInOrder)
{
    // Twenty tasks, each sleeping 1 ms so that any overlap between two of them has time to show in
    // the running counter.
    SerialWorker worker;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
    for (int i = 0; i < 20; ++i) {
        worker.post([&, i](std::stop_token) {
            // running is 0 on entry only when no other task is inside its body; a non-zero
            // previous value marks two tasks at once.
            if (running.fetch_add(1) != 0) {
                overlapped = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            running.fetch_sub(1);
            // Only the last task signals; since tasks finish in posting order, when task 19 is
            // done the whole order vector is written.
            if (i == 19) {
                done.set_value();
            }
        });
    }
    // A bounded wait, so a stuck worker fails the test instead of hanging it.
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(overlapped);
    std::vector<int> expected(20);
    for (int i = 0; i < 20; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(order, expected);
}

TEST(SerialWorkerTest, StopEndsTheRunningTaskAndDropsTheQueue)
{
    SerialWorker worker;
    std::promise<void> started;
    std::atomic<bool> laterRan{false};
    // This task spins until its stop token is requested, so it ends only through stop().
    worker.post([&](std::stop_token stop) {
        started.set_value();
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    worker.post([&](std::stop_token) { laterRan = true; });
    // Waiting for the start makes sure stop() meets a running task while the second task is still
    // queued.
    started.get_future().wait();
    worker.stop();
    // The queued task was dropped by stop(), not run.
    EXPECT_FALSE(laterRan);
    // After stop, post refuses new tasks and reports that with false.
    EXPECT_FALSE(worker.post([&](std::stop_token) { laterRan = true; }));
    EXPECT_FALSE(laterRan);
}

} // namespace
} // namespace lindora
