#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace lindora {

// The boxes of the pages hold "\n" line breaks; the core, the servers and the
// files the program writes use "\r\n". Every text crossing between them goes
// through this pair.

// Core text for a box: "\r\n" and a lone "\r" become "\n".
QString ToBoxText(std::string_view utf8);
// A box's text for the core: every "\n" becomes "\r\n".
QString ToCoreText(QString boxText);
// The same as UTF-16, for the core routines that take it.
std::u16string ToCoreUtf16(const QString& boxText);

} // namespace lindora
