#pragma once

#include "documents/DocumentText.h"

#include <string>
#include <string_view>

namespace lindora {

// The charset an HTML file declares for itself: its byte-order mark, else the
// first <meta charset=...> or <meta http-equiv="Content-Type"
// content="...; charset=..."> in its first 4 KB. Empty when it declares none.
std::string DeclaredHtmlCharset(std::string_view bytes);

// The visible text of an HTML page: scripts, styles and the head are left out,
// white space collapses as a browser collapses it (kept inside <pre>), block
// elements and <br> give CR LF line breaks, table cells are joined by tabs.
// The bytes are read in the declared charset (GBK and the other Chinese
// national sets included); without a declaration as UTF-8 when valid, else GBK.
DocumentText HtmlToText(std::string_view bytes);

} // namespace lindora
