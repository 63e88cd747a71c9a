#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lindora {

// The rows of one query, held by the service for the connection that opened it, with a
// cursor that moves like a desktop database's record set: it starts on the first row,
// stands before the first row after MovePrevious from there and after the last row after
// MoveNext from there; an empty set stands both before the first and after the last.
// Values are kept in wire form (GB18030 text, raw bytes for blobs).
class DictdRecordSet final {
public:
    DictdRecordSet() = default;
    // bytes: what the rows are counted as in the service's memory budget.
    DictdRecordSet(std::string statement, int columns, std::vector<std::string> cells, std::size_t bytes);

    const std::string& statement() const { return m_statement; }
    int columns() const { return m_columns; }
    std::size_t rows() const
    {
        return m_columns > 0 ? m_cells.size() / static_cast<std::size_t>(m_columns) : 0;
    }
    std::size_t bytes() const { return m_bytes; }

    // Field numbers are 1-based; the cell of the current row, or nullptr when the cursor
    // stands outside the rows or the field does not exist.
    const std::string* current(int field) const;
    const std::string* cell(std::size_t row, int field) const;
    bool hasField(int field) const { return field >= 1 && field <= m_columns; }

    bool isBeforeFirst() const { return rows() == 0 || m_position < 0; }
    bool isAfterLast() const { return rows() == 0 || m_position >= static_cast<long long>(rows()); }
    bool moveFirst();
    bool moveLast();
    bool movePrevious();
    bool moveNext();

    // New rows for the same statement; the cursor returns to the first row.
    void replace(int columns, std::vector<std::string> cells, std::size_t bytes);

private:
    std::string m_statement; // UTF-8, as run (after dialect translation)
    int m_columns = 0;
    std::vector<std::string> m_cells; // row-major
    std::size_t m_bytes = 0;
    long long m_position = 0;
};

} // namespace lindora
