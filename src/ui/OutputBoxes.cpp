/*
 * Inserts text at the document's end through a cursor of its own rather than the box's cursor.
 */
#include "ui/OutputBoxes.h"

#include <QScrollBar>
#include <QTextCursor>

namespace lindora {

void AppendToOutputBox(QPlainTextEdit* box, const QString& text)
{
    QScrollBar* bar = box->verticalScrollBar();
    // This is read before the insert because the insert raises the maximum.
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    if (atEnd) {
        bar->setValue(bar->maximum());
    }
}

} // namespace lindora
