#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace lindora {

// The Unix time of a moment: ten digits of seconds, or thirteen of milliseconds.
std::string UnixSecondsText(std::chrono::system_clock::time_point when);
std::string UnixMillisecondsText(std::chrono::system_clock::time_point when);

// RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT"): of a moment, in UTC, or of the
// given broken-down time as it stands (no zone conversion). Empty text when the
// time cannot be formatted.
std::string HttpDateText(std::chrono::system_clock::time_point when);
std::string HttpDateText(const std::tm& when);

}  // namespace lindora
