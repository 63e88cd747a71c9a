// The service's replacements of SQLite's built-in functions: the same results as the
// built-ins (compared on a plain connection over tables and random inputs), and calls
// that end at the statement's deadline or when its client is gone.
#include "DictdFunctions.h"

#include "DictdDatabase.h"
#include "testsupport/TempDir.h"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace lindora {
namespace {

using Clock = std::chrono::steady_clock;

// A value bound to a statement: text (any bytes), a blob, an integer or NULL.
struct Value {
    enum Kind { Text, Blob, Integer, Null } kind = Text;
    std::string bytes;
    long long number = 0;
};

// Binds by 1-based index with an explicit byte count, so embedded zero bytes and malformed UTF-8
// reach SQLite unchanged. SQLITE_TRANSIENT makes SQLite keep its own copy, so the Value need not
// outlive the call.
void bind(sqlite3_stmt* stmt, int index, const Value& v)
{
    switch (v.kind) {
    case Value::Text:
        sqlite3_bind_text(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case Value::Blob:
        sqlite3_bind_blob(stmt, index, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        break;
    case Value::Integer:
        sqlite3_bind_int64(stmt, index, v.number);
        break;
    case Value::Null:
        sqlite3_bind_null(stmt, index);
        break;
    }
}

// An in-memory connection, with the replacements or with SQLite's own functions.
class Connection final {
public:
    explicit Connection(bool replaced, int maxValueBytes = 1024 * 1024)
    {
        sqlite3_open(":memory:", &m_db);
        // The same cap goes to SQLite and to install(), so the replacements and the built-ins
        // refuse over-long results against one bound. The test below uses 2000 to reach it.
        sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, maxValueBytes);
        if (replaced) {
            m_functions.install(m_db, maxValueBytes);
        }
    }
    ~Connection() { sqlite3_close(m_db); }

    // Every column of the one row as quote() shows it (type and bytes), or the error.
    std::string row(const std::string& sql, const std::vector<Value>& values = {})
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            return std::string("prepare: ") + sqlite3_errmsg(m_db);
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            bind(stmt, static_cast<int>(i + 1), values[i]);
        }
        std::string out;
        // Only the first row is read. Anything but SQLITE_ROW, including an error from a
        // replacement, becomes the connection's message, so the two connections must fail with the
        // same text.
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // The type is read before the bytes, since fetching the bytes may convert the
                // value. With SQLite's codes an integer 1 gives "1:1|" and the text '1' gives
                // "3:1|", so the same digits in another type still differ.
                out += std::to_string(sqlite3_column_type(stmt, c)) + ":";
                const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                out += data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))) : "";
                out += "|";
            }
        } else {
            out = std::string("error: ") + sqlite3_errmsg(m_db);
        }
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
    DictdFunctions m_functions{nullptr};
};

// Short texts over an alphabet that holds the wildcards, GLOB's character classes,
// letters in both cases, two- and three-byte characters and malformed UTF-8.
std::string randomText(std::mt19937& random, std::size_t maxPieces)
{
    static const char* const pieces[] = {"a",  "A",  "b",     "%",    "_",    "*",      "?",    "[",    "]",
                                         "^",  "-",  "!",     "\\",   "é",    "中",     "\x80", "\xC3", " ",
                                         "ab", "aB", "[a-b]", "[^b]", "[]a]", "[中-é]", "[-a]", "*[a-", "%_"};
    std::string text;
    // The count runs from 0 to maxPieces inclusive, so empty inputs occur. With maxPieces 6 a text
    // holds at most six pieces of up to five bytes each.
    const std::size_t n = random() % (maxPieces + 1);
    for (std::size_t i = 0; i < n; ++i) {
        text += pieces[random() % std::size(pieces)];
    }
    return text;
}

Value randomValue(std::mt19937& random)
{
    Value v;
    switch (random() % 8) {
    case 0:
        v.kind = Value::Blob;
        v.bytes = randomText(random, 6);
        break;
    case 1:
        v.kind = Value::Integer;
        v.number = static_cast<long long>(random() % 2000) - 1000;
        break;
    case 2:
        v.kind = Value::Null;
        break;
    default:
        v.bytes = randomText(random, 6);
    }
    return v;
}

