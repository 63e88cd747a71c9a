#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lindora {

enum class ScriptDirection { TraditionalToSimplified, SimplifiedToTraditional };

// The regional standard of the traditional side, configuration key
// convert.variant: "standard" (OpenCC's traditional characters, s2t/t2s),
// "taiwan" (s2tw/tw2s) or "hongkong" (s2hk/hk2s).
enum class ScriptVariant { Standard, Taiwan, HongKong };

// The variant a configuration value names, or nothing for any other value.
std::optional<ScriptVariant> ParseScriptVariant(std::string_view name);

// A conversion table over the GBK double-byte codes: lead bytes 0x81..0xFE, trail
// bytes 0x40..0x7E and 0x80..0xFE, 190 entries per lead byte. Each entry is the
// GBK code of the converted character (lead byte high), the code itself where the
// direction changes nothing.
inline constexpr std::size_t kGbkTableSize = 126 * 190;
using GbkTable = std::array<std::uint16_t, kGbkTableSize>;

// The character table of a direction (the standard variant): what a character
// that starts no phrase becomes.
const GbkTable& ScriptTable(ScriptDirection direction);

// The table index of a double-byte code, or -1 when (lead, trail) is not one.
constexpr int GbkTableIndex(unsigned char lead, unsigned char trail)
{
    if (lead < 0x81 || lead > 0xFE || trail < 0x40 || trail == 0x7F || trail > 0xFE)
        return -1;
    return (lead - 0x81) * 190 + (trail < 0x7F ? trail - 0x40 : trail - 0x41);
}

// The conversion of one direction and variant. It reads the phrase, not only the
// character: at each position the longest phrase of the direction's phrase
// dictionary that matches the text gives the forms of its characters (头发 ->
// 頭髮, 干燥 -> 乾燥, 皇后 stays 皇后), and a character that starts no phrase goes
// through the character table, as OpenCC's maximum forward matching converts.
// Every character is replaced by exactly one character, so the text keeps its
// length; the dictionaries hold only phrases that keep it and that GBK can hold.
//
// The regional variants follow OpenCC's configurations: Taiwan and Hong Kong
// forms are applied after the standard conversion to traditional (s2tw, s2hk),
// and taken back before the conversion to simplified, which sees the text cut
// at the phrases of the traditional-to-simplified dictionary (tw2s, hk2s).
class ScriptConverter final {
public:
    // The converter of a direction and variant, built from the generated data on
    // first use (a few milliseconds) and kept for the rest of the run. Thread-safe.
    static const ScriptConverter& Get(ScriptDirection direction, ScriptVariant variant = ScriptVariant::Standard);
    // A new converter built from the data, sharing nothing with Get's: what the
    // first use costs.
    static std::unique_ptr<const ScriptConverter> Build(ScriptDirection direction, ScriptVariant variant);

    ScriptConverter(const ScriptConverter&) = delete;
    ScriptConverter& operator=(const ScriptConverter&) = delete;
    ~ScriptConverter();

    // GBK bytes: a byte below 0x80 is copied; a lead byte and a trail byte are one
    // character; every other byte (0x80, 0xFF, a lead byte without a trail byte) is
    // left as it is, and a lead byte before a byte that is no trail byte is kept
    // with it. out (storage reused) must not overlap gbk; it gets gbk's length.
    void convertGbk(std::string_view gbk, std::string& out) const;
    // Unicode text: characters that GBK holds are converted; every other character
    // (outside GBK, or not a character at all, like a lone surrogate) stays as it
    // is and is part of no phrase. The result has the input's UTF-16 length.
    std::u16string convert(std::u16string_view text) const;

    // Heap bytes the converter holds (its dictionaries and tables), for the record.
    std::size_t memoryBytes() const;

    struct Data;

private:
    explicit ScriptConverter(std::unique_ptr<Data> data);
    std::unique_ptr<Data> m_data;
};

// ScriptConverter::Get(direction, variant).convertGbk(gbk, ...) into a new string.
std::string ConvertGbkScript(std::string_view gbk, ScriptDirection direction,
                             ScriptVariant variant = ScriptVariant::Standard);
// The same into out (its storage is reused), which must not overlap gbk.
void ConvertGbkScript(std::string_view gbk, ScriptDirection direction, std::string& out,
                      ScriptVariant variant = ScriptVariant::Standard);

// ScriptConverter::Get(direction, variant).convert(text).
std::u16string ConvertScript(std::u16string_view text, ScriptDirection direction,
                             ScriptVariant variant = ScriptVariant::Standard);

} // namespace lindora
