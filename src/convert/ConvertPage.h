#pragma once

#include <QWidget>

namespace lindora {

// The script conversion page (tab 2). Its controls come with the conversion tables.
class ConvertPage final : public QWidget {
    Q_OBJECT
public:
    explicit ConvertPage(QWidget* parent = nullptr);

    static constexpr const char* kCaption = "简繁转换";
};

} // namespace lindora
