/*
 * Builds and writes the service's one-line request logs. RequestLogLine joins a UTC timestamp with
 * client, method, path, status and byte counts, and passes every outside text through
 * PrintableForLog. RequestLogNote builds the line's tail, and WriteLogLine prefixes the program
 * name and writes the finished line to stderr.
 */
#include "ServiceLog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <mutex>

namespace lindora::service {

void WriteLogLine(std::string_view program, std::string_view line)
{
    static std::mutex mutex;
    std::string out(program);
    out += ": ";
    out.append(line);
    out += '\n';
    // The line is assembled before locking, so the lock covers only the write and the flush.
    std::lock_guard lock(mutex);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

std::string PrintableForLog(std::string_view text, std::size_t limit)
{
    std::string out;
    for (const char c : text.substr(0, limit)) {
        // Control bytes and every byte of a multibyte UTF-8 character become '?', so "a\nb" with
        // limit 8 gives "a?b".
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    // The full length is compared, so "abcd" with limit 4 stays "abcd" while "abcde" gives
    // "abcd...".
    if (text.size() > limit) {
        out += "...";
    }
    return out;
}

std::string UtcTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buffer[32];
    // The 20-character result, as in "2024-06-01T12:00:00Z", fits the 32-byte buffer with its
    // terminator.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::string RequestLogLine(std::string_view client, std::string_view method, std::string_view path, int status,
                           std::size_t bytesIn, std::size_t bytesOut, double milliseconds)
{
    std::string line = UtcTimestamp() + " " + PrintableForLog(client, 64) + " " + PrintableForLog(method, 16) + " " +
                       PrintableForLog(path, 64) + " " + std::to_string(status) + " " + std::to_string(bytesIn) +
                       "B>" + std::to_string(bytesOut) + "B";
    // A negative value leaves the time out, so -1 gives a line ending in "B".
    if (milliseconds >= 0) {
        char ms[32];
        std::snprintf(ms, sizeof ms, " %.2fms", milliseconds);
        line += ms;
    }
    return line;
}

std::string RequestLogLine(const httplib::Request& request, const httplib::Response& response,
                           std::size_t bodyBytes, double milliseconds)
{
    // If request.body is empty and bodyBytes is 512, the line logs 512B in.
    return RequestLogLine(request.remote_addr, request.method, request.path, response.status,
                          std::max(request.body.size(), bodyBytes), response.body.size(), milliseconds);
}

std::string RequestLogNote(std::string_view tag, std::string_view reason)
{
    std::string note;
    if (!tag.empty()) {
        note += " ";
        note += tag;
    }
    if (!reason.empty()) {
        note += " (" + PrintableForLog(reason, 200) + ")";
    }
    return note;
}

} // namespace lindora::service
