#pragma once

// Readable QString values in GoogleTest's failure messages (UTF-8 between quotes
// instead of the bytes of the object). Found by the library through the argument's
// type, so including this header is all a widget test needs.
#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