TEST(DictdFunctions, GiveTheResultsOfTheBuiltIns)
{
    Connection builtIn(false);
    Connection replaced(true);
    // The three parameters are shared by every call. like(?2,?1,?3) is the function form, with the
    // pattern first and a third argument as escape, so random values also try escapes that SQLite
    // rejects, and the error text must then match too.
    const std::string calls =
        "SELECT instr(?1,?2), replace(?1,?2,?3), trim(?1,?2), ltrim(?1,?2), rtrim(?1,?2), "
        "trim(?1), ltrim(?1), rtrim(?1), ?1 LIKE ?2, ?1 GLOB ?2, like(?2,?1,?3)";
    const std::vector<std::vector<Value>> fixed = {
        {{Value::Text, "中文中文"}, {Value::Text, "文"}, {Value::Text, "!"}},
        {{Value::Text, "aaa"}, {Value::Text, "aa"}, {Value::Text, "bbb"}},
        {{Value::Text, "x\x80y"}, {Value::Text, "\x80y"}, {Value::Text, "é"}},
        {{Value::Blob, std::string("a\0b\0b", 5)}, {Value::Blob, std::string("\0b", 2)}, {Value::Text, ""}},
        {{Value::Integer, "", 12345}, {Value::Text, ""}, {Value::Text, "x"}},
        {{Value::Blob, "AbA"}, {Value::Text, "A"}, {Value::Integer, "", 7}},
        {{Value::Text, "  padded  "}, {Value::Text, " d"}, {Value::Text, "%"}},
        {{Value::Text, "100%"}, {Value::Text, "1%"}, {Value::Text, "%"}},
        {{Value::Text, "a_c"}, {Value::Text, "a__c"}, {Value::Text, "_"}},
    };
    // The whole row string is compared, so each of the eleven results must agree in type and
    // bytes, or both statements must fail with one message.
    for (const auto& values : fixed) {
        EXPECT_EQ(replaced.row(calls, values), builtIn.row(calls, values)) << values[0].bytes;
    }
    // A fixed seed gives the same 5000 inputs on each run. ASSERT stops at the first difference
    // and prints its index and bytes so it can be replayed.
    std::mt19937 random(28);
    for (int i = 0; i < 5000; ++i) {
        const std::vector<Value> values = {randomValue(random), randomValue(random), randomValue(random)};
        ASSERT_EQ(replaced.row(calls, values), builtIn.row(calls, values))
            << i << ": [" << values[0].bytes << "] [" << values[1].bytes << "] [" << values[2].bytes << "]";
    }

    // These cover flags, widths, precisions, SQL quoting conversions, a missing or NULL format,
    // and arguments of the wrong type such as '12abc' or a blob for %d.
    const std::string formats[] = {
        "SELECT printf('%5.2f|%-8s|%08d|%x|%q|%Q|%w|%c|%.3c|%,d|%!.3g|%%|%s', 3.14159, 'ab', -42, 255, "
        "'it''s', NULL, 'a\"b', 'xyz', 'é', 1234567, 0.0001234, 7)",
        "SELECT format('%*d|%-*d|%.*s', 6, 1, -6, 2, 2, 'abcdef')",
        "SELECT printf('%s'), printf(NULL), printf('%d %d', '12abc', x'31')",
    };
    for (const auto& sql : formats) {
        EXPECT_EQ(replaced.row(sql), builtIn.row(sql)) << sql;
    }
    // results at the length limit are refused alike
    Connection smallBuiltIn(false, 2000);
    // With a 2000-byte limit: hex(zeroblob(500)) is 1000 zeros, so replacing each by 'xy' gives
    // 2000 bytes, the limit itself. hex(zeroblob(999)) is 1998 bytes and hex(zeroblob(1000)) is
    // 2000, and each is emptied. printf asks for 2500. Each case must give the same result or the
    // same refusal.
    Connection smallReplaced(true, 2000);
    for (const std::string sql :
         {"SELECT replace(hex(zeroblob(500)), '0', 'xy')", "SELECT replace(hex(zeroblob(999)), '0', '')",
          "SELECT replace(hex(zeroblob(1000)), '0', '')", "SELECT printf('%.*c', 2500, 'x')"}) {
        EXPECT_EQ(smallReplaced.row(sql), smallBuiltIn.row(sql)) << sql;
    }
}

