#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace lindora {

// A multi-line box named for its control, wrapping its lines at the box's width.
QPlainTextEdit* MakeTextBox(const char* name, QWidget* parent);

} // namespace lindora
