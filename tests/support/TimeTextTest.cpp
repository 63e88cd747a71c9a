/*
 * Tests the texts made from a moment: Unix seconds and milliseconds counted in UTC regardless of
 * the TZ setting, and HTTP dates built from a moment or from a broken-down std::tm. The tests also
 * check that a wrong weekday in the input is ignored, that impossible or out-of-range dates give
 * an empty text, and that day and month names stay English under another LC_TIME locale.
 */
#include "support/TimeText.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace lindora;

namespace {

// Builds a std::tm from calendar numbers, shifting year and month to the tm bases: for example,
// 1994-11-06 becomes tm_year 94 and tm_mon 10.
std::tm dateTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = 3; // deliberately wrong: the weekday follows from the date
    return t;
}

// The texts of a moment count from 1970-01-01 00:00 UTC whatever the local zone,
// and the ten digits are the leading part of the thirteen.
TEST(UnixTimeTexts, CountFromTheEpochInUtc)
{
    // The process's TZ is saved here and restored after the three calls. Other tests in the same
    // program then run under the original zone.
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
    // 1562744143987 ms splits into 1562744143 whole seconds and 987 ms. The ten-digit text drops
    // the milliseconds rather than rounding them.
    const std::chrono::system_clock::time_point when{std::chrono::milliseconds(1562744143987)};
    const std::string seconds = UnixSecondsText(when);
    const std::string millis = UnixMillisecondsText(when);
    const std::string date = HttpDateText(when);
    // An absent TZ is unset again rather than set to an empty string, which the C library treats
    // differently.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    EXPECT_EQ(seconds, "1562744143");
    EXPECT_EQ(millis, "1562744143987");
    EXPECT_EQ(date, "Wed, 10 Jul 2019 07:35:43 GMT");
    // The epoch itself gives a bare "0", with no padding to ten digits.
    EXPECT_EQ(UnixSecondsText(std::chrono::system_clock::time_point{}), "0");
}

TEST(HttpDateText, FormatsGivenDateTimeAsIs)
{
    // Every input carries tm_wday 3 from dateTime, so each expected weekday must come from the
    // date itself. Only the 2019 text in the first test is truly a Wednesday.
    const std::pair<std::tm, std::string> cases[] = {
        {dateTime(1994, 11, 6, 8, 49, 37), "Sun, 06 Nov 1994 08:49:37 GMT"},
        {dateTime(2000, 2, 29, 0, 0, 0), "Tue, 29 Feb 2000 00:00:00 GMT"},
        {dateTime(2024, 12, 31, 23, 59, 59), "Tue, 31 Dec 2024 23:59:59 GMT"},
        {dateTime(1970, 1, 1, 0, 0, 0), "Thu, 01 Jan 1970 00:00:00 GMT"},
    };
    for (const auto& [when, expected] : cases)
        EXPECT_EQ(HttpDateText(when), expected);
}

TEST(HttpDateText, InvalidDateGivesEmptyText)
{
    // Each case breaks one field: 2023 is not a leap year, month 13 and hour 24 are past their
    // ranges, and day 0 is before the first.
    EXPECT_EQ(HttpDateText(dateTime(2023, 2, 29, 0, 0, 0)), "");
    EXPECT_EQ(HttpDateText(dateTime(2023, 13, 1, 0, 0, 0)), "");
    EXPECT_EQ(HttpDateText(dateTime(2023, 1, 1, 24, 0, 0)), "");
    EXPECT_EQ(HttpDateText(dateTime(2023, 1, 0, 0, 0, 0)), "");
    // A five-digit year does not fit the four-digit year of an HTTP date.
    EXPECT_EQ(HttpDateText(dateTime(10000, 1, 1, 0, 0, 0)), "");
    std::tm extreme = dateTime(2023, 1, 1, 0, 0, 0);
    // tm_year at the int limits makes year-1900 arithmetic overflow if done naively, so the result
    // must still be empty.
    extreme.tm_year = std::numeric_limits<int>::max();
    EXPECT_EQ(HttpDateText(extreme), "");
    extreme.tm_year = std::numeric_limits<int>::min();
    EXPECT_EQ(HttpDateText(extreme), "");
}

TEST(HttpDateText, NamesAreEnglishWhateverTheLocale)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    std::setlocale(LC_TIME, "zh_CN.UTF-8"); // may be missing; the names must not depend on it
    const std::string text =
        HttpDateText(std::chrono::system_clock::time_point{std::chrono::seconds(784111777)});
    // The locale is reset before the assertion, so a failure does not leave zh_CN in force for
    // later tests.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(text, "Sun, 06 Nov 1994 08:49:37 GMT");
}

} // namespace
