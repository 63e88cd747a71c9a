#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// The statements the dictionary page sends are written in the dialect of a desktop
// database ("SELECT TOP n ...", "delete * from ..."). This rewrites them for SQLite
// and cuts a batch into single statements. Pure text work on UTF-8.
class SqlDialect final {
public:
    // "SELECT [DISTINCT|ALL] TOP n rest" -> "SELECT [DISTINCT|ALL] rest LIMIT n";
    // "DELETE * FROM rest" -> "DELETE FROM rest". Keywords match in any case and only
    // at the statement's start, so text inside literals is never touched. A trailing
    // ";" and white space are dropped. Anything else comes back unchanged.
    static std::string translate(std::string_view statement);

    // Splits at ";" outside quotes ('...', "...", `...`, [...]) and comments (-- and
    // /* */). Pieces that hold only white space are left out.
    static std::vector<std::string> split(std::string_view statements);

    // True when the piece holds nothing but white space and comments.
    static bool isBlank(std::string_view text);
};

} // namespace lindora
