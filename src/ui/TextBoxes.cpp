#include "ui/TextBoxes.h"

namespace lindora {

QPlainTextEdit* MakeTextBox(const char* name, QWidget* parent)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return box;
}

std::u16string ToCoreText(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

QString ToBoxText(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace lindora
