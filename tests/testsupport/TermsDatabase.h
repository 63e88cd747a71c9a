#pragma once

#include <string>

namespace lindora::test {

// Writes a terminology database at path: the 词汇表 table as the seed builds it
// (单词 compared without regard to ASCII case, indexed), then rowsSql (INSERT
// statements) in one transaction. Returns the empty text, or SQLite's reason.
std::string WriteTermsDatabase(const std::string& path, const std::string& rowsSql);

} // namespace lindora::test
