/*
 * Builds the SQL text of each dictionary request and turns the flat value list of a ReadAll back
 * into rows. User text reaches a statement only through DoubleSingleQuotes or SqlStringLiteral.
 * rowsFromValues relies on allFields listing the six columns in table order, so 编号 comes first in
 * each group of six.
 */
#include "dictionary/DictionaryStatements.h"

#include "dictionary/RemoteDbClient.h"

namespace lindora {

namespace {

// Width of one row in the flat value list; it must match the six entries of allFields.
constexpr std::size_t kColumnCount = 6;

} // namespace

std::string DoubleSingleQuotes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out.push_back(c);
        // A quote is written and then written once more, so a'b becomes a''b; every other byte
        // passes through unchanged.
        if (c == '\'') {
            out.push_back('\'');
        }
    }
    return out;
}

std::string SqlStringLiteral(std::string_view text)
{
    return "'" + DoubleSingleQuotes(text) + "'";
}

const std::vector<int>& DictionaryStatements::allFields()
{
    static const std::vector<int> fields = {1, 2, 3, 4, 5, 6};
    return fields;
}

std::string DictionaryStatements::defaultTerms()
{
    return "SELECT * FROM 词汇表 WHERE 编号>435468 and 编号<435568";
}

std::string DictionaryStatements::exactQuery(std::string_view word)
{
    return "SELECT * FROM 词汇表 WHERE 单词=" + SqlStringLiteral(word);
}

std::string DictionaryStatements::substringQuery(std::string_view word)
{
    // The service's dialect takes LIKE directly followed by the literal.
    return "SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%" + DoubleSingleQuotes(word) + "%'";
}

std::string DictionaryStatements::insert(const TermFields& fields)
{
    return "insert into 词汇表(单词,词义,语种,类别,地域) values(" + SqlStringLiteral(fields.word) + "," +
           SqlStringLiteral(fields.meaning) + "," + SqlStringLiteral(fields.language) + "," +
           SqlStringLiteral(fields.category) + "," + SqlStringLiteral(fields.region) + ")";
}

std::string DictionaryStatements::update(const TermFields& fields, int number)
{
    return "update 词汇表 set 单词=" + SqlStringLiteral(fields.word) +
           ",词义=" + SqlStringLiteral(fields.meaning) + ",语种=" + SqlStringLiteral(fields.language) +
           ",类别=" + SqlStringLiteral(fields.category) + ",地域=" + SqlStringLiteral(fields.region) +
           " where 编号=" + std::to_string(number);
}

std::string DictionaryStatements::remove(int number)
{
    return "delete * from 词汇表 where 编号=" + std::to_string(number);
}

std::string DictionaryStatements::keepAlive()
{
    // KeepAlive only looks at whether Execute succeeds, so a reply with no rows still counts as
    // alive.
    return "SELECT * FROM 词汇表 WHERE 编号=1";
}

std::vector<TermRow> DictionaryStatements::rowsFromValues(const std::vector<std::string>& values)
{
    std::vector<TermRow> rows;
    // Integer division drops a trailing partial group: 13 values give 2 rows, and the 13th value
    // is ignored.
    const std::size_t count = values.size() / kColumnCount;
    rows.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t b = k * kColumnCount;
        TermRow row;
        // The first value of each group is 编号; the next five fill word, meaning, language,
        // category and region in that order.
        row.number = RemoteDbClient::ReplyNumber(values[b]);
        row.fields = {values[b + 1], values[b + 2], values[b + 3], values[b + 4], values[b + 5]};
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace lindora
