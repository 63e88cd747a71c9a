#pragma once

#include <QWidget>

namespace lindora {

// Lays out a page whose controls are not built yet: its shape box (frameName)
// with the page caption at the top.
void BuildPlaceholderFrame(QWidget* page, const char* frameName, const char* caption);

} // namespace lindora
