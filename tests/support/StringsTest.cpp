/*
 * Checks the ASCII-only string helpers: Trim, Split, and the case-insensitive compare, lower-case
 * and search functions. All of them leave every byte above 0x7F untouched.
 */
#include "support/Strings.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace lindora;

namespace {

TEST(Strings, TrimTakesAsciiWhiteSpaceOffBothEnds)
{
    const std::pair<std::string, std::string> cases[] = {
        {"  a b \t", "a b"},
        {"\r\n\f\vx\v", "x"},
        {"x", "x"},
        {" \t ", ""},
        {"", ""},
        {"\xE3\x80\x80x", "\xE3\x80\x80x"}, // the ideographic space is not ASCII
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Trim(text), expected) << "[" << text << "]";
}

TEST(Strings, SplitKeepsEmptyPieces)
{
    using Pieces = std::vector<std::string_view>;
    // The separator is the whole two-character string "; ", so a lone ';' stays inside its piece.
    // A separator at the very end gives an empty last piece.
    EXPECT_EQ(Split("a; b;; c", "; "), (Pieces{"a", "b;", "c"}));
    EXPECT_EQ(Split("a\r\n\r\nb\r\n", "\r\n"), (Pieces{"a", "", "b", ""}));
    EXPECT_EQ(Split("abc", ","), (Pieces{"abc"}));
    EXPECT_EQ(Split("", ","), (Pieces{""}));
}

TEST(Strings, CaseIsIgnoredForAsciiLettersOnly)
{
    EXPECT_TRUE(EqualsNoCase("Content-Type", "content-TYPE"));
    EXPECT_FALSE(EqualsNoCase("a", "ab"));
    EXPECT_FALSE(EqualsNoCase("\xC3\xA4", "\xC3\x84")); // ä and Ä differ
    EXPECT_EQ(LowerAscii("Content-TYPE \xC3\x84"), "content-type \xC3\x84");
    EXPECT_TRUE(StartsWithNoCase("HTTPS://host", "https://"));
    EXPECT_FALSE(StartsWithNoCase("http:", "http://"));
    // FindNoCase returns the offset of the first match at or after the start position, or npos
    // when there is none. For an empty needle it returns the start itself.
    EXPECT_EQ(FindNoCase("x-cookie; COOKIE:", "Cookie:"), 10u);
    EXPECT_EQ(FindNoCase("x-cookie; COOKIE:", "cookie", 3), 10u);
    EXPECT_EQ(FindNoCase("abc", "abcd"), std::string_view::npos);
    EXPECT_EQ(FindNoCase("abc", "", 2), 2u);
}

} // namespace
