#include "app/SettingsPage.h"

#include "ui/PlaceholderFrame.h"

namespace lindora {

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    BuildPlaceholderFrame(this, "外形框6", kCaption);
}

} // namespace lindora
