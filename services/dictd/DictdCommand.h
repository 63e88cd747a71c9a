#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lindora {

// One request of the dictionary protocol, read from a message payload: a command word
// (GBK), CR LF, then its argument lines.
struct DictdCommand {
    enum class Kind {
        ExecuteBatch,   // "多句执行" statements
        ExecuteParam,   // "有执行" statement CR LF parameter bytes
        Execute,        // "无执行" statement
        Query,          // "查询" statement
        ReadField,      // "读" set CR LF field
        ReadFieldBytes, // "读字节集" set CR LF field
        ReadRecord,     // "读记录" set CR LF (field CR LF)*
        ReadAll,        // "读所有" set CR LF (field CR LF)*
        CloseRecordSet, // "关闭记录集" set
        Requery,        // "重新查询" set
        IsBeforeFirst,  // "首记录前" set
        IsAfterLast,    // "尾记录后" set
        MoveFirst,      // "到首记录" set
        MoveLast,       // "到尾记录" set
        MovePrevious,   // "到前一记录" set
        MoveNext,       // "到后一记录" set
    };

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
