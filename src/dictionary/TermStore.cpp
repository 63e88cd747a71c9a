/*
 * Builds the SQL text behind the service's term store, and the key under which two rows are one
 * entry. Every value passes through SqlStringLiteral. Each INSERT wraps its VALUES tuples in a NOT
 * EXISTS filter on 单词, 语种 and 词义, so the service itself leaves out rows already in 词汇表.
 */
#include "dictionary/TermStore.h"

#include "support/Strings.h"

#include <cctype>

namespace lindora {

namespace {

constexpr std::string_view kInsertHead =
    "INSERT INTO 词汇表(单词,词义,语种,类别,地域) SELECT * FROM (VALUES ";
// column1 to column3 are the VALUES columns in the order valuesTuple writes them (单词, 词义, 语种), so
// changing that order breaks this filter.
constexpr std::string_view kInsertTail =
    ") AS v WHERE NOT EXISTS (SELECT 1 FROM 词汇表 t WHERE t.单词=v.column1 AND t.语种=v.column3 AND "
    "t.词义=v.column2)";

std::string valuesTuple(const TermFields& f)
{
    return "(" + SqlStringLiteral(f.word) + "," + SqlStringLiteral(f.meaning) + "," +
           SqlStringLiteral(f.language) + "," + SqlStringLiteral(f.category) + "," +
           SqlStringLiteral(f.region) + ")";
}

} // namespace

// The key is the lower-cased 单词, then 语种 and 词义 as written. NUL separators keep ("ab", "c") apart
// from ("a", "bc").
std::string TermEntryKey(const TermFields& fields)
{
    std::string key;
    key.reserve(fields.word.size() + fields.language.size() + fields.meaning.size() + 2);
    AppendLowerAscii(key, fields.word);
    key += '\0';
    key += fields.language;
    key += '\0';
    key += fields.meaning;
    return key;
}

std::string TermStatements::find(const std::vector<std::string>& words)
{
    std::string statement = "SELECT 单词,词义,语种 FROM 词汇表 WHERE 单词 IN (";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            statement += ',';
        }
        statement += SqlStringLiteral(words[i]);
    }
    statement += ')';
    return statement;
}

// Takes rows[begin, end) and writes them as one statement, so end must not exceed rows.size().
std::string TermStatements::insertNew(const std::vector<TermFields>& rows, std::size_t begin, std::size_t end)
{
    std::string statement(kInsertHead);
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin) {
            statement += ',';
        }
        statement += valuesTuple(rows[i]);
    }
    statement += kInsertTail;
    return statement;
}

// Rows are packed greedily. A tuple starts a new statement only when adding it, its comma and the
// tail would pass statementBytes. A statement's first tuple is always taken, so one oversized row
// still gets a statement. Statements are joined by ";\n" with none after the last, and empty rows
// give an empty string.
std::string TermStatements::insertBatch(const std::vector<TermFields>& rows, std::size_t statementBytes)
{
    std::string batch;
    std::string statement;
    for (const TermFields& row : rows) {
        const std::string tuple = valuesTuple(row);
        if (!statement.empty() && statement.size() + 1 + tuple.size() + kInsertTail.size() > statementBytes) {
            batch.append(statement).append(kInsertTail).append(";\n");
            statement.clear();
        }
        statement.append(statement.empty() ? kInsertHead : ",").append(tuple);
    }
    if (!statement.empty()) {
        batch.append(statement).append(kInsertTail);
    }
    return batch;
}

std::string TermStatements::slice(int after, std::size_t limit)
{
    // after is exclusive, so passing the last 编号 read returns the next slice.
    return "SELECT TOP " + std::to_string(limit) + " * FROM 词汇表 WHERE 编号>" + std::to_string(after) +
           " ORDER BY 编号";
}

std::string TermStatements::count()
{
    return "SELECT count(*) FROM 词汇表";
}

} // namespace lindora
