#pragma once

#include "dictionary/DictionaryStatements.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lindora {

// Where term imports write and exports read: the table 词汇表 behind the dictionary
// service (ServiceTermStore) or in a database file of its own (lindora-terms).
//
// Two rows are the same entry when their 单词 (ASCII case ignored, as the column
// compares), 语种 and 词义 are equal.
class TermStore {
public:
    virtual ~TermStore() = default;

    // Adds to found the rows whose 单词 is one of words (单词, 词义 and 语种 filled in).
    virtual bool findTerms(const std::vector<std::string>& words, std::vector<TermFields>& found) = 0;
    // Writes the rows as one unit, all or none; a row already in the table is left out.
    virtual bool writeTerms(const std::vector<TermFields>& rows) = 0;
    // Up to limit rows with 编号 above after, in 编号 order.
    virtual bool readTerms(int after, std::size_t limit, std::vector<TermRow>& rows) = 0;
    virtual std::optional<std::size_t> countTerms() = 0;

    // Why the last call failed.
    virtual std::string lastError() const = 0;
    // True when no later call can succeed either (the connection is gone).
    virtual bool broken() const = 0;

    // How much one call takes: rows a writeTerms, words a findTerms, rows a readTerms.
    virtual std::size_t writeBatchRows() const = 0;
    virtual std::size_t findBatchWords() const = 0;
    virtual std::size_t readSliceRows() const = 0;
};

// Key of an entry for the comparison above.
std::string TermEntryKey(const TermFields& fields);

// The statements behind the service's store, in the service's dialect.
class TermStatements final {
public:
    // SELECT 单词,词义,语种 FROM 词汇表 WHERE 单词 IN ('a','b',...)
    static std::string find(const std::vector<std::string>& words);
    // One INSERT of the rows that are not yet in the table, in their order:
    // INSERT INTO 词汇表(单词,词义,语种,类别,地域) SELECT * FROM (VALUES (...),...) AS v
    // WHERE NOT EXISTS (SELECT 1 FROM 词汇表 t WHERE t.单词=v.column1 AND ...)
    static std::string insertNew(const std::vector<TermFields>& rows, std::size_t begin, std::size_t end);
    // The rows as INSERT statements separated by ";", each at most statementBytes long
    // (a single longer row gets a statement of its own): one "多句执行" batch.
    static std::string insertBatch(const std::vector<TermFields>& rows, std::size_t statementBytes);
    // SELECT TOP limit * FROM 词汇表 WHERE 编号>after ORDER BY 编号
    static std::string slice(int after, std::size_t limit);
    static std::string count();
};

} // namespace lindora
