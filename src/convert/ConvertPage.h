#pragma once

#include "convert/ScriptConversion.h"

#include <QPlainTextEdit>
#include <QWidget>

namespace lindora {

// The script conversion page (tab 2): the source box edittext8 on the left, the
// result box edittext9 on the right, "繁到简" and "简到繁" between them, and copy,
// paste and clear under each box. The conversion runs on the UI thread: it
// takes a few milliseconds for a book. variant is the regional standard of the
// traditional side (convert.variant).
class ConvertPage final : public QWidget {
    Q_OBJECT
public:
    explicit ConvertPage(ScriptVariant variant = ScriptVariant::Standard, QWidget* parent = nullptr);

    static constexpr const char* kCaption = "简繁转换";

    QPlainTextEdit* sourceBox() const { return m_source; }
    QPlainTextEdit* resultBox() const { return m_result; }

    // The handlers, public so tests can call them like a click.
    // edittext9 := the conversion of the text of edittext8, taken as it is: a
    // no-break space or a line separator stays what it is.
    void convert(ScriptDirection direction);
    // The box's whole text is replaced by the clipboard's text.
    static void pasteReplacing(QPlainTextEdit* box);

private:
    ScriptVariant m_variant;
    QPlainTextEdit* m_source;
    QPlainTextEdit* m_result;
};

} // namespace lindora
