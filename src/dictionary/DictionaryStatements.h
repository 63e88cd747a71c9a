#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// The five fields of an entry the user types in (编号 is the service's).
struct TermFields {
    std::string word;     // 单词
    std::string meaning;  // 词义
    std::string language; // 语种
    std::string category; // 类别
    std::string region;   // 地域

    bool operator==(const TermFields&) const = default;
};

// One row of 词汇表 as the page lists it.
struct TermRow {
    int number = 0; // 编号
    TermFields fields;

    bool operator==(const TermRow&) const = default;
};

// Every single quote of text doubled, so that it can stand inside a quoted SQL
// literal without ending it: "O'Brien" -> "O''Brien" (no quotes are added).
std::string DoubleSingleQuotes(std::string_view text);

// text as a complete SQL string literal: single quotes added around it, those
// inside doubled: "O'Brien" -> "'O''Brien'".
std::string SqlStringLiteral(std::string_view text);

// The statements the dictionary page sends, in the service's dialect. User text
// goes in as SQL string literals, so a word like "O'Brien" stays one literal
// instead of ending the statement early.
class DictionaryStatements final {
public:
    // The columns in their order; the page reads them by these positions.
    static const std::vector<int>& allFields();

    // The start-up slice: 编号 435469 to 435567 (both bounds exclusive, at most 99 rows).
    static std::string defaultTerms();
    static std::string exactQuery(std::string_view word);
    // At most 100 entries whose word contains the text.
    static std::string substringQuery(std::string_view word);
    static std::string insert(const TermFields& fields);
    static std::string update(const TermFields& fields, int number);
    static std::string remove(int number);
    // A cheap statement that tells whether the connection still carries requests.
    static std::string keepAlive();

    // Rows from the values of a ReadAll over allFields(), six per row; an incomplete
    // last group is ignored. 编号 is read as a number (0 when it is none).
    static std::vector<TermRow> rowsFromValues(const std::vector<std::string>& values);
};

} // namespace lindora
