#include "DictdCommand.h"

#include <array>
#include <limits>
#include <utility>

namespace lindora {

namespace {

// The command words as GBK bytes (the wire's code page), spelled out so that the reader
// needs no conversion.
constexpr std::array<std::pair<std::string_view, DictdCommand::Kind>, 16> kWords{{
    {"\xB6\xE0\xBE\xE4\xD6\xB4\xD0\xD0", DictdCommand::Kind::ExecuteBatch},           // 多句执行
    {"\xD3\xD0\xD6\xB4\xD0\xD0", DictdCommand::Kind::ExecuteParam},                   // 有执行
    {"\xCE\xDE\xD6\xB4\xD0\xD0", DictdCommand::Kind::Execute},                        // 无执行
    {"\xB2\xE9\xD1\xAF", DictdCommand::Kind::Query},                                  // 查询
    {"\xB6\xC1", DictdCommand::Kind::ReadField},                                      // 读
    {"\xB6\xC1\xD7\xD6\xBD\xDA\xBC\xAF", DictdCommand::Kind::ReadFieldBytes},         // 读字节集
    {"\xB6\xC1\xBC\xC7\xC2\xBC", DictdCommand::Kind::ReadRecord},                     // 读记录
    {"\xB6\xC1\xCB\xF9\xD3\xD0", DictdCommand::Kind::ReadAll},                        // 读所有
    {"\xB9\xD8\xB1\xD5\xBC\xC7\xC2\xBC\xBC\xAF", DictdCommand::Kind::CloseRecordSet}, // 关闭记录集
    {"\xD6\xD8\xD0\xC2\xB2\xE9\xD1\xAF", DictdCommand::Kind::Requery},                // 重新查询
    {"\xCA\xD7\xBC\xC7\xC2\xBC\xC7\xB0", DictdCommand::Kind::IsBeforeFirst},          // 首记录前
    {"\xCE\xB2\xBC\xC7\xC2\xBC\xBA\xF3", DictdCommand::Kind::IsAfterLast},            // 尾记录后
    {"\xB5\xBD\xCA\xD7\xBC\xC7\xC2\xBC", DictdCommand::Kind::MoveFirst},              // 到首记录
    {"\xB5\xBD\xCE\xB2\xBC\xC7\xC2\xBC", DictdCommand::Kind::MoveLast},               // 到尾记录
    {"\xB5\xBD\xC7\xB0\xD2\xBB\xBC\xC7\xC2\xBC", DictdCommand::Kind::MovePrevious},   // 到前一记录
    {"\xB5\xBD\xBA\xF3\xD2\xBB\xBC\xC7\xC2\xBC", DictdCommand::Kind::MoveNext},       // 到后一记录
}};

constexpr std::string_view kCrLf = "\r\n";

} // namespace

std::optional<std::int32_t> DictdCommand::readNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (negative) {
        value = -value;
    }
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<DictdCommand> DictdCommand::read(std::string_view payload)
{
    const std::size_t wordEnd = payload.find(kCrLf);
    if (wordEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view word = payload.substr(0, wordEnd);
    const std::string_view args = payload.substr(wordEnd + kCrLf.size());

    DictdCommand command;
    bool known = false;
    for (const auto& [text, kind] : kWords) {
        if (text == word) {
            command.kind = kind;
            known = true;
            break;
        }
    }
    if (!known) {
        return std::nullopt;
    }

    switch (command.kind) {
    case Kind::ExecuteBatch:
    case Kind::Execute:
    case Kind::Query:
        command.statement.assign(args);
        return command;
    case Kind::ExecuteParam: {
        // The parameter is raw bytes and may hold CR LF itself, so the statement ends at
        // the first CR LF: statements this command carries are single lines.
        const std::size_t end = args.find(kCrLf);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        command.statement.assign(args.substr(0, end));
        command.parameter.assign(args.substr(end + kCrLf.size()));
        return command;
    }
    case Kind::ReadField:
    case Kind::ReadFieldBytes: {
        const std::size_t end = args.find(kCrLf);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const auto set = readNumber(args.substr(0, end));
        const auto field = readNumber(args.substr(end + kCrLf.size()));
        if (!set || !field) {
            return std::nullopt;
        }
        command.recordSet = *set;
        command.field = *field;
        return command;
    }
    case Kind::ReadRecord:
    case Kind::ReadAll: {
        std::string_view rest = args;
        std::size_t end = rest.find(kCrLf);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const auto set = readNumber(rest.substr(0, end));
        if (!set) {
            return std::nullopt;
        }
        command.recordSet = *set;
        rest.remove_prefix(end + kCrLf.size());
        // every field number is followed by CR LF; a last one without it is taken too
        while (!rest.empty()) {
            end = rest.find(kCrLf);
            const auto field = readNumber(rest.substr(0, end));
            if (!field) {
                return std::nullopt;
            }
            command.fields.push_back(*field);
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + kCrLf.size());
        }
        if (command.fields.empty()) {
            return std::nullopt;
        }
        return command;
    }
    default: {
        const auto set = readNumber(args);
        if (!set) {
            return std::nullopt;
        }
        command.recordSet = *set;
        return command;
    }
    }
}

} // namespace lindora
