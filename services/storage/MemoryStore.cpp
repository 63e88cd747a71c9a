/*
 * Converts a memory origin to its text name and back. Any value but Reviewed is named "machine",
 * and an unknown name parses to nothing.
 */
#include "MemoryStore.h"

namespace lindora::storage {

std::string_view OriginName(MemoryOrigin origin)
{
    return origin == MemoryOrigin::Reviewed ? "reviewed" : "machine";
}

std::optional<MemoryOrigin> ParseOrigin(std::string_view name)
{
    if (name == "reviewed") {
        return MemoryOrigin::Reviewed;
    }
    if (name == "machine") {
        return MemoryOrigin::Machine;
    }
    return std::nullopt;
}

} // namespace lindora::storage
