#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <string>
#include <string_view>

namespace lindora {

// A multi-line box named for its control, wrapping its lines at the box's width.
QPlainTextEdit* MakeTextBox(const char* name, QWidget* parent);

// The boxes hold "\n"; the core and the files the program writes use "\r\n".
std::u16string ToCoreText(QString text);
QString ToBoxText(std::string_view utf8);

} // namespace lindora
