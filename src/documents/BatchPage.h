#pragma once

#include <QWidget>

namespace lindora {

// The document batch page (tab 4). Its controls come with the batch jobs.
class BatchPage final : public QWidget {
    Q_OBJECT
public:
    explicit BatchPage(QWidget* parent = nullptr);

    static constexpr const char* kCaption = "批量导入";
};

} // namespace lindora
