#pragma once

#include "translate/TermCheck.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

namespace lindora {

// The text page's panel for the result of "专 业": the summary line (标签术语), one
// row per term in 超级列表框术语 (missing terms first, in red) and a close button.
// Choosing a row marks the term in the source box and its meanings in the output box;
// the marks are drawn over the text, which stays exactly as it is.
class TermCheckPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 200;

    TermCheckPanel(QPlainTextEdit* source, QPlainTextEdit* output, QWidget* parent = nullptr);

    void showResult(TermCheckResult result);
    // Marks the term of a row (its position in the list) in both boxes.
    void markRow(int row);
    // Hides the panel, forgets its result and removes the marks; an edit of either box
    // does the same.
    void closePanel();

    QTreeWidget* list() const { return m_list; }
    QLabel* summary() const { return m_summary; }

private:
    QPlainTextEdit* m_source;
    QPlainTextEdit* m_output;
    QLabel* m_summary;
    QTreeWidget* m_list;
    TermCheckResult m_result;
};

} // namespace lindora
