/*
 * Table-driven tests for the text encoders. They cover PercentEncode with and without kept
 * unreserved characters, PercentDecode and its round trip, UriComponentEncode for UTF-8 and UTF-16
 * with replacement of invalid sequences, Base64Encode, and FormField lookup in a form body.
 */
#include "support/Encoding.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace lindora;
using namespace std::string_literals;

namespace {

// With keepUnreserved true, letters, digits and '()*-_. stay as they are. With false, even letters
// are escaped ("a" becomes %61). A space becomes '+' in both modes, and '~' is always escaped.
struct PercentCase {
    std::string input;
    bool keepUnreserved;
    std::string expected;
};

TEST(PercentEncode, Table)
{
    const PercentCase cases[] = {
        {"a b", true, "a+b"},
        {"a b", false, "%61+%62"},
        {"~!", true, "%7E%21"},
        {"'()*-_.", true, "'()*-_."},
        {"'()*", false, "%27%28%29%2A"},
        {"AZaz09", true, "AZaz09"},
        {"a\0b"s, true, "ab"}, // zero bytes are dropped
        {"/?&=%+", true, "%2F%3F%26%3D%25%2B"},
        {"\xE3\x80\x82", true, "%E3%80%82"}, // UTF-8 bytes as they are
        {"\xFF", false, "%FF"},
        {"", true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentEncode(c.input, c.keepUnreserved), c.expected) << c.input;
}

TEST(PercentDecode, Table)
{
    // An escape needs two hex digits in either case, and anything shorter or not hex stays
    // literal. '+' becomes a space, and %00 yields a real zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"%41%4a", "AJ"},   {"%4A%4a", "JJ"},
        {"a+b", "a b"},     {"100%", "100%"},
        {"%", "%"},         {"%4", "%4"}, // one digit is not an escape
        {"%zz%41", "%zzA"}, {"%E4%B8%AD", "\xE4\xB8\xAD"},
        {"%00x", "\0x"s},   {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(PercentDecode(input), expected) << input;
}

TEST(PercentDecode, InvertsPercentEncode)
{
    std::string all;
    // Byte 0 is left out because PercentEncode drops zero bytes, so it could not round-trip.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(PercentDecode(PercentEncode(all, true)), all);
    EXPECT_EQ(PercentDecode(PercentEncode(all, false)), all);
}

TEST(UriComponentEncode, Utf8Table)
{
    // Unlike PercentEncode, a space becomes %20 and '+' is escaped. Invalid UTF-8 becomes
    // %EF%BF%BD: one per byte of an encoded surrogate (three here), but only one for a cut
    // sequence.
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a%20b"},
        {"!~*'()-_.", "!~*'()-_."},
        {"\xE3\x80\x82", "%E3%80%82"}, // ideographic full stop
        {"\xE4\xB8\xAD\xE6\x96\x87", "%E4%B8%AD%E6%96%87"},
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},            // outside the BMP: its four bytes
        {"\xED\xA0\x80", "%EF%BF%BD%EF%BF%BD%EF%BF%BD"}, // encoded lone surrogate is not UTF-8
        {"\xFF", "%EF%BF%BD"},
        {"x\xE4\xB8", "x%EF%BF%BD"}, // one replacement for a cut sequence
        {"a+b=c&d/e?", "a%2Bb%3Dc%26d%2Fe%3F"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(UriComponentEncode(std::string_view(input)), expected) << input;
}

TEST(UriComponentEncode, Utf16Table)
{
    // A surrogate pair becomes one four-byte sequence, and each unpaired surrogate becomes one
    // replacement of its own.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a b!", "a%20b!"},
        {u"\u3002", "%E3%80%82"},
        {u"\u00E9", "%C3%A9"},
        {u"\U0001F600", "%F0%9F%98%80"},
        {u"x\xD83Dy", "x%EF%BF%BDy"}, // lone high surrogate
        {u"\xDE00", "%EF%BF%BD"},     // lone low surrogate
        {u"\xDE00\xD83D", "%EF%BF%BD%EF%BF%BD"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(UriComponentEncode(std::u16string_view(input)), expected) << expected;
}

TEST(Base64Encode, Rfc4648Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
        {"\0\0\0"s, "AAAA"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Base64Encode(input), expected) << input;
}

TEST(Base64Encode, LongInputHasNoLineBreaks)
{
    // 1000 bytes make 333 full three-byte groups plus one byte left over, so 334 groups of 4
    // characters give 1336.
    const std::string out = Base64Encode(std::string(1000, 'x'));
    EXPECT_EQ(out.size(), 1336u);
    EXPECT_EQ(out.find('\n'), std::string::npos);
}

struct FormCase {
    const char* body;
    const char* name;
    std::optional<std::string> expected;
};

TEST(FormField, DecodesFieldsAndTakesInvalidEscapesLiterally)
{
    // The name must match exactly, including case, and the first occurrence wins. A value runs to
    // the next '&' and may contain '='. A name without '=' gives an empty value, and an absent
    // name gives nullopt. In "%%41" the first '%' is literal and %41 becomes 'A'.
    const FormCase cases[] = {
        {"text=Good%20day.&lan=lienzh", "text", "Good day."},
        {"text=Good%20day.&lan=lienzh", "lan", "lienzh"},
        {"text=a+b", "text", "a b"},
        {"text=%E4%BD%A0%e5%a5%bd", "text", "你好"},
        {"text=100%&lan=x", "text", "100%"},
        {"text=%ZZ%4", "text", "%ZZ%4"},
        {"text=%2", "text", "%2"},
        {"text=%%41", "text", "%A"},
        {"text=a=b", "text", "a=b"},
        {"text", "text", ""},
        {"text=", "text", ""},
        {"text=first&text=second", "text", "first"},
        {"&&text=x&&", "text", "x"},
        {"lan=lienzh", "text", std::nullopt},
        {"", "text", std::nullopt},
        {"Text=x", "text", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormField(c.body, c.name), c.expected) << c.body << " / " << c.name;
    }
}

} // namespace
