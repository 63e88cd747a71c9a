#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace lindora::service {

// Writes "<program>: <line>" to stderr as one write, so lines of concurrent
// requests never interleave.
void WriteLogLine(std::string_view program, std::string_view line);

// Outside values in a log line are cut to printable ASCII (others become "?") and
// to limit bytes ("..." marks a cut), so a request cannot forge log lines.
std::string PrintableForLog(std::string_view text, std::size_t limit);

// The current UTC time as "2024-06-01T12:00:00Z".
std::string UtcTimestamp();

// The start of a request's log line: time, client, method, path, status, bytes
// in and out, and the handling time when milliseconds >= 0.
std::string RequestLogLine(std::string_view client, std::string_view method, std::string_view path, int status,
                           std::size_t bytesIn, std::size_t bytesOut, double milliseconds);
// The same for a cpp-httplib exchange; bytes in are the larger of the request's
// body and bodyBytes (for bodies read through a content reader).
std::string RequestLogLine(const httplib::Request& request, const httplib::Response& response,
                           std::size_t bodyBytes, double milliseconds);
// The end of a request's log line: " <tag>" (what served it, as the service names
// it) when tag is not empty, then " (<reason>)" for a failure, the reason cut as
// PrintableForLog does to 200 bytes.
std::string RequestLogNote(std::string_view tag, std::string_view reason);

} // namespace lindora::service
