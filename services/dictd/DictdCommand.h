#pragma once

#include "dictionary/DictionaryProtocol.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// One request of the dictionary protocol (dictionary/DictionaryProtocol.h), read from a
// message payload: a command word (GBK), CR LF, then its argument lines.
struct DictdCommand {
    using Kind = CommandWord;

    Kind kind = Kind::Execute;
    std::string statement; // GBK bytes as sent
    std::string parameter; // raw bytes ("有执行" only)
    std::int32_t recordSet = 0;
    std::int32_t field = 0;
    std::vector<std::int32_t> fields;

    // Reads a payload; nullopt for an unknown command word or arguments that do not
    // fit its layout (missing lines, numbers that are not plain 32-bit decimals).
    static std::optional<DictdCommand> read(std::string_view payload);

    // Strict decimal of a signed 32-bit value: optional "-", digits only.
    static std::optional<std::int32_t> readNumber(std::string_view text);
};

} // namespace lindora
