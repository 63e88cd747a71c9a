#include "translate/LanguageWarning.h"

namespace lindora {

bool LooksNonEnglish(std::u16string_view source)
{
    constexpr int kWindowBytes = 200;
    int bytes = 0;
    for (std::size_t i = 0; i < source.size() && bytes < kWindowBytes; ++i) {
        char32_t c = source[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            return true; // a character outside the BMP
        }
        if (c < 0x80) {
            bytes += 1;
            if (c == 0x7F) {
                return true;
            }
            continue;
        }
        bytes += 2;
        // Full-width forms and the ideographic space read as their ASCII twins.
        if (c >= 0xFF01 && c <= 0xFF5E) {
            c = c - 0xFF01 + 0x21;
        } else if (c == 0x3000) {
            c = 0x20;
        }
        if (c > 126) {
            return true;
        }
    }
    return false;
}

} // namespace lindora
