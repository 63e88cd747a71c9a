// The cookie rules of the HTTP request routine, without a server.
#include "support/HttpCookies.h"

#include <gtest/gtest.h>
#include <string>

using namespace lindora;

namespace {

TEST(CookieHeaderValue, TakesOutEveryCookiePrefix)
{
    const std::pair<std::string, std::string> cases[] = {
        {"a=1; b=2", "a=1; b=2"},
        {"Cookie: a=1", " a=1"},
        {"cookie:a=1; COOKIE:b=2", "a=1; b=2"},
        {"", ""},
    };
    for (const auto& [list, expected] : cases)
        EXPECT_EQ(CookieHeaderValue(list), expected) << list;
}

TEST(ResponseCookies, NameAndValueOfEachSetCookieLine)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Set-Cookie: a=1; Path=/\r\nContent-Type: text/plain\r\nSet-Cookie: b=2\r\n", "a=1; b=2"},
        {"Set-Cookie:  c=3 ;HttpOnly\r\n", "c=3"},
        {"set-cookie: d=4\r\nX-Set-Cookie: e=5\r\n", ""}, // the name is matched as written
        {"", ""},
    };
    for (const auto& [headers, expected] : cases)
        EXPECT_EQ(ResponseCookies(headers), expected) << headers;
}

TEST(MergeCookies, NewValuesWinDeletedAreDroppedOldOnesFollow)
{
    struct Case {
        std::string oldList, newList, expected;
    };
    const Case cases[] = {
        {"a=1; b=2", "b=3; c=deleted", "b=3; a=1"},
        {"", "a=1; b=2", "a=1; b=2"},
        {"a=1; b=2", "", "a=1; b=2"},
        {"", "", ""},
        {" a=1; ", "b=2;", "b=2; a=1"}, // trimmed; a trailing ";" ends the list
        {"a=1", "a=deleted", ""},       // a deletion also removes the old value
        {"a=deleted; b=2", "c=3", "c=3; b=2"},
        {"a=1; a=1; b=2", "b=2; b=2", "b=2; a=1"}, // identical items once
        {"sid; x=1", "x=2", "x=2; sid"},           // an item without "=" is named by itself
        {"a =1", "a=2", "a=2"},                    // names are compared trimmed
        {"A=1", "a=2", "a=2; A=1"},                // and with case
    };
    for (const Case& c : cases)
        EXPECT_EQ(MergeCookies(c.oldList, c.newList), c.expected)
            << "old: " << c.oldList << " new: " << c.newList;
}

} // namespace
