#include "app/ClockSync.h"

#include "support/HttpRequest.h"
#include "support/Strings.h"

#include <array>
#include <ctime>

namespace lindora {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

// A small cursor over the date text; every reader fails without moving on a mismatch.
class Reader final {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }

    bool literal(std::string_view expected)
    {
        if (m_text.substr(m_pos, expected.size()) != expected)
            return false;
        m_pos += expected.size();
        return true;
    }

    // Exactly count digits (1 or 2 when count is 0: a day of asctime, " 7" or "17").
    bool number(int count, int& value)
    {
        const std::size_t start = m_pos;
        value = 0;
        const int most = count == 0 ? 2 : count;
        while (m_pos < m_text.size() && m_pos - start < static_cast<std::size_t>(most) &&
               m_text[m_pos] >= '0' && m_text[m_pos] <= '9') {
            value = value * 10 + (m_text[m_pos] - '0');
            ++m_pos;
        }
        const std::size_t digits = m_pos - start;
        if (digits == 0 || (count > 0 && digits != static_cast<std::size_t>(count))) {
            m_pos = start;
            return false;
        }
        return true;
    }

    template <std::size_t N> bool name(const std::array<std::string_view, N>& names, int& index)
    {
        for (std::size_t i = 0; i < N; ++i) {
            if (literal(names[i])) {
                index = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }

    bool time(int& hour, int& minute, int& second)
    {
        return number(2, hour) && literal(":") && number(2, minute) && literal(":") && number(2, second);
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::optional<std::chrono::sys_seconds> makeTime(int year, int month, int day, int hour, int minute,
                                                 int second)
{
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month + 1)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    // A leap second is read as the second before it.
    if (year < 1970 || year > 9999 || !date.ok() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    return sys_days{date} + hours{hour} + minutes{minute} + seconds{second == 60 ? 59 : second};
}

} // namespace

bool SystemClockSetter::setUtc(std::chrono::system_clock::time_point utc)
{
    const auto since = utc.time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec value{};
    value.tv_sec = static_cast<std::time_t>(secs.count());
    value.tv_nsec =
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs).count());
    return ::clock_settime(CLOCK_REALTIME, &value) == 0;
}

std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text)
{
    text = Trim(text);
    int weekday = 0;
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // RFC 1123: "Mon, 07 Dec 2026 12:00:00 GMT".
    {
        Reader r(text);
        if (r.name(kDays, weekday) && r.literal(", ") && r.number(2, day) && r.literal(" ") &&
            r.name(kMonths, month) && r.literal(" ") && r.number(4, year) && r.literal(" ") &&
            r.time(hour, minute, second) && r.literal(" GMT") && r.atEnd())
            return makeTime(year, month, day, hour, minute, second);
    }
    // RFC 850: "Monday, 07-Dec-26 12:00:00 GMT"; a two-digit year is taken as the
    // nearest one, 1970 to 2069.
    {
        Reader r(text);
        if (r.name(kLongDays, weekday) && r.literal(", ") && r.number(2, day) && r.literal("-") &&
            r.name(kMonths, month) && r.literal("-") && r.number(2, year) && r.literal(" ") &&
            r.time(hour, minute, second) && r.literal(" GMT") && r.atEnd())
            return makeTime(year < 70 ? 2000 + year : 1900 + year, month, day, hour, minute, second);
    }
    // asctime: "Mon Dec  7 12:00:00 2026".
    {
        Reader r(text);
        if (r.name(kDays, weekday) && r.literal(" ") && r.name(kMonths, month) && r.literal(" ") &&
            (r.literal(" ") || true) && r.number(0, day) && r.literal(" ") && r.time(hour, minute, second) &&
            r.literal(" ") && r.number(4, year) && r.atEnd())
            return makeTime(year, month, day, hour, minute, second);
    }
    return std::nullopt;
}

std::string DateHeaderValue(std::string_view headers)
{
    while (!headers.empty()) {
        const auto end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && equalsIgnoringCase(line.substr(0, colon), "Date"))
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
    const HttpResponse response = HttpRequest(args, stop);
    const std::optional<std::chrono::sys_seconds> utc =
        ParseHttpDate(DateHeaderValue(response.responseHeaders));
    if (!utc || stop.stop_requested())
        return false;
    return setter.setUtc(*utc);
}

} // namespace lindora
