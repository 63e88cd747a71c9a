// libFuzzer target: arbitrary bytes as they could arrive on a dictd connection, through
// the frame decoder (fed in two pieces, as a socket would split them), and every
// decoded payload, as well as the raw bytes themselves, through the command reader and
// the statement dialect.
#include "DictdCommand.h"
#include "SqlDialect.h"
#include "dictionary/FrameCodec.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void readCommand(std::string_view payload)
{
    using lindora::SqlDialect;
    const auto command = lindora::DictdCommand::read(payload);
    if (command && !command->statement.empty()) {
        for (const auto& piece : SqlDialect::split(command->statement)) {
            [[maybe_unused]] const auto translated = SqlDialect::translate(piece);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // a small limit lets the fuzzer reach the "too large" paths too
    lindora::FrameCodec codec(size > 0 && (data[0] & 1) ? 4096 : lindora::FrameCodec::kDefaultMaxBodySize);
    const std::size_t cut = size > 1 ? data[1] % size : 0;
    codec.feed(bytes.substr(0, cut));
    codec.feed(bytes.substr(cut));
    lindora::FramedMessage message;
    while (codec.next(message)) {
        readCommand(message.payload);
    }
    readCommand(bytes);
    return 0;
}
