/*
 * Formats system-clock moments as Unix-time digits or as RFC 1123 dates. The time_point form of
 * HttpDateText breaks the moment down in UTC and hands the fields to the tm form, which checks
 * them and builds the text; each failure gives an empty string.
 */
#include "support/TimeText.h"

#include <chrono>
#include <cstdio>

namespace lindora {

std::string UnixSecondsText(std::chrono::system_clock::time_point when)
{
    // duration_cast truncates toward zero, so a moment 1.9 s after the epoch gives "1".
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count());
}

std::string UnixMillisecondsText(std::chrono::system_clock::time_point when)
{
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count());
}

std::string HttpDateText(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm fields{};
    if (gmtime_r(&seconds, &fields) == nullptr)
        return {};
    return HttpDateText(fields);
}

std::string HttpDateText(const std::tm& fields)
{
    // Check the fields before any arithmetic on them.
    if (fields.tm_year < 1 - 1900 || fields.tm_year > 9999 - 1900 || fields.tm_mon < 0 ||
        fields.tm_mon > 11 || fields.tm_mday < 1 || fields.tm_mday > 31 || fields.tm_hour < 0 ||
        fields.tm_hour > 23 || fields.tm_min < 0 || fields.tm_min > 59 || fields.tm_sec < 0 ||
        fields.tm_sec > 60)
        return {};
    // The range check above keeps year between 1 and 9999, so %04d always prints exactly four
    // digits.
    const int year = fields.tm_year + 1900;
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(fields.tm_mon + 1)},
                                           std::chrono::day{static_cast<unsigned>(fields.tm_mday)}};
    // The field ranges alone still let through days such as 30 February; the calendar check
    // rejects them.
    if (!date.ok())
        return {};
    // The weekday follows from the date; names are fixed English, whatever the locale.
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // c_encoding counts Sunday as 0, which matches the order of kDays: 6 November 1994 gives 0,
    // "Sun".
    const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{date}}.c_encoding();

    char text[40];
    const int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[weekday],
                                     fields.tm_mday, kMonths[fields.tm_mon], year, fields.tm_hour,
                                     fields.tm_min, fields.tm_sec);
    // A valid date fills 29 characters, well within the 40-byte buffer; a negative or truncating
    // result still gives empty text.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text)
        return {};
    return std::string(text, static_cast<size_t>(length));
}

} // namespace lindora
