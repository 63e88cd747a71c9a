// Clock synchronisation: the date header, the date forms, and the whole step
// against a server on 127.0.0.1 with a recording clock setter. No test here sets
// the real clock.
#include "app/ClockSync.h"

#include "testsupport/RawHttpRecorder.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace lindora {
namespace {

using namespace std::chrono;
using test::RawHttpRecorder;

// Keeps every time passed to setUtc, in call order, and always reports success, so a test can
// check how often the clock would have been set and to what.
class RecordingClock final : public ClockSetter {
public:
    bool setUtc(system_clock::time_point utc) override
    {
        set.push_back(utc);
        return true;
    }
    std::vector<system_clock::time_point> set;
};

// Builds a UTC instant from a calendar date plus hours, minutes and seconds. The parts are simply
// added, so hour 25 would roll over into the next day.
sys_seconds at(year_month_day date, int hour, int minute = 0, int second = 0)
{
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

TEST(ParseHttpDate, ReadsTheHttpFormsAndRefusesWhatIsNoDate)
{
    const sys_seconds mondayNoon = at(2026y / December / 7, 12);
    // Each case pairs a header text with its expected UTC instant, or nullopt where it must be
    // refused. The three date layouts give the same instant, and a two-digit year lands in the
    // right century for both years used. Surrounding spaces and a trailing carriage return are
    // tolerated. Another zone is converted to UTC. Out-of-range fields, an unknown month name, the
    // epoch itself and earlier instants are refused.
    const std::pair<const char*, std::optional<sys_seconds>> cases[] = {
        {"Mon, 07 Dec 2026 12:00:00 GMT", mondayNoon},
        {"  Mon, 07 Dec 2026 12:00:00 GMT\r", mondayNoon},
        {"Monday, 07-Dec-26 12:00:00 GMT", mondayNoon},
        {"Mon Dec  7 12:00:00 2026", mondayNoon},
        {"Sun, 06 Nov 1994 08:49:37 GMT", at(1994y / November / 6, 8, 49, 37)},
        {"Sunday, 06-Nov-94 08:49:37 GMT", at(1994y / November / 6, 8, 49, 37)},
        {"Sun Nov  6 08:49:37 1994", at(1994y / November / 6, 8, 49, 37)},
        {"Thu, 29 Feb 2024 23:59:59 GMT", at(2024y / February / 29, 23, 59, 59)},
        {"Fri, 01 Jan 2100 00:00:00 GMT", at(2100y / January / 1, 0)},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"Mon, 07 Dec 2026 12:00:00 CET", at(2026y / December / 7, 11)}, // another zone, in UTC
        {"Mon, 32 Dec 2026 12:00:00 GMT", std::nullopt},
        {"Mon, 07 Dec 2026 24:00:00 GMT", std::nullopt},
        {"Mon, 07 Dec 2026 12:60:00 GMT", std::nullopt},
        {"Mon, 07 Dez 2026 12:00:00 GMT", std::nullopt},
        {"yesterday", std::nullopt},
        {"Thu, 01 Jan 1970 00:00:00 GMT", std::nullopt}, // the clock is never set back to its epoch
        {"Thu, 01 Jan 1960 00:00:00 GMT", std::nullopt},
        {"Mon, 01 Jan 0100 00:00:00 GMT", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseHttpDate(text), expected) << text;
}

TEST(DateHeaderValue, TheDateLineOnly)
{
    // The header name is matched case-insensitively, and only as the whole name of a line. X-Date,
    // Last-Modified and Update all contain the letters but give an empty result, as does an empty
    // header block.
    const std::pair<const char*, const char*> cases[] = {
        {"Server: x\r\nDate: Mon, 07 Dec 2026 12:00:00 GMT\r\nContent-Length: 0\r\n",
         "Mon, 07 Dec 2026 12:00:00 GMT"},
        {"date:Mon, 07 Dec 2026 12:00:00 GMT", "Mon, 07 Dec 2026 12:00:00 GMT"},
        {"X-Date: 1\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nUpdate: 2\r\n", ""},
        {"X-Date: 1\r\nDATE: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"", ""},
    };
    for (const auto& [headers, expected] : cases)
        EXPECT_EQ(DateHeaderValue(headers), expected) << headers;
}

TEST(ClockSiteUrl, HomePageOverPlainHttpUnlessTheSiteNamesAScheme)
{
    // A bare host gets a plain http scheme and a trailing slash. Surrounding spaces are trimmed,
    // and a host that already has a path gets no slash added. A given scheme is kept as it is, and
    // blank input gives an empty URL.
    EXPECT_EQ(ClockSiteUrl("www.example.org"), "http://www.example.org/");
    EXPECT_EQ(ClockSiteUrl(" example.org/time "), "http://example.org/time");
    EXPECT_EQ(ClockSiteUrl("https://example.org"), "https://example.org");
    EXPECT_EQ(ClockSiteUrl(""), "");
    EXPECT_EQ(ClockSiteUrl("  "), "");
}

std::string replyWith(const std::string& headerLines)
{
    // A complete 200 reply with an empty body, closing the connection so the client sees where the
    // response ends.
    return "HTTP/1.1 200 OK\r\n" + headerLines + "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

TEST(SyncClockFromWeb, AMondayNoonDateSetsTwelveUtcThroughTheSetter)
{
    RawHttpRecorder server(replyWith("Date: Mon, 07 Dec 2026 12:00:00 GMT\r\n"));
    RecordingClock clock;
    EXPECT_TRUE(SyncClockFromWeb(server.url("/"), clock, {}));
    ASSERT_EQ(clock.set.size(), 1u);
    EXPECT_EQ(clock.set[0], at(2026y / December / 7, 12));
    // Taking away the start of the day leaves the time of day, which shows the hour is 12 in UTC
    // and not shifted by a local zone.
    const hh_mm_ss time{clock.set[0] - floor<days>(clock.set[0])};
    EXPECT_EQ(time.hours().count(), 12);

    ASSERT_EQ(server.requests().size(), 1u);
    // The date is read with a HEAD request, so no body is sent back.
    EXPECT_EQ(RawHttpRecorder::requestLine(server.requests()[0]), "HEAD / HTTP/1.1");
}

TEST(SyncClockFromWeb, NoHeaderABadDateOrNoServerChangeNothing)
{
    // No Date header, an unreadable Date and a date only in X-Date must each fail without setting
    // the clock, while the request is still made once.
    for (const std::string& headers : {std::string(), std::string("Date: yesterday\r\n"),
                                      std::string("X-Date: Mon, 07 Dec 2026 12:00:00 GMT\r\n")}) {
        RawHttpRecorder server(replyWith(headers));
        RecordingClock clock;
        EXPECT_FALSE(SyncClockFromWeb(server.url("/"), clock, {})) << headers;
        EXPECT_TRUE(clock.set.empty()) << headers;
        EXPECT_EQ(server.requests().size(), 1u);
    }

    RecordingClock clock;
    EXPECT_FALSE(SyncClockFromWeb("", clock, {}));
    // Nothing listens on port 1 of loopback: the request is refused.
    EXPECT_FALSE(SyncClockFromWeb("http://127.0.0.1:1/", clock, {}));

    // A stop before the request sends nothing and sets nothing.
    RawHttpRecorder server(replyWith("Date: Mon, 07 Dec 2026 12:00:00 GMT\r\n"));
    // A stop requested before the call makes the sync return false without connecting, so the
    // server records no request.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(SyncClockFromWeb(server.url("/"), clock, stop.get_token()));
    EXPECT_TRUE(clock.set.empty());
    EXPECT_TRUE(server.requests().empty());
}

} // namespace
} // namespace lindora