// The copy of SQLite's LIKE and GLOB matcher (used for long inputs, and for an escape
// that is a wildcard) against the built-in operators.
TEST(DictdFunctions, PatternMatcherIsSqlitesOwn)
{
    Connection builtIn(false);
    // The fixed seed repeats the 10000 pattern and text pairs on each run. Pieces such as "[" and
    // "*[a-" give unclosed GLOB classes.
    std::mt19937 random(7);
    const char* const escapes[] = {"\\", "%", "_", "!", "a"};
    for (int i = 0; i < 10000; ++i) {
        const std::string pattern = randomText(random, 6);
        const std::string text = randomText(random, 8);
        const auto* p = reinterpret_cast<const unsigned char*>(pattern.c_str());
        const auto* t = reinterpret_cast<const unsigned char*>(text.c_str());
        const char* escape = escapes[random() % std::size(escapes)];
        // The built-in verdict is Yes only for the row "1:1|", an integer 1. A 0, a NULL or any
        // error, such as a rejected escape, counts as No.
        const auto expected = [&](const std::string& sql, std::vector<Value> values) {
            return builtIn.row(sql, values) == "1:1|" ? DictdFunctions::Match::Yes
                                                      : DictdFunctions::Match::No;
        };
        // The matcher takes the pattern before the text, the reverse of the operator's text LIKE
        // pattern. An escape of 0 is compared with a LIKE that has no ESCAPE.
        ASSERT_EQ(DictdFunctions::like(p, t, 0, nullptr),
                  expected("SELECT ?2 LIKE ?1", {{Value::Text, pattern}, {Value::Text, text}}))
            << pattern << " / " << text;
        ASSERT_EQ(DictdFunctions::glob(p, t, nullptr),
                  expected("SELECT ?2 GLOB ?1", {{Value::Text, pattern}, {Value::Text, text}}))
            << pattern << " / " << text;
        const auto* e = reinterpret_cast<const unsigned char*>(escape);
        ASSERT_EQ(DictdFunctions::like(p, t, *e, nullptr),
                  expected("SELECT ?2 LIKE ?1 ESCAPE ?3",
                           {{Value::Text, pattern}, {Value::Text, text}, {Value::Text, escape}}))
            << pattern << " / " << text << " escape " << escape;
    }
}

TEST(DictdFunctions, PrintfWorkAddsWidthsAndPrecisionsAsSqliteReadsThem)
{
    // Expected work is the sum of the widths and precisions SQLite would read. "%5d and %10s"
    // gives 5 + 10 = 15, and "%-08.3f" gives 8 + 3 = 11. A negative * width counts by its size, so
    // -7 adds 7. A width too large for 64 bits, or the smallest int64 as a width, saturates at the
    // int64 maximum.
    const struct {
        const char* format;
        std::vector<std::int64_t> arguments;
        std::int64_t work;
    } cases[] = {
        {"%.*c", {2147483647, 0}, 2147483647},
        {"%5d and %10s", {1, 0}, 15},
        {"%-08.3f", {0}, 11},
        {"%*d|%.*s", {-7, 1, 4294967297LL, 0}, 7 + 4294967297LL},
        {"%%%5d%%", {1}, 5},
        {"%d %*d", {999999, 3, 1}, 3}, // the first argument is a value, not a width
        {"%Y %999999d", {}, 0},        // SQLite formats nothing past %Y
        {"%99999999999999999999999d", {}, std::numeric_limits<std::int64_t>::max()},
        {"%*.*d", {std::numeric_limits<std::int64_t>::min(), 5}, std::numeric_limits<std::int64_t>::max()},
        {"plain text 123456789", {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DictdFunctions::printfWork(c.format, c.arguments), c.work) << c.format;
    }
}

// One call that would run for seconds ends at the statement's deadline (or the stop
// check), and the connection goes on; calls made linear answer at once.
TEST(DictdFunctions, LongCallsEndAtTheDeadline)
{
    DictdDatabase db;
    std::string error;
    DictdLimits limits;
    limits.statementTimeout = std::chrono::milliseconds(300);
    ASSERT_TRUE(db.open(":memory:", error, limits)) << error;
    const std::string mega = "replace(hex(zeroblob(500000)),'0','a')"; // 1,000,000 bytes of "a"
    // This is 998 'a' bytes then 'b'. The megabyte holds no 'b', so a scan that retries at each
    // start makes up to 999 comparisons there, about a billion in all, far past the limit unless
    // the call is ended.
    const std::string pattern = "replace(hex(zeroblob(499)),'0','a')||'b'";
    const struct {
        const char* name;
        std::string statement;
        const char* error; // empty: succeeds
    } cases[] = {
        {"printf width bomb", "SELECT printf('%.*c', 2147483647, 'x')", "string or blob too big"},
        {"printf precision bombs", "SELECT printf('%.100000000f%.100000000f', 1, 2)",
         "string or blob too big"},
        {"LIKE with a long pattern", "SELECT " + mega + " LIKE '%'||" + pattern, "ended by the time limit"},
        {"LIKE with a wildcard escape", "SELECT like('%'||" + pattern + ", " + mega + ", '_')",
         "ended by the time limit"},
        {"GLOB with a long pattern", "SELECT " + mega + " GLOB '*'||" + pattern, "ended by the time limit"},
        {"trim with a long set", "SELECT trim(" + mega + ", replace(hex(zeroblob(500)),'0','b')||'a')",
         "ended by the time limit"},
        {"instr over a megabyte", "SELECT instr(" + mega + ", replace(hex(zeroblob(200000)),'0','a')||'b')",
         ""},
        {"replace over a megabyte",
         "SELECT replace(" + mega + ", replace(hex(zeroblob(200000)),'0','a')||'b', 'c')", ""},
    };
    // Each case is timed. The printf bombs are refused for size, the matcher and trim cases end by
    // the limit, and instr and replace must succeed within it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        const bool ok = db.execute(c.statement, {}, error);
        const auto ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("  %-28s %.1f ms\n", c.name, ms);
        EXPECT_EQ(ok, *c.error == 0) << error;
        if (*c.error) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_LT(ms, 300 + 250); // slack for a loaded machine; the service test holds the 100 ms
    }
    // a client that goes away ends the call long before the deadline
    limits.statementTimeout = std::chrono::seconds(60);
    // Reopening with a 60 s limit means an end within 300 ms can come only from the stop check,
    // which turns true after 100 ms. lastEnded() tells that apart from the time limit.
    ASSERT_TRUE(db.open(":memory:", error, limits)) << error;
    const auto start = Clock::now();
    db.setStopCheck([&] { return Clock::now() - start > std::chrono::milliseconds(100); });
    EXPECT_FALSE(db.execute("SELECT " + mega + " LIKE '%'||" + pattern, {}, error));
    EXPECT_EQ(db.lastEnded(), DictdDatabase::Ended::Stopped);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(300));
    // The check is cleared and a short statement must then succeed, showing the connection stays
    // usable after a stopped call.
    db.setStopCheck(nullptr);
    EXPECT_TRUE(db.execute("SELECT 'abc' LIKE '%B%'", {}, error)) << error;
}

