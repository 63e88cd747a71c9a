#pragma once

#include "search/FileSearchJob.h"

#include <QAbstractTableModel>
#include <QString>
#include <deque>
#include <string>
#include <vector>

namespace lindora {

// The rows of the result list 超级列表框sou: "序号" (the row number from 1),
// "路径" (the directory, ending in "/"), "文件名" and "出现次数". Rows come in
// batches and are only ever added at the end or all removed, which keeps a list
// of 100,000 files cheap to fill.
class SearchResultModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NumberColumn, DirectoryColumn, NameColumn, CountColumn, ColumnCount };

    explicit SearchResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void clear();
    void append(const std::vector<SearchRow>& rows);

    // The row's texts; empty for a row that does not exist.
    QString directory(int row) const;
    QString fileName(int row) const;
    QString countText(int row) const;
    // Directory and file name joined.
    QString fullPath(int row) const;

private:
    struct Row {
        QString directory;
        QString name;
        QString count;
        QString reason;
    };
    // A deque never moves the rows it holds: growing a list of 100,000 rows
    // costs no pause.
    std::deque<Row> m_rows;
    std::string m_lastDirectory;
};

} // namespace lindora
