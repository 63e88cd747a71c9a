#include "convert/ScriptConversion.h"

namespace lindora {

namespace {

// One changed character: its GBK code, the GBK code of the converted character,
// and the two as Unicode code points (every GBK character is in the BMP).
struct ScriptTablePair {
    std::uint16_t from;
    std::uint16_t to;
    char16_t fromUnicode;
    char16_t toUnicode;
};

#include "gbk-script-tables.inc"

template <std::size_t N> constexpr GbkTable buildGbkTable(const ScriptTablePair (&pairs)[N])
{
    GbkTable table{};
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const int index =
                GbkTableIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            if (index >= 0)
                table[static_cast<std::size_t>(index)] = static_cast<std::uint16_t>(lead << 8 | trail);
        }
    }
    for (const ScriptTablePair& pair : pairs)
        table[static_cast<std::size_t>(GbkTableIndex(pair.from >> 8, pair.from & 0xFF))] = pair.to;
    return table;
}

// The same mapping over UTF-16 code units, for text that stays Unicode.
using UnicodeMap = std::array<char16_t, 0x10000>;

template <std::size_t N> constexpr UnicodeMap buildUnicodeMap(const ScriptTablePair (&pairs)[N])
{
    UnicodeMap map{};
    for (std::size_t unit = 0; unit < map.size(); ++unit)
        map[unit] = static_cast<char16_t>(unit);
    for (const ScriptTablePair& pair : pairs)
        map[pair.fromUnicode] = pair.toUnicode;
    return map;
}

constexpr GbkTable kTraditionalToSimplified = buildGbkTable(kTraditionalToSimplifiedPairs);
constexpr GbkTable kSimplifiedToTraditional = buildGbkTable(kSimplifiedToTraditionalPairs);
constexpr UnicodeMap kTraditionalToSimplifiedUnicode = buildUnicodeMap(kTraditionalToSimplifiedPairs);
constexpr UnicodeMap kSimplifiedToTraditionalUnicode = buildUnicodeMap(kSimplifiedToTraditionalPairs);

// Table offsets by byte, -1 for a byte that cannot take that place: the walk looks
// up both bytes instead of testing their ranges.
struct ByteOffsets {
    std::array<int, 256> lead{};
    std::array<int, 256> trail{};
};

constexpr ByteOffsets buildByteOffsets()
{
    ByteOffsets offsets;
    for (int b = 0; b < 256; ++b) {
        offsets.lead[static_cast<std::size_t>(b)] = b >= 0x81 && b <= 0xFE ? (b - 0x81) * 190 : -1;
        offsets.trail[static_cast<std::size_t>(b)] =
            GbkTableIndex(0x81, static_cast<unsigned char>(b)); // the offset within a lead byte's row
    }
    return offsets;
}

constexpr ByteOffsets kOffsets = buildByteOffsets();

} // namespace

const GbkTable& ScriptTable(ScriptDirection direction)
{
    return direction == ScriptDirection::TraditionalToSimplified ? kTraditionalToSimplified
                                                                 : kSimplifiedToTraditional;
}

std::string ConvertGbkScript(std::string_view gbk, ScriptDirection direction)
{
    const std::uint16_t* table = ScriptTable(direction).data();
    std::string out(gbk);
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    const std::size_t size = out.size();
    std::size_t i = 0;
    while (i + 1 < size) {
        const int lead = kOffsets.lead[bytes[i]];
        const int trail = kOffsets.trail[bytes[i + 1]];
        if (lead < 0 || trail < 0) {
            // ASCII, 0x80, 0xFF, or a lead byte whose next byte is no trail byte.
            ++i;
            continue;
        }
        const std::uint16_t code = table[lead + trail];
        bytes[i] = static_cast<unsigned char>(code >> 8);
        bytes[i + 1] = static_cast<unsigned char>(code & 0xFF);
        i += 2;
    }
    return out;
}

std::u16string ConvertScript(std::u16string_view text, ScriptDirection direction)
{
    const UnicodeMap& map = direction == ScriptDirection::TraditionalToSimplified
                                ? kTraditionalToSimplifiedUnicode
                                : kSimplifiedToTraditionalUnicode;
    std::u16string out(text.size(), u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = map[text[i]];
    return out;
}

} // namespace lindora
