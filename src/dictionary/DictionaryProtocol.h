#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace lindora {

// The command words of the dictionary protocol, spoken by RemoteDbClient and
// lindora-dictd. A request payload is its command word, CR LF, then the
// operation's argument lines; one reply answers it (see RemoteDbClient for how
// each operation reads its reply).
enum class CommandWord {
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

struct CommandWordSpelling {
    CommandWord word;
    std::string_view gbk; // the word as it travels
};

// Every command word in enum order, spelled in GBK (the wire's code page) so that
// neither side needs a conversion to write or recognise one.
inline constexpr std::array<CommandWordSpelling, 16> kCommandWords{{
    {CommandWord::ExecuteBatch, "\xB6\xE0\xBE\xE4\xD6\xB4\xD0\xD0"},           // 多句执行
    {CommandWord::ExecuteParam, "\xD3\xD0\xD6\xB4\xD0\xD0"},                   // 有执行
    {CommandWord::Execute, "\xCE\xDE\xD6\xB4\xD0\xD0"},                        // 无执行
    {CommandWord::Query, "\xB2\xE9\xD1\xAF"},                                  // 查询
    {CommandWord::ReadField, "\xB6\xC1"},                                      // 读
    {CommandWord::ReadFieldBytes, "\xB6\xC1\xD7\xD6\xBD\xDA\xBC\xAF"},         // 读字节集
    {CommandWord::ReadRecord, "\xB6\xC1\xBC\xC7\xC2\xBC"},                     // 读记录
    {CommandWord::ReadAll, "\xB6\xC1\xCB\xF9\xD3\xD0"},                        // 读所有
    {CommandWord::CloseRecordSet, "\xB9\xD8\xB1\xD5\xBC\xC7\xC2\xBC\xBC\xAF"}, // 关闭记录集
    {CommandWord::Requery, "\xD6\xD8\xD0\xC2\xB2\xE9\xD1\xAF"},                // 重新查询
    {CommandWord::IsBeforeFirst, "\xCA\xD7\xBC\xC7\xC2\xBC\xC7\xB0"},          // 首记录前
    {CommandWord::IsAfterLast, "\xCE\xB2\xBC\xC7\xC2\xBC\xBA\xF3"},            // 尾记录后
    {CommandWord::MoveFirst, "\xB5\xBD\xCA\xD7\xBC\xC7\xC2\xBC"},              // 到首记录
    {CommandWord::MoveLast, "\xB5\xBD\xCE\xB2\xBC\xC7\xC2\xBC"},               // 到尾记录
    {CommandWord::MovePrevious, "\xB5\xBD\xC7\xB0\xD2\xBB\xBC\xC7\xC2\xBC"},   // 到前一记录
    {CommandWord::MoveNext, "\xB5\xBD\xBA\xF3\xD2\xBB\xBC\xC7\xC2\xBC"},       // 到后一记录
}};

// Ends the command word and separates the argument lines.
inline constexpr std::string_view kProtocolLineBreak = "\r\n";

constexpr bool commandWordsInEnumOrder()
{
    for (std::size_t i = 0; i < kCommandWords.size(); ++i) {
        if (static_cast<std::size_t>(kCommandWords[i].word) != i) {
            return false;
        }
    }
    return true;
}
static_assert(commandWordsInEnumOrder(), "kCommandWords is indexed by CommandWord");

// The GBK bytes of a command word.
constexpr std::string_view CommandWordBytes(CommandWord word)
{
    return kCommandWords[static_cast<std::size_t>(word)].gbk;
}

// The command word spelled by these exact bytes, if any.
constexpr std::optional<CommandWord> ReadCommandWord(std::string_view gbk)
{
    for (const CommandWordSpelling& spelling : kCommandWords) {
        if (spelling.gbk == gbk) {
            return spelling.word;
        }
    }
    return std::nullopt;
}

} // namespace lindora
