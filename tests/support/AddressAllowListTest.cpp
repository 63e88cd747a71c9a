#include "support/AddressAllowList.h"

#include <gtest/gtest.h>
#include <string>

namespace lindora {
namespace {

TEST(AddressAllowList, LoopbackByDefaultAndEntriesAsGiven)
{
    const auto loopback = AddressAllowList::loopback();
    EXPECT_TRUE(loopback.allowsText("127.0.0.1"));
    EXPECT_TRUE(loopback.allowsText("127.8.9.10"));
    EXPECT_TRUE(loopback.allowsText("::1"));
    EXPECT_TRUE(loopback.allowsText("::ffff:127.0.0.1"));
    EXPECT_FALSE(loopback.allowsText("192.168.1.5"));
    EXPECT_FALSE(loopback.allowsText("::2"));

    AddressAllowList list;
    std::string error;
    // Entries may be separated by a comma, by spaces, or by both.
    ASSERT_TRUE(list.add("192.168.1.0/24, 10.0.0.5 fd00::/8", error)) << error;
    EXPECT_TRUE(list.allowsText("192.168.1.200"));
    EXPECT_FALSE(list.allowsText("192.168.2.1"));
    EXPECT_TRUE(list.allowsText("10.0.0.5"));
    EXPECT_FALSE(list.allowsText("10.0.0.6"));
    EXPECT_TRUE(list.allowsText("fdab::1"));
    EXPECT_FALSE(list.allowsText("127.0.0.1"));

    AddressAllowList any;
    ASSERT_TRUE(any.add("any", error));
    EXPECT_TRUE(any.allowsText("203.0.113.9"));
    EXPECT_TRUE(AddressAllowList::any().allowsText("203.0.113.9"));
    EXPECT_TRUE(AddressAllowList::any().allowsText("2001:db8::1"));
    EXPECT_EQ(AddressAllowList::any().describe(), "any");

    // Each entry is bad for its own reason: a prefix past 32 or 128 bits, an empty or non-numeric
    // prefix length, or a host name. The error text must contain the entry itself.
    for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "example.org", "10.0.0.0/x"}) {
        AddressAllowList l;
        EXPECT_FALSE(l.add(bad, error)) << bad;
        EXPECT_NE(error.find(bad), std::string::npos);
    }
}

} // namespace
} // namespace lindora
