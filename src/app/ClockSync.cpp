/*
 * Sets the computer's clock from a web server's Date header. SyncClockFromWeb turns the configured
 * site into a URL with ClockSiteUrl, sends a HEAD request, picks the Date value out of the reply's
 * header lines with DateHeaderValue and converts it with ParseHttpDate. Only then is the
 * ClockSetter asked, and SystemClockSetter hands the time to clock_settime. A stop that arrives
 * during the request means the clock is never set.
 */
#include "app/ClockSync.h"

#include "support/HttpRequest.h"
#include "support/Strings.h"

#include <ctime>
#include <curl/curl.h>

namespace lindora {

bool SystemClockSetter::setUtc(std::chrono::system_clock::time_point utc)
{
    // The time is split into whole seconds and the nanoseconds left over, as timespec wants: 1.25
    // s after the epoch gives tv_sec 1 and tv_nsec 250000000.
    const auto since = utc.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec value{};
    value.tv_sec = static_cast<std::time_t>(secs.count());
    value.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    // clock_settime returns 0 on success, so any other result reports failure to the caller.
    return ::clock_settime(CLOCK_REALTIME, &value) == 0;
}

std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text)
{
    // The trimmed text is copied into a std::string because curl_getdate needs a null-terminated C
    // string.
    const std::string date(Trim(text));
    if (date.empty())
        return std::nullopt;
    // curl_getdate reads the three forms HTTP allows (and the looser ones servers
    // send); -1 is its failure, and the clock is never set to 1970 or before.
    const std::time_t seconds = curl_getdate(date.c_str(), nullptr);
    // Using <= 0 rejects both curl_getdate's -1 failure value and the epoch itself.
    if (seconds <= 0)
        return std::nullopt;
    return std::chrono::sys_seconds{std::chrono::seconds{seconds}};
}

std::string DateHeaderValue(std::string_view headers)
{
    // Lines are taken one at a time up to each "\r\n"; a last line without one ends the loop.
    // Lines without a colon, such as the status line, are skipped, and the first Date header found
    // wins.
    while (!headers.empty()) {
        const auto end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && EqualsNoCase(line.substr(0, colon), "Date"))
            return std::string(Trim(line.substr(colon + 1)));
    }
    return {};
}

std::string ClockSiteUrl(std::string_view site)
{
    site = Trim(site);
    if (site.empty())
        return {};
    if (site.find("://") != std::string_view::npos)
        return std::string(site);
    std::string url = "http://" + std::string(site);
    if (site.find('/') == std::string_view::npos)
        url += '/';
    return url;
}

bool SyncClockFromWeb(std::string_view site, ClockSetter& setter, std::stop_token stop)
{
    const std::string url = ClockSiteUrl(site);
    if (url.empty())
        return false;
    HttpRequestArgs args;
    args.url = url;
    args.method = HttpMethod::Head;
    // A reply without a Date header gives an empty value, which ParseHttpDate turns into nullopt,
    // so the clock is left alone.
    const HttpResponse response = HttpRequest(args, stop);
    const std::optional<std::chrono::sys_seconds> utc =
        ParseHttpDate(DateHeaderValue(response.responseHeaders));
    // The stop is checked after the request, so a stop that arrived while it was under way never
    // reaches the setter.
    if (!utc || stop.stop_requested())
        return false;
    return setter.setUtc(*utc);
}

} // namespace lindora
