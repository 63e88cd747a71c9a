#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// A term file's text as UTF-8, with the lines that did not decode.
struct DecodedTermText {
    std::string text;     // UTF-8; line breaks as in the file
    std::string encoding; // what the bytes were read as
    // 1-based numbers of the lines that held bytes the encoding does not allow (or a
    // zero byte), in order. Their text holds "?" in place of those bytes: a reader
    // reports such a line instead of making a row of it.
    std::vector<int> badLines;
};

// The bytes of a spreadsheet or glossary as text. A byte-order mark decides (UTF-8,
// UTF-16LE, UTF-16BE); else UTF-16 without a mark when every other byte of the
// beginning is zero; else UTF-8 when the bytes are UTF-8 (or nearly: a few broken
// lines among many good characters); else GB18030 (which holds GBK and GB2312:
// what Excel in China saves) when the bytes are that; else the charset uchardet
// names when the bytes are exactly that (a Western European spreadsheet); else
// GB18030, with the lines it cannot read marked.
DecodedTermText DecodeTermFileBytes(std::string_view bytes);
// The same, taking the bytes over: a UTF-8 file (the usual case) becomes the text
// without a copy, so a large file is not held twice.
DecodedTermText DecodeTermFileBytes(std::string&& bytes);

} // namespace lindora
