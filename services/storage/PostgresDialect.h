#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// A client's statement as PostgreSQL runs it: text and its parameters ($1, $2, ...).
struct PostgresStatement {
    std::string sql;
    std::vector<std::string> parameters;
};

// Turns the clients' statements (the SQLite dialect, already through SqlDialect and the
// access rules) into PostgreSQL's, so that the page's statements answer the same rows in
// the same order as on SQLite:
// - a select of plain columns from 词汇表 without an order of its own is ordered by 编号,
//   the order SQLite's scans and 单词 index give (PostgreSQL's plans give no order);
// - the page's substring search runs as such, its pattern a parameter, the characters
//   outside ASCII of a short pattern through their index.
// 单词's ASCII-blind comparisons and LIKE without escape live in the database's schema
// (data/postgresql-schema.sql), not here.
class PostgresDialect final {
public:
    // A libpq connection URI: postgresql://... or postgres://...; anything else is a file.
    static bool isLocation(std::string_view database);

    // Nothing when the statement holds what PostgreSQL reads other than SQLite does, so
    // that the access rules checked on SQLite's reading would not hold on PostgreSQL's:
    // a "$" outside quotes (dollar quoting, parameters) or a block comment (PostgreSQL's
    // nest).
    static std::optional<PostgresStatement> translate(std::string_view statement);

    // "name" with its quotes doubled.
    static std::string quoteIdentifier(std::string_view name);
};

} // namespace lindora
