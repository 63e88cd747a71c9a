#pragma once

#include "documents/DocumentText.h"

#include <functional>
#include <string>
#include <string_view>

namespace lindora {

// Which of a document's stories are read.
enum class DocxStories {
    BodyOnly,       // the main text, as the word processor copies a document's content
    BodyThenOthers, // the main text, then footnotes, headers and footers (section
                    // by section: even-page header, header, even-page footer,
                    // footer, first-page header, first-page footer), comments
                    // and endnotes: the order in which a Word 97-2003 file keeps them
};

// The text of a Word 2007+ document (.docx), as the word processor would copy
// it: every paragraph ends with CR LF; a manual line break is CR LF; a tab is a
// tab; the cells of a table row are joined by tabs and each row ends with CR LF
// (paragraphs inside one cell are joined by CR LF). Deleted revisions, field
// instructions and drawings (text boxes included) are left out.
DocumentText ReadDocxText(const std::string& path, DocxStories stories = DocxStories::BodyOnly);

// The same for the main part's XML alone, read in pieces of `chunkSize` bytes
// (the document part is scanned as it is unpacked, never held whole).
DocumentText DocxXmlToText(std::string_view xml, std::size_t chunkSize = 1 << 20);

} // namespace lindora
