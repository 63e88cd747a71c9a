#include "translate/TermCheckPanel.h"

#include "ui/ListColumns.h"
#include "ui/Widgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <array>

namespace lindora {

namespace {

const QColor kMissing(210, 0, 0);
const QColor kTermMark(255, 226, 80);
const QColor kMeaningMark(160, 225, 160);
// The list's columns as they are first laid out; they grow with longer texts.
constexpr std::array<int, 5> kColumnWidths = {220, 560, 140, 60, 60};

// Brings a position of the box into view without moving its caret: a later paste or
// import still goes where the user left the caret.
void scrollTo(QPlainTextEdit* box, int position)
{
    const QTextCursor caret = box->textCursor();
    QTextCursor at(box->document());
    at.setPosition(position);
    box->setTextCursor(at);
    box->ensureCursorVisible();
    const int vertical = box->verticalScrollBar()->value();
    const int horizontal = box->horizontalScrollBar()->value();
    box->setTextCursor(caret);
    box->verticalScrollBar()->setValue(vertical);
    box->horizontalScrollBar()->setValue(horizontal);
}

// Draws the ranges over the box's text and brings the first into view; the text, its
// caret, its undo history and what jobs append stay as they are.
void mark(QPlainTextEdit* box, const std::vector<TextRange>& ranges, const QColor& colour)
{
    QList<QTextEdit::ExtraSelection> selections;
    const int length = box->document()->characterCount();
    for (const TextRange& range : ranges) {
        if (static_cast<int>(range.end) >= length) {
            break; // the text changed since; the rest would fall outside it
        }
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(box->document());
        selection.cursor.setPosition(static_cast<int>(range.begin));
        selection.cursor.setPosition(static_cast<int>(range.end), QTextCursor::KeepAnchor);
        selection.format.setBackground(colour);
        selections.append(selection);
    }
    box->setExtraSelections(selections);
    if (!selections.isEmpty()) {
        scrollTo(box, selections.first().cursor.selectionStart());
    }
}

} // namespace

TermCheckPanel::TermCheckPanel(QPlainTextEdit* source, QPlainTextEdit* output, QWidget* parent)
    : QWidget(parent), m_source(source), m_output(output)
{
    setObjectName(QStringLiteral("外形框术语"));
    setFixedHeight(kHeight);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("标签术语"));
    auto* close = new QPushButton(QStringLiteral("关 闭"), this);
    close->setObjectName(QStringLiteral("按钮术语关闭"));
    connect(close, &QPushButton::clicked, this, &TermCheckPanel::closePanel);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("超级列表框术语"));
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHeaderLabels({QStringLiteral("术语"), QStringLiteral("词义"), QStringLiteral("类别"),
                             QStringLiteral("次数"), QStringLiteral("译文")});
    for (int column = 0; column < 5; ++column) {
        m_list->setColumnWidth(column, kColumnWidths[static_cast<std::size_t>(column)]);
    }
    // Keyboard and mouse alike: the row that becomes current is marked.
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { markRow(item ? m_list->indexOfTopLevelItem(item) : -1); });
    // A click on the current row marks it again, where the boxes' texts stand now.
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { markRow(m_list->indexOfTopLevelItem(item)); });

    // A result belongs to the texts it was made from: an edit of either box (or a job
    // appending to the output) takes it away.
    for (QPlainTextEdit* box : {m_source, m_output}) {
        connect(box, &QPlainTextEdit::textChanged, this, [this] {
            if (isVisible() || !m_result.rows.empty()) {
                closePanel();
            }
        });
    }

    auto* top = new QHBoxLayout;
    top->addWidget(m_summary, 1);
    top->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_list);
}

void TermCheckPanel::showResult(TermCheckResult result)
{
    m_result = std::move(result);
    m_source->setExtraSelections({});
    m_output->setExtraSelections({});
    // Filled with the signals of the list held back, so no row is marked on its own.
    const QSignalBlocker quiet(m_list);
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    for (const TermCheckRow& row : m_result.rows) {
        QStringList meanings;
        for (const std::string& meaning : row.meanings) {
            meanings << qs(meaning);
        }
        auto* item = new QTreeWidgetItem(QStringList{
            qs(row.term), meanings.join(QStringLiteral(" / ")), qs(row.category),
            QString::number(row.occurrences), row.found ? QStringLiteral("有") : QStringLiteral("缺")});
        item->setToolTip(0, qs(row.term));
        item->setToolTip(1, meanings.join(QStringLiteral("\n")));
        item->setToolTip(2, qs(row.category));
        if (!row.found) {
            for (int column = 0; column < 5; ++column) {
                item->setForeground(column, kMissing);
            }
        }
        items.append(item);
    }
    m_list->addTopLevelItems(items);
    FitListColumns(m_list, m_list->header(), {kColumnWidths.begin(), kColumnWidths.end()},
                   {320, 800, 200, 80, 80}, 1);
    m_summary->setText(qs(m_result.summary()));
    show();
}

void TermCheckPanel::markRow(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_result.rows.size()) {
        m_source->setExtraSelections({});
        m_output->setExtraSelections({});
        return;
    }
    // Matched against the boxes as they are now, so a source edited since the check
    // is still marked where the term stands.
    const TermMarks marks =
        MarkTerm(m_source->toPlainText().toStdString(), m_output->toPlainText().toStdString(), m_result,
                 static_cast<std::size_t>(row));
    mark(m_source, marks.source, kTermMark);
    mark(m_output, marks.translation, kMeaningMark);
}

void TermCheckPanel::closePanel()
{
    m_source->setExtraSelections({});
    m_output->setExtraSelections({});
    m_result = {};
    m_list->clear();
    m_summary->clear();
    hide();
}

} // namespace lindora
