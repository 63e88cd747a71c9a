/*
 * Holds search results as a flat table for a Qt view. append() adds each batch at the end inside
 * beginInsertRows/endInsertRows, and clear() drops them all inside a model reset. data() converts
 * the stored UTF-8 bytes to QString only when the view asks, while path() and name() return the
 * raw bytes for acting on the file. Every per-row accessor goes through rowAt(), so an index
 * outside the list, such as -1 for no selection, gives empty text.
 */
#include "search/SearchResultModel.h"

namespace lindora {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractTableModel(parent) {}

int SearchResultModel::rowCount(const QModelIndex& parent) const
{
    // The model is flat: only the invisible root has rows, so any valid parent gets none.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SearchResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const
{
    const Row* row = index.isValid() ? rowAt(index.row()) : nullptr;
    if (row == nullptr) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NumberColumn:
            // Computed from the position rather than stored: row 0 shows "1".
            return QString::number(index.row() + 1);
        case DirectoryColumn:
            return fromUtf8(*row->directory);
        case NameColumn:
            return fromUtf8(row->name);
        case CountColumn:
            return fromUtf8(row->count);
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        // A count cell shows its reason as a tooltip only when there is one; otherwise it falls
        // through to no tooltip.
        if (index.column() == CountColumn && !row->reason.empty()) {
            return fromUtf8(row->reason);
        }
        if (index.column() == DirectoryColumn || index.column() == NameColumn) {
            // The directory already ends in "/", so plain concatenation gives the whole path.
            return fromUtf8(*row->directory + row->name);
        }
    }
    return {};
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
    case NumberColumn:
        return QStringLiteral("序号");
    case DirectoryColumn:
        return QStringLiteral("路径");
    case NameColumn:
        return QStringLiteral("文件名");
    case CountColumn:
        return QStringLiteral("出现次数");
    default:
        return {};
    }
}

void SearchResultModel::clear()
{
    // An empty model skips the reset, so the view is not told of a change that did not happen.
    if (m_rows.empty()) {
        return;
    }
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    endResetModel();
}

void SearchResultModel::append(const std::vector<SearchRow>& rows)
{
    if (rows.empty()) {
        return;
    }
    // The new rows take the indices after the last one: with 3 rows held and a batch of 2, rows 3
    // to 4 are announced.
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (const SearchRow& row : rows) {
        // Only the row just before is compared, including rows added earlier in this batch.
        // Consecutive rows of one folder share one string, but a folder that comes back after
        // another folder gets a new copy.
        std::shared_ptr<const std::string> directory =
            !m_rows.empty() && *m_rows.back().directory == row.directory
                ? m_rows.back().directory
                : std::make_shared<const std::string>(row.directory);
        m_rows.push_back(Row{std::move(directory), row.name, row.countText(), row.reason});
    }
    endInsertRows();
}

const SearchResultModel::Row* SearchResultModel::rowAt(int row) const
{
    // Any row outside the list, -1 included, gives null; every accessor below relies on this for
    // its empty result.
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? &m_rows[static_cast<std::size_t>(row)]
                                                             : nullptr;
}

QString SearchResultModel::directory(int row) const
{
    const Row* r = rowAt(row);
    return r ? fromUtf8(*r->directory) : QString();
}

QString SearchResultModel::fileName(int row) const
{
    const Row* r = rowAt(row);
    return r ? fromUtf8(r->name) : QString();
}

QString SearchResultModel::countText(int row) const
{
    const Row* r = rowAt(row);
    return r ? fromUtf8(r->count) : QString();
}

QString SearchResultModel::fullPath(int row) const
{
    return fromUtf8(path(row));
}

std::string SearchResultModel::path(int row) const
{
    const Row* r = rowAt(row);
    return r ? *r->directory + r->name : std::string();
}

std::string SearchResultModel::name(int row) const
{
    const Row* r = rowAt(row);
    return r ? r->name : std::string();
}

} // namespace lindora
