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

// The walk's view of a table: one entry for every pair of bytes (lead byte high),
// the table's entry for a lead and a trail byte, the pair itself for any other
// pair. A lead byte followed by a byte that is no trail byte then keeps both:
// such a second byte (below 0x40, 0x7F or 0xFF) is never a lead byte and would
// be kept on its own anyway, so the walk can always move on by two after a lead
// byte, with a single lookup and no range tests.
using PairTable = std::array<std::uint16_t, 0x10000>;

constexpr PairTable buildPairTable(const GbkTable& table)
{
    PairTable pairs{};
    for (unsigned pair = 0; pair < pairs.size(); ++pair) {
        const int index =
            GbkTableIndex(static_cast<unsigned char>(pair >> 8), static_cast<unsigned char>(pair & 0xFF));
        pairs[pair] = index < 0 ? static_cast<std::uint16_t>(pair) : table[static_cast<std::size_t>(index)];
    }
    return pairs;
}

constexpr PairTable kTraditionalToSimplifiedPairTable = buildPairTable(kTraditionalToSimplified);
constexpr PairTable kSimplifiedToTraditionalPairTable = buildPairTable(kSimplifiedToTraditional);

} // namespace

const GbkTable& ScriptTable(ScriptDirection direction)
{
    return direction == ScriptDirection::TraditionalToSimplified ? kTraditionalToSimplified
                                                                 : kSimplifiedToTraditional;
}

void ConvertGbkScript(std::string_view gbk, ScriptDirection direction, std::string& out)
{
    const std::uint16_t* pairs = direction == ScriptDirection::TraditionalToSimplified
                                     ? kTraditionalToSimplifiedPairTable.data()
                                     : kSimplifiedToTraditionalPairTable.data();
    const std::size_t size = gbk.size();
    out.resize(size);
    const auto* in = reinterpret_cast<const unsigned char*>(gbk.data());
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    std::size_t i = 0;
    while (i + 1 < size) {
        const unsigned byte = in[i];
        if (byte - 0x81u < 0x7Eu) { // a lead byte, 0x81..0xFE
            const std::uint16_t code = pairs[byte << 8 | in[i + 1]];
            to[i] = static_cast<unsigned char>(code >> 8);
            to[i + 1] = static_cast<unsigned char>(code & 0xFF);
            i += 2;
        } else {
            // ASCII, 0x80 and 0xFF stay.
            to[i] = static_cast<unsigned char>(byte);
            ++i;
        }
    }
    if (i < size)
        to[i] = in[i]; // a last byte on its own, a lead byte without a trail byte included
}

std::string ConvertGbkScript(std::string_view gbk, ScriptDirection direction)
{
    std::string out;
    ConvertGbkScript(gbk, direction, out);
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
