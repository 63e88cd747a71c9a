#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace lindora {

// Sets the computer's clock. Injectable, so that tests never touch the real clock.
class ClockSetter {
public:
    virtual ~ClockSetter() = default;
    // Sets the clock to the UTC time; false when it could not.
    virtual bool setUtc(std::chrono::system_clock::time_point utc) = 0;
};

// clock_settime on the real-time clock. Without the right to change the clock
// (CAP_SYS_TIME) it fails quietly and nothing changes.
class SystemClockSetter final : public ClockSetter {
public:
    bool setUtc(std::chrono::system_clock::time_point utc) override;
};

// An HTTP date as servers send it, read by libcurl's curl_getdate: the preferred
// RFC 1123 form ("Mon, 07 Dec 2026 12:00:00 GMT"), the two obsolete forms every
// recipient reads (RFC 850 "Monday, 07-Dec-26 12:00:00 GMT", asctime
// "Mon Dec  7 12:00:00 2026") and the looser forms servers send (another zone is
// converted to UTC). Blanks around it are ignored. nullopt for a text that is no
// date, an impossible time of day, or a moment not after 1970.
std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text);

// The value of the Date header in response header lines "Name: value\r\n" (the
// name in any case, at the start of a line), trimmed; empty when there is none.
std::string DateHeaderValue(std::string_view headers);

// The address asked for the time: the configured site as it stands when it names
// a scheme, else its home page over plain HTTP ("example.org" ->
// "http://example.org/").
std::string ClockSiteUrl(std::string_view site);

// SyncClockFromWeb: a HEAD request to the site, and the clock set to the UTC time
// of the reply's Date header. No site, no reply, no Date header or a date that
// does not parse leave the clock alone. Blocks for the request (15 s per phase at
// most); a stop aborts it. True when the setter was asked and succeeded.
bool SyncClockFromWeb(std::string_view site, ClockSetter& setter, std::stop_token stop);

} // namespace lindora
