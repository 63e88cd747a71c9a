/*
 * Keeps a cache of glossary rows keyed by term id and builds a GlossaryTranslator from it. refresh
 * reads every row from a TermSource and re-prepares only rows whose content hash changed. It
 * applies those only when the read succeeds, then drops rows it did not see. prepareRow stores
 * each fitting term's table as an index into m_tableNames and its path as length-prefixed pieces.
 * build decodes these back and inserts them in rank-then-id order.
 */
#include "GlossaryTerms.h"

#include "support/Strings.h"

#include <algorithm>

namespace lindora::translated {

namespace {

std::uint64_t contentHashOf(const storage::TermRow& term)
{
    // FNV-1a over each column and its length, so no two rows share a hash by
    // moving text from one column to the next
    std::uint64_t hash = 14695981039346656037ULL;
    const auto mix = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
        // Mixes each length as four bytes, low byte first, so word "ab" with meaning "c" hashes
        // differently from word "a" with meaning "bc".
        for (std::size_t size = bytes.size(), i = 0; i < 4; ++i, size >>= 8) {
            hash ^= size & 0xff;
            hash *= 1099511628211ULL;
        }
    };
    for (const std::string_view column : {term.word, term.meaning, term.language, term.category, term.region}) {
        mix(column);
    }
    return hash;
}

} // namespace

GlossaryTerms::Row GlossaryTerms::prepareRow(const storage::TermRow& term, std::uint64_t contentHash)
{
    Row row;
    row.contentHash = contentHash;
    // Rank runs from 0 to 3: +2 when the region differs from the first literal, +1 when the
    // category differs from the second. Lower ranks sort first in build.
    row.rank = static_cast<std::uint8_t>((term.region != "中国大陆" ? 2 : 0) + (term.category != "通用" ? 1 : 0));
    row.meaning = Trim(term.meaning);
    if (row.meaning.empty()) {
        return row; // NoTerm: a row without a meaning is no term, however long its word
    }
    GlossaryTranslator::PreparedTerm prepared;
    row.fit = GlossaryTranslator::prepareTerm(term.language, term.word, prepared);
    if (row.fit != GlossaryTranslator::TermFit::Fits) {
        row.meaning.clear();
        return row;
    }
    const auto named = std::find(m_tableNames.begin(), m_tableNames.end(), prepared.table);
    // The index is taken before push_back, so a new name gets the old size: with two names known,
    // a third gets 2, which is its own position.
    row.table = static_cast<std::uint16_t>(named - m_tableNames.begin());
    if (named == m_tableNames.end()) {
        m_tableNames.push_back(std::move(prepared.table));
    }
    row.pieces = static_cast<std::uint16_t>(prepared.path.size());
    for (const std::string& piece : prepared.path) {
        // a piece is at most a gap key and a word of a term of kMaxTermBytes bytes
        row.path += static_cast<char>(piece.size() & 0xff);
        row.path += static_cast<char>(piece.size() >> 8);
        row.path += piece;
    }
    return row;
}

bool GlossaryTerms::refresh(storage::TermSource& source, Changes* changes, std::string* error)
{
    // A failed refresh uses up its number, so no row counts as seen by the next one
    // because a failed one saw it.
    const std::uint32_t refresh = ++m_refreshes;
    std::vector<std::pair<std::int64_t, Row>> updates;
    const bool ok = source.readTerms(
        [&](const storage::TermRow& term) {
            const std::uint64_t hash = contentHashOf(term);
            const auto known = m_rows.find(term.id);
            // An unchanged row is only marked as seen; it is neither re-prepared nor counted as
            // changed.
            if (known != m_rows.end() && known->second.contentHash == hash) {
                known->second.seenInRefresh = refresh;
                return;
            }
            updates.emplace_back(term.id, prepareRow(term, hash));
            updates.back().second.seenInRefresh = refresh;
        },
        error);
    // On failure, no row is added, replaced or removed, and the prepared updates are dropped.
    if (!ok) {
        return false;
    }
    Changes counted;
    for (auto& [id, row] : updates) {
        auto [at, added] = m_rows.try_emplace(id);
        ++(added ? counted.added : counted.changed);
        at->second = std::move(row);
    }
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // A row that was neither unchanged nor updated in this refresh has left the source and is
        // counted as removed.
        if (it->second.seenInRefresh != refresh) {
            it = m_rows.erase(it);
            ++counted.removed;
        } else {
            ++it;
        }
    }
    if (changes) {
        *changes = counted;
    }
    return true;
}

std::shared_ptr<const GlossaryTranslator> GlossaryTerms::build() const
{
    auto glossary = std::make_shared<GlossaryTranslator>();
    std::vector<std::pair<std::int64_t, const Row*>> terms;
    terms.reserve(m_rows.size());
    std::vector<std::size_t> pieces(m_tableNames.size(), 0);
    for (const auto& [id, row] : m_rows) {
        // TooLong rows are counted as skipped, and rows that do not fit for any other reason are
        // left out without a count.
        if (row.fit == GlossaryTranslator::TermFit::Fits) {
            terms.emplace_back(id, &row);
            pieces[row.table] += row.pieces;
        } else if (row.fit == GlossaryTranslator::TermFit::TooLong) {
            glossary->countSkippedTerm();
        }
    }
    // Sizes each table once, from its summed piece counts, before any insert.
    for (std::size_t table = 0; table < pieces.size(); ++table) {
        if (pieces[table] > 0) {
            glossary->reserveTable(m_tableNames[table], pieces[table]);
        }
    }
    // the winning row of a term comes first
    std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) {
        // Rows of equal rank fall back to the lower id.
        return a.second->rank != b.second->rank ? a.second->rank < b.second->rank : a.first < b.first;
    });
    std::vector<std::string_view> path;
    for (const auto& [id, row] : terms) {
        path.clear();
        const std::string_view pieces = row->path;
        for (std::size_t at = 0; at + 2 <= pieces.size();) {
            const std::size_t size = static_cast<unsigned char>(pieces[at]) |
                                     static_cast<std::size_t>(static_cast<unsigned char>(pieces[at + 1])) << 8;
            path.push_back(pieces.substr(at + 2, size));
            at += 2 + size;
        }
        glossary->insertTerm(m_tableNames[row->table], path, row->meaning);
    }
    return glossary;
}

} // namespace lindora::translated
