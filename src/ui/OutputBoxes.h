#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace lindora {

// Adds text at the end of a box that jobs write into. A box scrolled to its end
// stays there, so the newest text is in view; one the user has scrolled up is
// left where it is.
void AppendToOutputBox(QPlainTextEdit* box, const QString& text);

} // namespace lindora
