#pragma once

#include "GlossaryTranslator.h"
#include "TermSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lindora::translated {

// The rows of 词汇表 as the glossary needs them, kept between reloads: each row
// made ready for the tree once (its words split, lower-cased, checked against the
// bounds), so that after a change only the rows that changed are prepared again
// and a new glossary is built from prepared rows, without reading the words again.
class GlossaryTerms final {
public:
    struct Changes {
        std::size_t added = 0;
        std::size_t changed = 0;
        std::size_t removed = 0;
        bool any() const { return added + changed + removed > 0; }
    };

    // Reads every row and takes in what was added, changed and removed since the
    // previous refresh. False and a reason when the rows cannot be read: the terms
    // are then as they were.
    bool refresh(storage::TermSource& source, Changes* changes, std::string* error);

    // A glossary of the current rows: of the rows of a term, the one of 地域
    // "中国大陆" and 类别 "通用" wins, else the lowest 编号.
    std::shared_ptr<const GlossaryTranslator> build() const;

    std::size_t rowCount() const { return m_rows.size(); }

private:
    struct Row {
        std::uint64_t contentHash = 0;
        std::uint32_t seenInRefresh = 0;
        std::uint8_t rank = 0; // mainland and general 0, then 1, 2, 3
        GlossaryTranslator::TermFit fit = GlossaryTranslator::TermFit::NoTerm;
        std::uint16_t table = 0; // index into m_tableNames
        std::uint16_t pieces = 0;
        // the path's pieces, each after its length in two bytes
        std::string path;
        std::string meaning;
    };

    Row prepareRow(const storage::TermRow& term, std::uint64_t contentHash);

    std::unordered_map<std::int64_t, Row> m_rows;
    std::vector<std::string> m_tableNames;
    std::uint32_t m_refreshes = 0;
};

} // namespace lindora::translated
