#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lindora::test {

// Raw bytes of the dictionary wire, written out by hand so tests check the
// codec against an independent picture of the frame.
inline std::string le32(std::uint32_t v)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

// A 20-byte chunk header: magic, identifier, then total, index and chunk length.
inline std::string frameHeader(std::string_view magic, std::string_view id, std::uint32_t total,
                               std::uint32_t index, std::uint32_t length)
{
    return std::string(magic) + std::string(id) + le32(total) + le32(index) + le32(length);
}

} // namespace lindora::test
