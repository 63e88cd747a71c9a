#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <initializer_list>
#include <string_view>

namespace lindora {

// UTF-8 text (captions, messages and core results are all UTF-8) as a QString.
QString qs(std::string_view utf8);

// The pages' controls, named for their given control names (objectName) and
// showing their captions; the parent owns them.
QLabel* MakeLabel(const char* name, const char* caption, QWidget* parent);
QPushButton* MakeButton(const char* name, const char* caption, QWidget* parent);
QLineEdit* MakeLineEdit(const char* name, QWidget* parent);
// A drop-down list holding the items in this order, the first one chosen.
QComboBox* MakeComboBox(const char* name, std::initializer_list<const char*> items, QWidget* parent);

} // namespace lindora
