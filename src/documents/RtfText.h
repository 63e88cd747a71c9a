#pragma once

#include <string>
#include <string_view>

namespace lindora {

// The plain text of an RTF document, for when no word processor is there to
// convert it: paragraphs and line breaks as CR LF, tabs and table cells as
// tabs, table rows as CR LF; Unicode escapes (\uN) and code-page bytes (\'hh,
// in the code page of the current font's charset or of \ansicpg) decoded;
// font tables, styles, pictures, headers, footers, field instructions and
// other hidden destinations left out.
std::string RtfToText(std::string_view rtf);

} // namespace lindora
