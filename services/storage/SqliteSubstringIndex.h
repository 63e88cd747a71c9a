#pragma once

#include "SubstringQuery.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace lindora {

// The index behind the page's substring search on a SQLite file: a trigram index of
// 单词 (FTS5, tokenizer "trigram") for patterns with a run of three or more characters,
// and a table of the characters outside ASCII of each 单词 (词汇表_chars) for the
// one- and two-character look-ups of Chinese words that a trigram cannot serve.
//
// Both belong to the file's schema and are kept in step by triggers on 词汇表, so every
// program that writes the file (the dictionary service, lindora-terms, the sqlite3
// shell) keeps them right. The dictionary service's clients cannot read or write them:
// only the triggers may, and the service's own look-ups.
class SqliteSubstringIndex final {
public:
    // Characters of a 单词 that 词汇表_chars holds; a longer 单词 is listed under "",
    // which every look-up reads too.
    static constexpr int kIndexedCharacters = 1024;

    // Creates and fills the index when the file has 词汇表 but not the index, in one
    // transaction; log hears one line before and one after. True when the index is there.
    static bool ensure(sqlite3* db, const std::function<void(const std::string&)>& log, std::string& error);

    // Whether the file has the index; nothing when its schema could not be read.
    static std::optional<bool> present(sqlite3* db);

    // Names of the index's tables (its full-text table and that table's own tables) and
    // of its triggers, which the service's access rules treat apart.
    static bool isIndexTable(const char* name);
    static bool isIndexTrigger(const char* name);

    // The statement that answers the query from the index, with its text parameters
    // (?1, ?2, ...): the rows of the scan, in 编号 order. Nothing when the pattern has no
    // run of three characters and no character outside ASCII, or the table is not 词汇表.
    struct Search {
        std::string sql;
        std::vector<std::string> parameters;
    };
    static std::optional<Search> search(const SubstringQuery& query);
};

} // namespace lindora
