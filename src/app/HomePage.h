#pragma once

#include <QLabel>
#include <QWidget>

namespace lindora {

// The first page: the program's name, a picture and the server state beside
// "服务器状态：" (透明标签2), which the dictionary connection fills in at start.
class HomePage final : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);

    static constexpr const char* kCaption = "首页";

    void setServerState(const QString& state);
    QString serverState() const;

private:
    QLabel* m_state;
};

} // namespace lindora
