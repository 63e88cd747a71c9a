/*
 * The cells of a result sit in one row-major vector. The cursor is an index that runs from -1,
 * before the first row, to rows(), after the last.
 */
#include "DictdRecordSet.h"

#include <utility>

namespace lindora {

DictdRecordSet::DictdRecordSet(std::string statement, int columns, std::vector<std::string> cells,
                               std::size_t bytes)
    : m_statement(std::move(statement))
{
    replace(columns, std::move(cells), bytes);
}

void DictdRecordSet::replace(int columns, std::vector<std::string> cells, std::size_t bytes)
{
    m_columns = columns;
    m_cells = std::move(cells);
    m_bytes = bytes;
    m_position = 0;
}

const std::string* DictdRecordSet::cell(std::size_t row, int field) const
{
    if (!hasField(field) || row >= rows()) {
        return nullptr;
    }
    // Row-major index: with 3 columns, row 1 field 2 is cell 1 × 3 + 1 = 4.
    return &m_cells[row * static_cast<std::size_t>(m_columns) + static_cast<std::size_t>(field - 1)];
}

const std::string* DictdRecordSet::current(int field) const
{
    if (isBeforeFirst() || isAfterLast()) {
        return nullptr;
    }
    return cell(static_cast<std::size_t>(m_position), field);
}

bool DictdRecordSet::moveFirst()
{
    // An empty set leaves the cursor where it was.
    if (rows() == 0) {
        return false;
    }
    m_position = 0;
    return true;
}

bool DictdRecordSet::moveLast()
{
    if (rows() == 0) {
        return false;
    }
    m_position = static_cast<long long>(rows()) - 1;
    return true;
}

bool DictdRecordSet::movePrevious()
{
    if (isBeforeFirst()) {
        return false;
    }
    // From row 0 this reaches -1, before the first row; from after the last it returns to the last
    // row.
    --m_position;
    return true;
}

bool DictdRecordSet::moveNext()
{
    if (isAfterLast()) {
        return false;
    }
    ++m_position;
    return true;
}

} // namespace lindora
