#pragma once

#include "documents/DocumentText.h"

#include <string>
#include <string_view>

namespace lindora {

// The charset an HTML file declares for itself: its byte-order mark, else the
// first <meta charset=...> or <meta http-equiv="Content-Type"
// content="...; charset=..."> in its first 4 KB. Empty when it declares none.
std::string DeclaredHtmlCharset(std::string_view bytes);

// How the white space of text is read.
enum class HtmlWhiteSpace {
    Collapse, // as a browser shows a page: runs of blanks become one (kept inside <pre>)
    Keep,     // as written, everywhere: for pages made by a converter that writes
              // no white space of its own between tags, where a tab is a real tab
};

// The visible text of an HTML page: scripts, styles, the head and hidden
// elements are left out, block elements and <br> give CR LF line breaks, table
// cells are joined by tabs (one row a line). The bytes are read in the declared
// charset (GBK and the other Chinese national sets included); without a
// declaration as UTF-8 when valid, else GBK.
DocumentText HtmlToText(std::string_view bytes, HtmlWhiteSpace whiteSpace = HtmlWhiteSpace::Collapse);

} // namespace lindora
