#pragma once

#include "core/TranslationSettings.h"
#include "core/WorkerJob.h"

#include <QLabel>
#include <QWidget>

namespace lindora {

// The first page: the program's name, a picture and the state of both services:
// beside "服务器状态：" (透明标签2) the dictionary connection, which the dictionary page
// reports, and beside "翻译服务器：" (透明标签4) the translation server, which the page
// checks itself (checkTranslationServer) at start, at each keep-alive and after a
// translation request found no server.
class HomePage final : public QWidget {
    Q_OBJECT
public:
    // port: the translation server's port; its address is the settings' at each check.
    HomePage(TranslationSettings& settings, int translationPort, QWidget* parent = nullptr);

    static constexpr const char* kCaption = "首页";

    void setServerState(const QString& state);
    QString serverState() const;
    QString translationServerState() const;

    // Knocks at the translation server's port off the UI thread and shows "连接成功"
    // or "连接失败" when the answer is known; a check asked for while one runs is
    // folded into it.
    void checkTranslationServer();
    bool isCheckingTranslationServer() const { return m_checking; }

private:
    void showTranslationServerState(bool answers);

    TranslationSettings& m_settings;
    int m_translationPort;
    QLabel* m_state;
    QLabel* m_translationState;
    bool m_checking = false; // UI thread only
    // Last member: stopped and joined first, while the labels are whole.
    WorkerJob m_check;
};

} // namespace lindora