// A write that waits for another connection's lock waits within its own time limit, not
// a fixed busy time, and stops waiting when its client is gone.
TEST(DictdFunctions, WaitingForTheWriteLockCountsAgainstTheLimit)
{
    test::TempDir dir;
    const std::string file = dir.file("terms.sqlite");
    std::string error;
    ASSERT_TRUE(DictdDatabase::prepareFile(file, error)) << error;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &holder), SQLITE_OK);
    // The second connection's BEGIN IMMEDIATE takes the write lock at once and keeps it, so every
    // insert through db must wait for it.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);

    DictdDatabase db;
    DictdLimits limits;
    limits.statementTimeout = std::chrono::milliseconds(400);
    ASSERT_TRUE(db.open(file, error, limits)) << error;
    // Both the single and the batch path are tried. At least 390 ms shows the write waited out
    // nearly the whole 400 ms limit rather than failing at once, and under 650 ms shows it stopped
    // there.
    for (const bool batch : {false, true}) {
        const auto start = Clock::now();
        EXPECT_FALSE(batch ? db.executeBatch({"insert into 词汇表(单词) values('waits')"}, error)
                           : db.execute("insert into 词汇表(单词) values('waits')", {}, error));
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(error, "ended by the time limit");
        EXPECT_GE(elapsed, std::chrono::milliseconds(390));
        EXPECT_LT(elapsed, std::chrono::milliseconds(400 + 250));
    }
    const auto start = Clock::now();
    // A stop check that is always true must end the wait within 250 ms, well before the 400 ms
    // limit.
    db.setStopCheck([] { return true; });
    EXPECT_FALSE(db.execute("insert into 词汇表(单词) values('waits')", {}, error));
    EXPECT_EQ(db.lastEnded(), DictdDatabase::Ended::Stopped);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(250));
    db.setStopCheck(nullptr);

    // once the lock is free the write goes through
    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    // After COMMIT the same insert succeeds, so the earlier failures came from the held lock.
    EXPECT_TRUE(db.execute("insert into 词汇表(单词) values('waits')", {}, error)) << error;
    sqlite3_close(holder);
}

} // namespace
} // namespace lindora
