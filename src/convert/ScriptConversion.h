#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace lindora {

enum class ScriptDirection { TraditionalToSimplified, SimplifiedToTraditional };

// A conversion table over the GBK double-byte codes: lead bytes 0x81..0xFE, trail
// bytes 0x40..0x7E and 0x80..0xFE, 190 entries per lead byte. Each entry is the
// GBK code of the converted character (lead byte high), the code itself where the
// direction changes nothing.
inline constexpr std::size_t kGbkTableSize = 126 * 190;
using GbkTable = std::array<std::uint16_t, kGbkTableSize>;

const GbkTable& ScriptTable(ScriptDirection direction);

// The table index of a double-byte code, or -1 when (lead, trail) is not one.
constexpr int GbkTableIndex(unsigned char lead, unsigned char trail)
{
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail > 0xFE)
        return -1;
    return (lead - 0x81) * 190 + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

// Converts GBK bytes with the direction's table: a byte below 0x80 is copied, a
// lead byte followed by a trail byte is replaced as a pair by its table entry,
// every other byte (0x80, 0xFF, a lead byte without a trail byte) is left as it
// is. The result has the length of the input.
std::string ConvertGbkScript(std::string_view gbk, ScriptDirection direction);
// The same into out (its storage is reused), which must not overlap gbk.
void ConvertGbkScript(std::string_view gbk, ScriptDirection direction, std::string& out);

// The same conversion on Unicode text: every character that GBK holds goes
// through the table; every other character (outside GBK, or not a character
// at all, like a lone surrogate) stays as it is. The result has the length of the
// input in UTF-16 code units.
std::u16string ConvertScript(std::u16string_view text, ScriptDirection direction);

} // namespace lindora
