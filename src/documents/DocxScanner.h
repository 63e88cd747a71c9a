#pragma once

#include "documents/DocumentText.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// The markup side of the .docx reader: a part's XML to text, whatever the
// archive it came from (DocxText.cpp reads the package).

// A main part beyond this is not a document a person wrote; refusing it keeps
// a crafted archive from exhausting memory.
inline constexpr std::size_t kMaxDocxPartBytes = std::size_t(1) << 30;

// Fills `dst` with up to `max` bytes; returns the count, 0 at the end, -1 on error.
using DocxSource = std::function<long long(char* dst, std::size_t max)>;

// A header or footer that a section names, with its place in the order a Word
// 97-2003 file keeps them: per section, even-page header, header, even-page
// footer, footer, first-page header, first-page footer.
struct HeaderFooterRef {
    int section = 0;
    int rank = 0;
    std::string id;
};

// Word writes its parts in UTF-8; a part in UTF-16 (or another declared
// charset) is converted first. The charset the first bytes of a part declare,
// empty for UTF-8 (and its ASCII subset).
std::string DeclaredXmlCharset(std::string_view head);

// The text of a part in UTF-8 as source gives it, read in pieces of chunkSize
// bytes; partSize (0 when unknown) only sizes the buffers. `refs`, when given,
// collects the headers and footers the sections name; a part that is not the
// main part (`isMainPart` false) has no body.
DocumentText ScanDocxPart(DocxSource source, std::size_t chunkSize, std::size_t partSize,
                          bool isMainPart = true, std::vector<HeaderFooterRef>* refs = nullptr);

// A part's XML in whatever charset it declares.
DocumentText DocxPartXmlToText(std::string_view xml, std::size_t chunkSize, bool isMainPart,
                               std::vector<HeaderFooterRef>* refs);

} // namespace lindora
