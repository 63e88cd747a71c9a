// libFuzzer target: arbitrary bytes as they could arrive on a dictd connection, through
// the frame decoder (fed in two pieces, as a socket would split them); every decoded
// payload, as well as the raw bytes themselves, goes through the command reader, the
// statement dialect and a session over a fresh in-memory database, as the service
// would run it.
#include "DictdCommand.h"
#include "DictdDatabase.h"
#include "DictdMemoryBudget.h"
#include "DictdSession.h"
#include "SqlDialect.h"
#include "dictionary/FrameCodec.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
    std::vector<std::string> payloads;
    lindora::FramedMessage message;
    while (codec.next(message)) {
        payloads.push_back(message.payload);
    }
    payloads.emplace_back(bytes);

    lindora::DictdDatabase database;
    std::string error;
    lindora::DictdLimits limits;
    // a runaway statement costs the fuzzer this much per input, not the service's 2 s
    limits.statementTimeout = std::chrono::milliseconds(20);
    if (!database.open(":memory:", error, limits)) {
        return 0;
    }
    static lindora::DictdMemoryBudget budget(1024u * 1024u * 1024u);
    const auto account = budget.account("fuzz");
    lindora::DictdSession session(database, *account);
    for (const auto& payload : payloads) {
        readCommand(payload);
        [[maybe_unused]] const std::string reply = session.handle(payload);
    }
    return 0;
}
