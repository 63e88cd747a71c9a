#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QWidget>
#include <optional>

namespace lindora {

// The right half of the search page: the rich-text viewer 超级编辑框1xun that
// shows a found file's text, with the find row above it ("寻 找", "下一个",
// "清 空") and the marking row below it ("寻 找", "下一个" and "全部标红", which
// mark in red).
//
// Finding starts from the find position, the 1-based position of the last
// occurrence found (0 at first): "寻 找" searches from the start, "下一个" moves
// the find position on by one and searches from there, whether or not it then
// finds anything. Positions count the viewer's characters, a line break as one.
class ContentViewer final : public QWidget {
    Q_OBJECT
public:
    explicit ContentViewer(QWidget* parent = nullptr);

    QTextEdit* viewer() const { return m_viewer; }
    QLineEdit* searchBox() const { return m_search; }
    int findPosition() const { return m_findPosition; }

    // Replaces the viewer's whole text (line breaks "\n").
    void setDocumentText(const QString& text);

    // The buttons' handlers, public so tests and the page can call them like a click.
    void findFirst(bool mark); // "寻 找" (按钮1xun; with mark: 按钮4xun)
    void findNext(bool mark);  // "下一个" (按钮2xun; with mark: 按钮5xun)
    void markAll();            // "全部标红"
    void clearViewer();        // "清 空"
    void pasteIntoViewer();    // 按钮8

    // 宋体, 12 points, no effects; with no colour the control's own text colour.
    static QTextCharFormat characterFormat(std::optional<QColor> colour);

private:
    // Searches from the 1-based position; selects and returns true when found.
    bool findAndSelect(int start);
    void markSelection();
    void scrollToBottom();

    QLineEdit* m_search;
    QTextEdit* m_viewer;
    int m_findPosition = 0;
};

} // namespace lindora
