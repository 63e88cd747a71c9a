#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lindora {

// Percent-encodes bytes (UTF-8 text stays as its bytes). Zero bytes are
// dropped; with keepUnreserved, ASCII letters, digits and - _ . ' ( ) * are kept;
// a space becomes "+"; every other byte becomes "%XX" (upper case).
std::string PercentEncode(std::string_view bytes, bool keepUnreserved);

// "%XX" (any case) gives that byte, "+" gives a space, a "%" without hex digits
// after it stays; the decoded bytes are returned as they are.
std::string PercentDecode(std::string_view text);

// ECMAScript encodeURIComponent: UTF-8 bytes, everything except ASCII letters,
// digits and - _ . ! ~ * ' ( ) as "%XX"; a space is "%20". A character outside
// the BMP gives its four UTF-8 bytes; a lone surrogate gives "%EF%BF%BD".
std::string UriComponentEncode(std::u16string_view text);
std::string UriComponentEncode(std::string_view utf8);

// RFC 4648 standard alphabet with "=" padding, no line breaks.
std::string Base64Encode(std::string_view bytes);

// The bytes of RFC 4648 standard Base64 text, or nothing when the text is not
// exactly that: a length that is not a multiple of four, a character outside the
// alphabet, padding anywhere but at the end, or padding bits that are not zero.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace lindora
