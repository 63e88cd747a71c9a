#pragma once

#include <string_view>

namespace lindora {

// The language warning's test: true when, among the characters of the first 200
// bytes of the text in its GBK form (a character cut at the end still counts),
// one is not ASCII 0..126 once full-width forms are read as their half-width
// letters, digits and signs. Characters that GBK cannot hold count as non-English
// too (two bytes each).
bool LooksNonEnglish(std::u16string_view source);

} // namespace lindora
