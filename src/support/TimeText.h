#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace lindora {

// The true Unix time from the system clock: ten digits of seconds when
// tenDigits, else thirteen digits of milliseconds.
std::string UnixTimeText(bool tenDigits);

// RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT"): the current UTC time, or
// the given broken-down time as it stands (no zone conversion). Empty text when
// the time cannot be formatted.
std::string HttpDateText(const std::optional<std::tm>& when = std::nullopt);

}  // namespace lindora
