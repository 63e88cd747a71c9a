/*
 * Creates a plain-text box owned by parent, named from the UTF-8 name, that wraps its lines at the
 * widget's width.
 */
#include "ui/TextBoxes.h"

namespace lindora {

QPlainTextEdit* MakeTextBox(const char* name, QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

} // namespace lindora
