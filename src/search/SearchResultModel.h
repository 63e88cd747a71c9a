#pragma once

#include "search/FileSearchJob.h"

#include <QAbstractTableModel>
#include <QString>
#include <deque>
#include <memory>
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

    // The row's texts as the list shows them (a name that is not UTF-8 with
    // U+FFFD in place of the bytes that are not); empty for a row that does not
    // exist.
    QString directory(int row) const;
    QString fileName(int row) const;
    QString countText(int row) const;
    // Directory and file name joined.
    QString fullPath(int row) const;

    // The file's path and name exactly as the file system holds them (bytes),
    // for acting on the file; empty for a row that does not exist.
    std::string path(int row) const;
    std::string name(int row) const;

private:
    struct Row {
        // The rows of one folder share one copy of its name.
        std::shared_ptr<const std::string> directory;
        std::string name;
        std::string count;
        std::string reason;
    };
    const Row* rowAt(int row) const;

    // A deque never moves the rows it holds: growing a list of 100,000 rows
    // costs no pause.
    std::deque<Row> m_rows;
};

} // namespace lindora
