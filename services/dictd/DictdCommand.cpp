/*
 * Parses one dictionary-protocol payload into a DictdCommand. read splits off the command word at
 * the first CR LF and looks it up with ReadCommandWord. It then reads the argument lines in the
 * layout that word's kind needs, and readNumber turns each numeric line into a strict signed
 * 32-bit value. A missing line or a bad number makes the whole read return nullopt.
 */
#include "DictdCommand.h"

#include <limits>

namespace lindora {

namespace {

constexpr std::string_view kCrLf = kProtocolLineBreak;

} // namespace

std::optional<std::int32_t> DictdCommand::readNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // At most ten digits keeps value * 10 far from int64 overflow, and the range check below still
    // refuses "4294967295". A lone "-" or empty text fails here.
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
    // "-2147483648" fits, but "2147483648" does not.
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

    const std::optional<CommandWord> kind = ReadCommandWord(word);
    if (!kind) {
        return std::nullopt;
    }
    DictdCommand command;
    command.kind = *kind;

    // Statement kinds take all of the remaining text as it is, later CR LFs included.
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
        // With args "3\r\n5" this gives recordSet 3 and field 5. A trailing CR LF fails, because
        // readNumber then sees "5\r\n".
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
        // At least one field is required, so "2\r\n" alone fails.
        if (command.fields.empty()) {
            return std::nullopt;
        }
        return command;
    }
    // The remaining kinds carry only a record-set number, which must be the whole argument text,
    // with no CR LF after it.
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
