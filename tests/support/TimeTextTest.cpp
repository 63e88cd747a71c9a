#include "support/TimeText.h"

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace lindora;

namespace {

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

bool allDigits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST(UnixTimeText, IsTheTrueUnixTime)
{
    // Whatever the local zone, the value counts from 1970-01-01 00:00 UTC.
    const char* oldTz = std::getenv("TZ");
    const std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();

    const long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::string millis = UnixTimeText(false);
    const std::string seconds = UnixTimeText(true);
    const long long after = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();

    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    ASSERT_TRUE(allDigits(millis));
    ASSERT_TRUE(allDigits(seconds));
    EXPECT_EQ(millis.size(), 13u);
    EXPECT_EQ(seconds.size(), 10u);
    EXPECT_GE(std::stoll(millis), before);
    EXPECT_LE(std::stoll(millis), after);
    EXPECT_GE(std::stoll(seconds), before / 1000);
    EXPECT_LE(std::stoll(seconds), after / 1000);
}

TEST(UnixTimeText, TenDigitsArePrefixOfThirteenInTheSameSecond)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string seconds = UnixTimeText(true);
        const std::string millis = UnixTimeText(false);
        if (UnixTimeText(true) != seconds)
            continue; // crossed a second boundary; take another sample
        EXPECT_EQ(millis.substr(0, 10), seconds);
        return;
    }
    FAIL() << "no sample within one second";
}

TEST(HttpDateText, FormatsGivenDateTimeAsIs)
{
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
    EXPECT_EQ(HttpDateText(dateTime(2023, 2, 29, 0, 0, 0)), "");
    EXPECT_EQ(HttpDateText(dateTime(2023, 13, 1, 0, 0, 0)), "");
    EXPECT_EQ(HttpDateText(dateTime(2023, 1, 1, 24, 0, 0)), "");
    EXPECT_EQ(HttpDateText(dateTime(2023, 1, 0, 0, 0, 0)), "");
    EXPECT_EQ(HttpDateText(dateTime(10000, 1, 1, 0, 0, 0)), "");
    std::tm extreme = dateTime(2023, 1, 1, 0, 0, 0);
    extreme.tm_year = std::numeric_limits<int>::max();
    EXPECT_EQ(HttpDateText(extreme), "");
    extreme.tm_year = std::numeric_limits<int>::min();
    EXPECT_EQ(HttpDateText(extreme), "");
}

TEST(HttpDateText, CurrentTimeIsUtcInEnglishWhateverTheLocale)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    std::setlocale(LC_TIME, "zh_CN.UTF-8"); // may be missing; the names must not depend on it
    const std::time_t now = std::time(nullptr);
    const std::string text = HttpDateText();
    std::setlocale(LC_ALL, "C");

    std::tm utc{};
    gmtime_r(&now, &utc);
    ASSERT_EQ(text.size(), 29u) << text;
    EXPECT_EQ(text.substr(3, 2), ", ");
    EXPECT_EQ(text.substr(26), "GMT");
    EXPECT_EQ(std::stoi(text.substr(12, 4)), utc.tm_year + 1900);
    EXPECT_EQ(text.substr(0, 3), HttpDateText(utc).substr(0, 3));
}

} // namespace
