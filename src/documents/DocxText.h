#pragma once

#include "documents/DocumentText.h"

#include <functional>
#include <string>
#include <string_view>

namespace lindora {

// The text of a Word 2007+ document (.docx), as the word processor would copy
// it: every paragraph ends with CR LF; a manual line break is CR LF; a tab is a
// tab; the cells of a table row are joined by tabs and each row ends with CR LF
// (paragraphs inside one cell are joined by CR LF). Deleted revisions, field
// instructions and drawings (text boxes included) are left out.
DocumentText ReadDocxText(const std::string& path);

// The same for the main part's XML alone, read in pieces of `chunkSize` bytes
// (the document part is scanned as it is unpacked, never held whole).
DocumentText DocxXmlToText(std::string_view xml, std::size_t chunkSize = 1 << 20);

} // namespace lindora
