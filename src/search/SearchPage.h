#pragma once

#include <QWidget>

namespace lindora {

// The file keyword search page (tab 5). Its controls come with the search job.
class SearchPage final : public QWidget {
    Q_OBJECT
public:
    explicit SearchPage(QWidget* parent = nullptr);

    static constexpr const char* kCaption = "分析检索";
};

} // namespace lindora
