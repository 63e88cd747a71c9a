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
    std::lock_guard lock(mutex);
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

std::string PrintableForLog(std::string_view text, std::size_t limit)
{
    std::string out;
    for (const char c : text.substr(0, limit)) {
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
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
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::string RequestLogLine(const httplib::Request& request, const httplib::Response& response,
                           std::size_t bodyBytes, double milliseconds)
{
    std::string line = UtcTimestamp() + " " + PrintableForLog(request.remote_addr, 64) + " " +
                       PrintableForLog(request.method, 16) + " " + PrintableForLog(request.path, 64) + " " +
                       std::to_string(response.status) + " " +
                       std::to_string(std::max(request.body.size(), bodyBytes)) + "B>" +
                       std::to_string(response.body.size()) + "B";
    if (milliseconds >= 0) {
        char ms[32];
        std::snprintf(ms, sizeof ms, " %.2fms", milliseconds);
        line += ms;
    }
    return line;
}

} // namespace lindora::service
