// Sha256Hex and Base64Decode: what a server needs to check the signatures and
// bodies that the clients build with the other digests and encodings.

#include "support/Digest.h"
#include "support/Encoding.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace lindora;

TEST(Sha256HexTest, FipsVectorsInBothCases)
{
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abc", true), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    // bytes, not text: a zero byte and UTF-8 go in as they are
    EXPECT_NE(Sha256Hex(std::string("a\0b", 3)), Sha256Hex("ab"));
}

TEST(Base64DecodeTest, RoundTripsEveryLengthAndByte)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        bytes.push_back(static_cast<char>(i * 7));
        const std::optional<std::string> decoded = Base64Decode(Base64Encode(bytes));
        ASSERT_TRUE(decoded.has_value()) << i;
        EXPECT_EQ(*decoded, bytes) << i;
    }
    EXPECT_EQ(Base64Decode(""), std::string());
    EXPECT_EQ(Base64Decode("5LuK5aSp5aSp5rCU5oCO5LmI5qC377yf"), "今天天气怎么样？");
}

TEST(Base64DecodeTest, RefusesWhatIsNotStrictBase64)
{
    for (const char* text : {"QQ", "QQ=", "QQ==QQ==", "Q===", "====", "QUJD\n", "QU JD", "QUJ-", "QUJ_",
                             "QR==", "QUI=" /* fine */, "QUJ=" /* padding bits set */}) {
        const bool expected = std::string(text) == "QUI=";
        EXPECT_EQ(Base64Decode(text).has_value(), expected) << text;
    }
}
