/*
 * Checks JsonDocument, which parses a relaxed JSON and answers queries through dotted,
 * bracket-indexed paths. The relaxed grammar accepts single quotes, trailing commas and the zero
 * character as white space. getText returns only string values, while getScalarText also returns
 * numbers and booleans in their JavaScript form; count and memberNames size and list containers.
 * Each parse replaces the earlier document, and a failed parse leaves an empty one. The tests also
 * cover depth limits, truncated input, JsonQuote, writing back with toJsonText, and editing with
 * setMemberText.
 */
#include "support/JsonDocument.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace lindora;
using namespace std::string_literals;

namespace {

// Written with CR LF line ends and a trailing comma after the last member, both of which parse
// must accept.
const char* const kLanguageTable = "{\r\n"
                                   "    \"自动检测\": \"auto\",\r\n"
                                   "    \"中文\": \"zh\",\r\n"
                                   "    \"英语\": \"en\",\r\n"
                                   "    \"法语\": \"fr\",\r\n"
                                   "    \"德语\": \"de\",\r\n"
                                   "    \"俄语\": \"ru\",\r\n"
                                   "    \"意大利语\": \"it\",\r\n"
                                   "    \"西班牙语\": \"es\",\r\n"
                                   "    \"葡萄牙语\": \"pt\",\r\n"
                                   "    \"日语\": \"ja\",\r\n"
                                   "    \"韩语\": \"ko\",\r\n"
                                   "}";

TEST(JsonDocument, LanguageTableWithTrailingCommaKeepsMemberOrder)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(kLanguageTable));
    // Starts non-empty to prove that memberNames replaces the vector rather than appending to it:
    // the result has eleven names, not twelve.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(doc.memberNames("", names), 11);
    const std::vector<std::string> expected{"自动检测", "中文",     "英语",     "法语", "德语", "俄语",
                                            "意大利语", "西班牙语", "葡萄牙语", "日语", "韩语"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(doc.getText("中文"), "zh");
    EXPECT_EQ(doc.getText("韩语"), "ko");
    // A name that is not present gives an empty string, not a failure.
    EXPECT_EQ(doc.getText("火星语"), "");
    // The empty path names the root, so count on it gives the number of root members.
    EXPECT_EQ(doc.count(""), 11);
}

TEST(JsonDocument, ScalarsOnlyThroughGetScalarText)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"code": 52000, "rate": 1.5, "ok": true, "no": false, "nil": null,
                              "s": "text", "obj": {"a": 1}, "arr": [1, 2]})"));
    // Each row holds a path with its expected getText and getScalarText results. Text is non-empty
    // only for the string member. Numbers and booleans appear only through getScalarText, while
    // null, objects, arrays and missing paths give empty in both.
    const struct {
        const char* path;
        const char* text;
        const char* scalar;
    } cases[] = {
        {"code", "", "52000"}, {"rate", "", "1.5"},   {"ok", "", "true"}, {"no", "", "false"},
        {"nil", "", ""},       {"s", "text", "text"}, {"obj", "", ""},    {"arr", "", ""},
        {"missing", "", ""},   {"arr[1]", "", "2"},   {"obj.a", "", "1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doc.getText(c.path), c.text) << c.path;
        EXPECT_EQ(doc.getScalarText(c.path), c.scalar) << c.path;
        // isText holds for the path "s" alone, the only string member here.
        EXPECT_EQ(doc.isText(c.path), std::string(c.path) == "s") << c.path;
    }
    // isText tells an empty string from no string
    ASSERT_TRUE(doc.parse(R"({"empty": ""})"));
    EXPECT_TRUE(doc.isText("empty"));
    EXPECT_FALSE(doc.isText("none"));
}

TEST(JsonDocument, PathsIntoReplies)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"from":"en","to":"zh","trans_result":[{"src":"Hello","dst":"你好"},
                              {"src":"World","dst":"世界"}],
                              "data":{"result":{"trans_result":{"dst":"结果"}}},
                              "Response":{"Error":{"Code":"AuthFailure"}},
                              "translation":["译文"]})"));
    // The paths mirror several reply shapes: an array of objects, a chain of nested objects, and a
    // bare array of strings.
    EXPECT_EQ(doc.count("trans_result"), 2);
    EXPECT_EQ(doc.getText("trans_result[0].dst"), "你好");
    EXPECT_EQ(doc.getText("trans_result[1].src"), "World");
    // Index 2 lies past the end of a two-element array, so it resolves to empty.
    EXPECT_EQ(doc.getText("trans_result[2].dst"), "");
    EXPECT_EQ(doc.getText("data.result.trans_result.dst"), "结果");
    EXPECT_EQ(doc.getText("Response.Error.Code"), "AuthFailure");
    EXPECT_EQ(doc.getText("translation[0]"), "译文");
    EXPECT_EQ(doc.getText("from"), "en");
    // count works on objects as well: trans_result[0] has two members. A string or a missing path
    // counts as zero.
    EXPECT_EQ(doc.count("trans_result[0]"), 2);
    EXPECT_EQ(doc.count("from"), 0);
    EXPECT_EQ(doc.count("nothing"), 0);
}

