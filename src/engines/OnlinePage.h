#pragma once

#include <QWidget>

namespace lindora {

// The online translation page (tab 7). Its controls come with the engine dispatcher.
class OnlinePage final : public QWidget {
    Q_OBJECT
public:
    explicit OnlinePage(QWidget* parent = nullptr);

    static constexpr const char* kCaption = "在线辅助";
};

} // namespace lindora
