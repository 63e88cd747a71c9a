#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace lindora {

// Byte-to-text decoding shared by the document readers. Every result is valid
// UTF-8; bytes that do not belong to the charset become U+FFFD, so a damaged
// file still gives what can be read of it.

// Converts bytes in `charset` (any name iconv knows) to UTF-8. Unknown charsets
// give an empty text and `known` false.
std::string ConvertToUtf8(std::string_view bytes, std::string_view charset, bool* known = nullptr);

// True when the bytes convert from `charset` without a single invalid sequence.
bool DecodesCleanly(std::string_view bytes, std::string_view charset);

// The charset name a reader should hand to iconv for a declared name: the
// Chinese national sets (gb2312, gbk, cp936, x-gbk ...) read as GB18030, their
// superset, as browsers read them; "utf8" becomes "UTF-8"; others pass through.
std::string CanonicalCharset(std::string_view declared);

// A plain text file's bytes to UTF-8: a byte-order mark decides (UTF-8,
// UTF-16LE, UTF-16BE); else UTF-16 without a mark when every other byte is
// zero; else valid UTF-8 stays; else GBK or Big5, whichever reads as Chinese
// prose (uchardet's verdict breaks a near tie; GBK wins a real tie, since it
// holds traditional characters too); else, when the bytes are not GBK, the
// charset uchardet names if it fits them; else GBK.
// Files beyond a few megabytes are judged on a sample of their first megabyte
// and then decoded once, so a huge text never has two decodings at once.
std::string DecodePlainText(std::string_view bytes);
// The same for bytes the caller gives up: text that is UTF-8 already is kept
// as it is, not copied.
std::string DecodePlainText(std::string&& bytes);

// How DecodePlainText reads a text file's bytes: the charset (empty for bytes
// that are UTF-8 already) and the bytes of a byte-order mark to skip. A file
// beyond a few megabytes is judged on its first megabyte.
struct PlainTextEncoding {
    std::string charset;
    std::size_t skip = 0;
};
PlainTextEncoding DetectPlainTextEncoding(std::string_view bytes);

// Converts bytes in `charset` to UTF-8 a piece at a time as read() gives them
// (the number of bytes it put into the buffer, 0 at the end, -1 on an error),
// so a huge file is never held in both forms at once; each invalid sequence
// becomes U+FFFD. expectedSize: room to reserve for the result.
std::string ConvertStreamToUtf8(const std::function<long long(char* buffer, std::size_t size)>& read,
                                std::string_view charset, std::size_t expectedSize = 0);

// Every line break (CR LF, lone CR, lone LF) as CR LF, NUL characters dropped.
std::string NormalizeLineBreaks(std::string_view utf8);
// The same in place: a text whose breaks are CR LF already is never copied.
void NormalizeLineBreaksInPlace(std::string& utf8);

} // namespace lindora