TEST(JsonDocument, PathSyntax)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"a.b": "dot", "a": {"b": "nested"}, "x[0]": "bracket", "back\\slash": "bs",
                              "list": [["deep"]], "": "empty"})"));
    // A backslash escapes '.', '[', ']' and itself inside a path component, so names containing
    // those characters stay reachable.
    EXPECT_EQ(doc.getText("a\\.b"), "dot");
    EXPECT_EQ(doc.getText("a.b"), "nested");
    EXPECT_EQ(doc.getText("a..b"), "nested"); // empty components are ignored
    EXPECT_EQ(doc.getText(".a.b."), "nested");
    EXPECT_EQ(doc.getText("x\\[0\\]"), "bracket");
    EXPECT_EQ(doc.getText("back\\\\slash"), "bs");
    EXPECT_EQ(doc.getText("list[0][0]"), "deep");
    EXPECT_EQ(doc.getText("list.[0].[0]"), "deep");
    // Each of these resolves to nothing rather than failing or wrapping: out-of-range, negative,
    // empty, non-numeric, unclosed and overflowing indexes, an index applied to an object, and a
    // name applied to an array.
    const char* unresolved[] = {"list[1]", "list[-1]", "list[]", "list[x]",
                                "list[0",  "a[0]",     "list.a", "list[99999999999999999999999]"};
    for (const char* path : unresolved)
        EXPECT_EQ(doc.getScalarText(path), "") << path;
    // Six members, counting the one whose name is the empty string.
    EXPECT_EQ(doc.count(""), 6);

    JsonDocument array;
    ASSERT_TRUE(array.parse(R"(["zero", {"k": "v"}])"));
    EXPECT_EQ(array.getText("[0]"), "zero");
    EXPECT_EQ(array.getText("[1].k"), "v");
    std::vector<std::string> names{"stale"};
    // On an array, memberNames returns zero and still clears the stale vector.
    EXPECT_EQ(array.memberNames("", names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(array.memberNames("[1]", names), 1);
    EXPECT_EQ(names, std::vector<std::string>{"k"});
}

TEST(JsonDocument, RelaxedGrammar)
{
    // Each text must parse and give the listed value for "a". The row built with the s suffix
    // keeps its zero bytes, which a plain C string literal would stop at.
    const std::pair<std::string, std::string> cases[] = {
        {"{'a':'b'}", "b"},
        {"{'a':'it\\'s'}", "it's"},
        {"{'a':\"say \\\"hi\\\"\"}", "say \"hi\""},
        {"{\"a\":'double \" inside'}", "double \" inside"},
        {"{\"a\":\"b\",}", "b"},
        {"\0{\0\"a\"\0:\0\"b\"\0}\0"s, "b"}, // the zero character is white space
        {" \t\r\n{\"a\":\"b\"} \r\n", "b"},
    };
    for (const auto& [text, expected] : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(text)) << text;
        EXPECT_EQ(doc.getText("a"), expected) << text;
    }
    JsonDocument doc;
    // Trailing commas are accepted at every level: the outer array has three elements and the
    // inner one has one.
    ASSERT_TRUE(doc.parse("[1,2,[3,],]"));
    EXPECT_EQ(doc.count(""), 3);
    EXPECT_EQ(doc.count("[2]"), 1);
}

TEST(JsonDocument, StringEscapes)
{
    const std::pair<std::string, std::string> cases[] = {
        {R"("\" \\ \/ \b \f \n \r \t")", "\" \\ / \b \f \n \r \t"},
        {R"("\u4e2d\u6587")", "中文"},
        {R"("\u0041\u00e9")", "A\xC3\xA9"},
        {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"}, // a pair is one character
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("a\uD83Db")", "a\xEF\xBF\xBD"
                          "b"},          // lone high surrogate
        {R"("\uDE00")", "\xEF\xBF\xBD"}, // lone low surrogate
        {R"("\uD83D\u0041")", "\xEF\xBF\xBD"
                              "A"}, // high surrogate followed by a non-pair
        {R"("\uD83D\uD83D\uDE00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {R"("\u0000x")", "\0x"s},
        {"\"bad \xFF byte\"", "bad \xEF\xBF\xBD byte"}, // broken UTF-8 never comes out
    };
    for (const auto& [text, expected] : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(text)) << text;
        EXPECT_EQ(doc.getText(""), expected) << text;
    }
}

