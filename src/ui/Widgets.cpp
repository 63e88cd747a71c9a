/*
 * Helpers that create labels, buttons, line edits and combo boxes under a parent widget. Each
 * control is named and captioned from UTF-8 C strings through qs, so that pages and tests can find
 * the controls by objectName.
 */
#include "ui/Widgets.h"

namespace lindora {

QString qs(std::string_view utf8)
{
    // The explicit length means the view need not be null-terminated, and any embedded null bytes
    // are converted along with the rest.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QLabel* MakeLabel(const char* name, const char* caption, QWidget* parent)
{
    auto* label = new QLabel(qs(caption), parent);
    label->setObjectName(qs(name));
    return label;
}

QPushButton* MakeButton(const char* name, const char* caption, QWidget* parent)
{
    auto* button = new QPushButton(qs(caption), parent);
    button->setObjectName(qs(name));
    return button;
}

QLineEdit* MakeLineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(qs(name));
    return edit;
}

QComboBox* MakeComboBox(const char* name, std::initializer_list<const char*> items, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(qs(name));
    for (const char* item : items) {
        box->addItem(qs(item));
    }
    return box;
}

} // namespace lindora
