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
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SearchResultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case NumberColumn:
            return QString::number(index.row() + 1);
        case DirectoryColumn:
            return row.directory;
        case NameColumn:
            return row.name;
        case CountColumn:
            return row.count;
        default:
            return {};
        }
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() == CountColumn && !row.reason.isEmpty()) {
            return row.reason;
        }
        if (index.column() == DirectoryColumn || index.column() == NameColumn) {
            return row.directory + row.name;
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
    if (m_rows.empty()) {
        return;
    }
    beginResetModel();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_lastDirectory.clear();
    endResetModel();
}

void SearchResultModel::append(const std::vector<SearchRow>& rows)
{
    if (rows.empty()) {
        return;
    }
    const int first = static_cast<int>(m_rows.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (const SearchRow& row : rows) {
        // The rows of one folder share one copy of its name.
        QString directory = !m_rows.empty() && m_lastDirectory == row.directory ? m_rows.back().directory
                                                                                : fromUtf8(row.directory);
        m_lastDirectory = row.directory;
        m_rows.push_back(
            Row{std::move(directory), fromUtf8(row.name), fromUtf8(row.countText()), fromUtf8(row.reason)});
    }
    endInsertRows();
}

QString SearchResultModel::directory(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)].directory
                                                             : QString();
}

QString SearchResultModel::fileName(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)].name
                                                             : QString();
}

QString SearchResultModel::countText(int row) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)].count
                                                             : QString();
}

QString SearchResultModel::fullPath(int row) const
{
    return directory(row) + fileName(row);
}

} // namespace lindora