TEST(JsonDocument, IntegersStayExact)
{
    JsonDocument doc;
    // Integers that fit in 64 bits are kept exactly rather than going through a double. For
    // example, 9007199254740993 is 2^53 + 1, and a double would round it to ...992. The last value
    // is 2^63, one beyond the signed maximum, so it falls back to a double and prints in shortest
    // form. -0 prints as 0.
    ASSERT_TRUE(doc.parse(R"([9223372036854775807, -9223372036854775808, 9007199254740993, 0, -0,
                             9223372036854775808])"));
    EXPECT_EQ(doc.getScalarText("[0]"), "9223372036854775807");
    EXPECT_EQ(doc.getScalarText("[1]"), "-9223372036854775808");
    EXPECT_EQ(doc.getScalarText("[2]"), "9007199254740993");
    EXPECT_EQ(doc.getScalarText("[3]"), "0");
    EXPECT_EQ(doc.getScalarText("[4]"), "0");
    EXPECT_EQ(doc.getScalarText("[5]"), "9223372036854776000"); // beyond 64 bits: a double
}

TEST(JsonDocument, NumbersWrittenAsJavaScriptWritesThem)
{
    // Expected strings follow JavaScript's number-to-string rules. Magnitudes from 1e-6 up to just
    // below 1e21 are written as plain digits, and values outside that range use exponent form with
    // an explicit sign. The digits are always the shortest that read back to the same double.
    // Overflow gives Infinity and underflow gives 0.
    const std::pair<const char*, const char*> cases[] = {
        {"52000", "52000"},
        {"1.5", "1.5"},
        {"1.0", "1"},
        {"0.1", "0.1"},
        {"-0.0", "0"},
        {"1e21", "1e+21"},
        {"1e20", "100000000000000000000"},
        {"123456789012345678901234", "1.2345678901234569e+23"},
        {"1.5e300", "1.5e+300"},
        {"0.000001", "0.000001"},
        {"1e-7", "1e-7"},
        {"1.25e-7", "1.25e-7"},
        {"-2.5E+3", "-2500"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"123.456", "123.456"},
        {"5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"1e400", "Infinity"},
        {"-1e400", "-Infinity"},
        {"1e-400", "0"},
    };
    for (const auto& [text, expected] : cases) {
        JsonDocument doc;
        ASSERT_TRUE(doc.parse(text)) << text;
        EXPECT_EQ(doc.getScalarText(""), expected) << text;
    }
    // JavaScriptNumberText is also called directly, because NaN cannot come from parse: the
    // literal NaN is among the rejected inputs.
    EXPECT_EQ(JavaScriptNumberText(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(JavaScriptNumberText(123e-20), "1.23e-18");
    EXPECT_EQ(JavaScriptNumberText(-1e21), "-1e+21");
}

TEST(JsonDocument, DuplicateNamesKeepFirstPlaceAndLastValue)
{
    JsonDocument doc;
    // "a" appears twice, yet memberNames reports it once, in its first position.
    ASSERT_TRUE(doc.parse(R"({"a":1,"b":2,"a":3})"));
    std::vector<std::string> names;
    EXPECT_EQ(doc.memberNames("", names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(doc.getScalarText("a"), "3");

    // The same with an object large enough to be indexed while parsing.
    std::string big = "{";
    // One hundred members k0 to k99, each followed by a comma, then k5 a second time.
    for (int i = 0; i < 100; ++i)
        big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    big += "\"k5\":\"again\"}";
    ASSERT_TRUE(doc.parse(big));
    // Still 100 members: the repeated k5 replaced a value instead of adding a member.
    EXPECT_EQ(doc.count(""), 100);
    EXPECT_EQ(doc.getText("k5"), "again");
    EXPECT_EQ(doc.getScalarText("k99"), "99");
}

TEST(JsonDocument, MalformedInputIsRejected)
{
    // Covers several kinds of bad input. These include empty or white-space-only text, unbalanced
    // brackets, missing or doubled separators, unquoted names, and unfinished strings or escapes.
    // Also rejected are bare words in the wrong case, number forms JSON forbids (leading zero,
    // plus sign, missing digits, hex, NaN) and anything after the first complete value.
    const std::string cases[] = {
        "",
        "   ",
        "\0\0"s,
        "{",
        "}",
        "[1,2",
        "{\"a\"}",
        "{\"a\":}",
        "{\"a\" 1}",
        "{a:1}",
        "[1 2]",
        "[,]",
        "[1,,2]",
        "{,}",
        "{\"a\":1,,}",
        "\"unterminated",
        "'unterminated",
        "\"bad \\u12\"",
        "\"bad \\uZZZZ\"",
        "\"trailing backslash\\",
        "nul",
        "True",
        "01",
        "+1",
        ".5",
        "1.",
        "1e",
        "-",
        "0x10",
        "NaN",
        "{} {}",
        "[] x",
        "{\"a\":1}}",
    };
    for (const auto& text : cases) {
        JsonDocument doc;
        EXPECT_FALSE(doc.parse(text)) << text;
        // A rejected text must leave nothing that a query can still reach.
        EXPECT_EQ(doc.getScalarText(""), "") << text;
        EXPECT_EQ(doc.count(""), 0) << text;
    }
}

TEST(JsonDocument, FailedParseClearsTheEarlierDocument)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({"a":"b"})"));
    // The second text lacks its closing brace. After that failure, the member "a" from the first
    // parse must be gone too.
    EXPECT_FALSE(doc.parse(R"({"a":"c")"));
    EXPECT_EQ(doc.getText("a"), "");
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(doc.memberNames("", names), 0);
    EXPECT_TRUE(names.empty());
}

TEST(JsonDocument, DeepNestingIsRefusedWithoutCrashing)
{
    // Exactly maxDepth nested arrays are accepted, and maxDepth + 1 are refused. The last two
    // inputs are far deeper and never closed, one built from arrays and one from objects.
    const int limit = JsonDocument::maxDepth;
    JsonDocument doc;
    EXPECT_TRUE(doc.parse(std::string(limit, '[') + std::string(limit, ']')));
    EXPECT_FALSE(doc.parse(std::string(limit + 1, '[') + std::string(limit + 1, ']')));
    EXPECT_FALSE(doc.parse(std::string(1000000, '[')));
    std::string objects;
    for (int i = 0; i < 100000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(doc.parse(objects));
}

TEST(JsonDocument, EveryPrefixOfAValidTextIsHandled)
{
    // Cutting a reply anywhere must give a clean false, never a crash or a read
    // past the end.
    const std::string text = R"({'a':[1,-2.5e3,"\u4e2d\uD83D\uDE00",true,null,{"b":'c',},],"d":"中"})";
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(text));
    // Every cut from zero bytes up to one short of the full length is tried. The cuts therefore
    // land inside escapes, surrogate pairs, numbers, literals and the multi-byte character.
    for (size_t cut = 0; cut < text.size(); ++cut)
        EXPECT_FALSE(doc.parse(std::string_view(text).substr(0, cut))) << cut;
}

TEST(JsonQuote, EscapesQuotesBackslashesAndControlCharactersOnly)
{
    EXPECT_EQ(JsonQuote("a\"b\\c\n\r\t\x01\x1f /你好\x7f"),
              "\"a\\\"b\\\\c\\n\\r\\t\\u0001\\u001f /你好\x7f\"");
    EXPECT_EQ(JsonQuote(""), "\"\"");
    // what it writes reads back as the same text
    const std::string text = "line\r\n\"quoted\" \\ \x02 苹果";
    JsonDocument doc;
    ASSERT_TRUE(doc.parse("{\"q\":" + JsonQuote(text) + "}"));
    EXPECT_EQ(doc.getText("q"), text);
}

TEST(JsonDocument, WrittenTextReadsBackAsTheSameDocument)
{
    JsonDocument doc;
    ASSERT_TRUE(doc.parse(R"({'a':[1,-2.5e3,"\u4e2d\"\\\n\u0001",true,null,{"b":'c',},],"d":"中",})"));
    const std::string written = doc.toJsonText();
    EXPECT_EQ(written, R"({"a":[1,-2500,"中\"\\\n\u0001",true,null,{"b":"c"}],"d":"中"})");
    JsonDocument again;
    ASSERT_TRUE(again.parse(written));
    // Writing the reparsed document gives identical text, so a second round trip changes nothing.
    EXPECT_EQ(again.toJsonText(), written);
    // A document that was never parsed writes as empty text.
    EXPECT_EQ(JsonDocument().toJsonText(), "");
}

TEST(JsonDocument, SetMemberTextReplacesInPlaceOrAddsAtTheEnd)
{
    JsonDocument doc;
    // On an empty document, setMemberText creates a root object to hold the member.
    EXPECT_TRUE(doc.setMemberText("AppID", "1"));
    EXPECT_EQ(doc.toJsonText(), R"({"AppID":"1"})");
    ASSERT_TRUE(doc.parse(R"({"AppID":2,"x":[]})"));
    // Replacing keeps the member in its place and turns the number 2 into a string; a new name is
    // added after the existing members.
    EXPECT_TRUE(doc.setMemberText("AppID", "3"));
    EXPECT_TRUE(doc.setMemberText("SecretKey", "k"));
    EXPECT_EQ(doc.toJsonText(), R"({"AppID":"3","x":[],"SecretKey":"k"})");
    ASSERT_TRUE(doc.parse("[1]"));
    // When the root is not an object, false is returned and the document is left unchanged.
    EXPECT_FALSE(doc.setMemberText("AppID", "3"));
    EXPECT_EQ(doc.toJsonText(), "[1]");
}

} // namespace
