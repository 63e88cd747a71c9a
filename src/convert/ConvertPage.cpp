/*
 * Builds the script conversion page: two text boxes in grid columns 0 and 2, the two direction
 * buttons stacked in column 1, and a copy, paste and clear row under each box. A conversion reads
 * the source box's raw text, runs ConvertScript with the page's variant, and writes the result
 * through replaceText, as paste and clear do too.
 */
#include "convert/ConvertPage.h"

#include "ui/PageFrame.h"
#include "ui/TextBoxes.h"
#include "ui/Widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace lindora {

namespace {

// Replaces the box's whole text as one edit, so that Ctrl+Z brings the old text
// back (a paste or a conversion over a long text must not cost the user it).
void replaceText(QPlainTextEdit* box, const QString& text)
{
    QTextCursor cursor(box->document());
    cursor.beginEditBlock();
    // Selecting the whole document means the insert replaces everything; with empty text this
    // clears the box.
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
}

} // namespace

ConvertPage::ConvertPage(ScriptVariant variant, QWidget* parent) : QWidget(parent), m_variant(variant)
{
    QWidget* frame = AddPageFrame(this, "外形框2");

    m_source = MakeTextBox("edittext8", frame);
    m_result = MakeTextBox("edittext9", frame);

    auto* grid = new QGridLayout(frame);
    grid->addWidget(m_source, 0, 0);
    grid->addWidget(m_result, 0, 2);
    // The two boxes share any extra width equally; the middle column stays as wide as its buttons.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    // Every button is parented to the frame.
    auto button = [frame](const char* name, const char* caption) { return MakeButton(name, caption, frame); };

    auto* middle = new QVBoxLayout;
    // Stretches above and below keep the two buttons centered vertically.
    middle->addStretch(1);
    QPushButton* toSimplified = button("按钮13", "繁到简");
    QPushButton* toTraditional = button("按钮18", "简到繁");
    middle->addWidget(toSimplified);
    middle->addSpacing(16);
    middle->addWidget(toTraditional);
    middle->addStretch(1);
    grid->addLayout(middle, 0, 1);
    connect(toSimplified, &QPushButton::clicked, this,
            [this] { convert(ScriptDirection::TraditionalToSimplified); });
    connect(toTraditional, &QPushButton::clicked, this,
            [this] { convert(ScriptDirection::SimplifiedToTraditional); });

    struct BoxButtons {
        QPlainTextEdit* box;
        const char* copy;
        const char* paste;
        const char* clear;
        int column;
    };
    for (const BoxButtons& row : {BoxButtons{m_source, "按钮15", "按钮16", "按钮17", 0},
                                  BoxButtons{m_result, "按钮19", "按钮20", "按钮21", 2}}) {
        auto* layout = new QHBoxLayout;
        QPushButton* copy = button(row.copy, "复 制");
        QPushButton* paste = button(row.paste, "粘 贴");
        QPushButton* clear = button(row.clear, "清 空");
        for (QPushButton* b : {copy, paste, clear})
            layout->addWidget(b);
        grid->addLayout(layout, 1, row.column);
        // The pointer is copied so the lambdas capture it by value rather than the loop variable,
        // which does not outlive the loop.
        QPlainTextEdit* box = row.box;
        connect(copy, &QPushButton::clicked, this,
                [box] { QApplication::clipboard()->setText(box->toPlainText()); });
        connect(paste, &QPushButton::clicked, this, [box] { pasteReplacing(box); });
        connect(clear, &QPushButton::clicked, this, [box] { replaceText(box, {}); });
    }
}

void ConvertPage::convert(ScriptDirection direction)
{
    // The raw text: toPlainText() would turn a no-break space into a blank and a
    // line separator into a line break. Paragraphs are separated by U+2029, which
    // insertText() turns back into paragraphs.
    const QString text = m_source->document()->toRawText();
    // The QString's UTF-16 units are viewed as char16_t without copying; the length is counted in
    // code units, not characters.
    const std::u16string converted =
        ConvertScript(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<std::size_t>(text.size())),
                      direction, m_variant);
    replaceText(m_result, QString::fromUtf16(converted.data(), static_cast<qsizetype>(converted.size())));
}

void ConvertPage::pasteReplacing(QPlainTextEdit* box)
{
    replaceText(box, QApplication::clipboard()->text());
}

} // namespace lindora
