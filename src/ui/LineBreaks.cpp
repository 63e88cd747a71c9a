/*
 * Converts line breaks between the boxes' "\n" and the core's "\r\n". Text coming in is decoded
 * from UTF-8, and text going out is given back as a QString or as UTF-16.
 */
#include "ui/LineBreaks.h"

namespace lindora {

QString ToBoxText(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // The pairs are replaced first; otherwise "a\r\nb" would become "a\n\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString ToCoreText(QString boxText)
{
    boxText.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return boxText;
}

std::u16string ToCoreUtf16(const QString& boxText)
{
    const QString text = ToCoreText(boxText);
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<std::size_t>(text.size()));
}

} // namespace lindora
