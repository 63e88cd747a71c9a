/*
 * Builds the search page's viewer and its find and mark handlers. findFirst and findNext both go
 * through findAndSelect, which reads the search box, selects the match and keeps the find position
 * that the next call starts from. With mark set, markSelection then rewrites the selection in red.
 * markAll instead rebuilds the whole text from pieces split at each occurrence.
 */
#include "search/ContentViewer.h"

#include "ui/Widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace lindora {

namespace {

// 宋体 where it is installed; otherwise the CJK faces a Linux desktop has.
const QStringList kFaces = {qs("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                            QStringLiteral("WenQuanYi Zen Hei")};
constexpr int kPointSize = 12;

} // namespace

// Face, size, weight and effects are all set outright rather than left unset, so the format fixes
// them on its own; with no colour the foreground is cleared and the control's palette decides.
QTextCharFormat ContentViewer::characterFormat(std::optional<QColor> colour)
{
    QTextCharFormat format;
    format.setFontFamilies(kFaces);
    format.setFontPointSize(kPointSize);
    format.setFontWeight(QFont::Normal);
    format.setFontItalic(false);
    format.setFontUnderline(false);
    format.setFontStrikeOut(false);
    if (colour) {
        format.setForeground(*colour);
    } else {
        format.clearForeground();
    }
    return format;
}

ContentViewer::ContentViewer(QWidget* parent) : QWidget(parent)
{
    // Each button is a child of this widget, so Qt deletes it with the widget.
    auto makeButton = [this](const char* name, const char* caption) {
        auto* button = new QPushButton(qs(caption), this);
        button->setObjectName(qs(name));
        return button;
    };

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("edittext_search"));
    m_viewer = new QTextEdit(this);
    m_viewer->setObjectName(qs("超级编辑框1xun"));
    m_viewer->setAcceptRichText(true);
    QFont font;
    font.setFamilies(kFaces);
    font.setPointSize(kPointSize);
    // The default character format: text that has no format of its own.
    m_viewer->document()->setDefaultFont(font);

    auto* findRow = new QHBoxLayout;
    findRow->addWidget(m_search, 1);
    QPushButton* find = makeButton("按钮1xun", "寻 找");
    QPushButton* next = makeButton("按钮2xun", "下一个");
    QPushButton* clear = makeButton("按钮1xun1", "清 空");
    findRow->addWidget(find);
    findRow->addWidget(next);
    findRow->addWidget(clear);

    auto* markRow = new QHBoxLayout;
    auto* markLabel = new QLabel(qs("重点标注:"), this);
    markLabel->setObjectName(qs("标签1xun"));
    QPushButton* markFind = makeButton("按钮4xun", "寻 找");
    QPushButton* markNext = makeButton("按钮5xun", "下一个");
    QPushButton* markAllButton = makeButton("按钮3xun", "全部标红");
    markRow->addWidget(markLabel);
    markRow->addWidget(markFind);
    markRow->addWidget(markNext);
    markRow->addWidget(markAllButton);
    markRow->addStretch(1);

    // Pastes into the viewer for whoever clicks it; it has no place on screen.
    QPushButton* paste = makeButton("按钮8", "");
    paste->setGeometry(-100, -100, 1, 1);
    paste->setVisible(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(findRow);
    column->addWidget(m_viewer, 1);
    column->addLayout(markRow);

    connect(find, &QPushButton::clicked, this, [this] { findFirst(false); });
    connect(next, &QPushButton::clicked, this, [this] { findNext(false); });
    connect(clear, &QPushButton::clicked, this, &ContentViewer::clearViewer);
    connect(markFind, &QPushButton::clicked, this, [this] { findFirst(true); });
    connect(markNext, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(markAllButton, &QPushButton::clicked, this, &ContentViewer::markAll);
    connect(paste, &QPushButton::clicked, this, &ContentViewer::pasteIntoViewer);
}

void ContentViewer::setDocumentText(const QString& text)
{
    m_viewer->setPlainText(text);
}

bool ContentViewer::findAndSelect(int start)
{
    m_viewer->setFocus();
    const QString search = m_search->text();
    if (search.isEmpty()) {
        return false;
    }
    // Start is 1-based and indexOf 0-based, hence start - 1. E.g. a match at index 5 sets the
    // position to 6; findNext raises it to 7 and searches from index 6, so overlapping matches
    // count too ("aa" in "aaa" is found at 0, then at 1).
    const qsizetype at = m_viewer->toPlainText().indexOf(search, std::max(start - 1, 0), Qt::CaseSensitive);
    if (at < 0) {
        return false;
    }
    QTextCursor cursor(m_viewer->document());
    cursor.setPosition(static_cast<int>(at));
    // Anchor at the match, position at its end: the selection is exactly the match.
    cursor.setPosition(static_cast<int>(at + search.size()), QTextCursor::KeepAnchor);
    m_viewer->setTextCursor(cursor);
    // A failed search leaves the position as the caller set it.
    m_findPosition = static_cast<int>(at) + 1;
    return true;
}

void ContentViewer::findFirst(bool mark)
{
    m_findPosition = 1;
    if (findAndSelect(m_findPosition) && mark) {
        markSelection();
    }
}

void ContentViewer::findNext(bool mark)
{
    ++m_findPosition;
    if (findAndSelect(m_findPosition) && mark) {
        markSelection();
    }
}

void ContentViewer::markSelection()
{
    QTextCursor cursor = m_viewer->textCursor();
    // The selection equals the search text, so inserting that text in its place changes only the
    // format; the view then goes to the end of the text.
    cursor.insertText(m_search->text(), characterFormat(QColor(255, 0, 0)));
    m_viewer->setTextCursor(cursor);
    scrollToBottom();
}

void ContentViewer::markAll()
{
    const QString search = m_search->text();
    const QString text = m_viewer->toPlainText();
    // KeepEmptyParts keeps one more piece than there are occurrences: "xaxbx" split at "x" gives
    // "", "a", "b", "", with three marks between them; an empty search gives the whole text as one
    // piece and no mark.
    const QStringList pieces =
        search.isEmpty() ? QStringList{text} : text.split(search, Qt::KeepEmptyParts, Qt::CaseSensitive);
    const QTextCharFormat plain = characterFormat(QColor(0, 0, 0));
    const QTextCharFormat marked = characterFormat(QColor(255, 0, 0));
    m_viewer->clear();
    QTextCursor cursor(m_viewer->document());
    // The edit block makes the rebuild one undo step.
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        cursor.insertText(pieces.at(i), plain);
        if (i + 1 < pieces.size()) {
            cursor.insertText(search, marked);
        }
    }
    cursor.endEditBlock();
    // The view stays where the reading starts: at the first mark (the top when
    // there is none), not at the end of the text.
    QTextCursor first(m_viewer->document());
    // The first mark starts at the length of the first piece: for "ab x" searched for "x" the
    // caret goes to 3.
    first.setPosition(pieces.size() > 1 ? static_cast<int>(pieces.first().size()) : 0);
    m_viewer->setTextCursor(first);
    if (pieces.size() > 1) {
        // From the bottom, showing the caret brings its line to the top of the view.
        scrollToBottom();
        m_viewer->ensureCursorVisible();
    } else {
        m_viewer->verticalScrollBar()->setValue(0);
    }
}

void ContentViewer::clearViewer()
{
    m_viewer->clear();
}

void ContentViewer::pasteIntoViewer()
{
    m_viewer->setFocus();
    m_viewer->paste();
}

void ContentViewer::scrollToBottom()
{
    QScrollBar* bar = m_viewer->verticalScrollBar();
    bar->setValue(bar->maximum());
}

} // namespace lindora
