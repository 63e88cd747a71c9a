#pragma once

#include <QWidget>

namespace lindora {

// The settings page (tab 6). Until its controls exist, main() publishes the
// configured server address into TranslationSettings itself.
class SettingsPage final : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    static constexpr const char* kCaption = "系统设置";
};

} // namespace lindora
