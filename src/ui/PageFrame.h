#pragma once

#include <QWidget>

namespace lindora {

// Gives a page its shape box: a widget named frameName that fills the page, with no
// margin around it. The page's controls go into the returned box.
QWidget* AddPageFrame(QWidget* page, const char* frameName);

} // namespace lindora
