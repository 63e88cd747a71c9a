/*
 * Checks the digest helpers against fixed known-answer vectors. Md5Hex returns hex and has
 * upper-case and middle-sixteen options. HmacSha1 returns 20 raw bytes. HashService returns
 * SHA-256 and HMAC-SHA-256 results as Base64. The local fromHex and toHex helpers let every
 * expectation stay written as hex.
 */
#include "support/Digest.h"

#include "support/Encoding.h"

#include <gtest/gtest.h>
#include <string>

using namespace lindora;

namespace {

std::string fromHex(std::string_view hex)
{
    std::string out;
    // Two hex digits make one byte, and the loop condition drops a trailing odd digit; std::stoi
    // throws on a pair that is not hex.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast to unsigned char keeps bytes above 0x7F from becoming negative indices. The
        // high nibble is written first, so 0xAB gives "ab".
        out.push_back(digits[static_cast<unsigned char>(c) >> 4]);
        out.push_back(digits[static_cast<unsigned char>(c) & 0x0F]);
    }
    return out;
}

TEST(Md5Hex, Rfc1321Vectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Md5Hex(input), expected) << input;
}

TEST(Md5Hex, CaseAndMiddleSixteen)
{
    EXPECT_EQ(Md5Hex("abc", true), "900150983CD24FB0D6963F7D28E17F72");
    // The middle sixteen are characters 8 through 23 of the 32-digit digest, as the substr(8, 16)
    // check below confirms.
    EXPECT_EQ(Md5Hex("abc", false, true), "3cd24fb0d6963f7d");
    EXPECT_EQ(Md5Hex("abc", true, true), "3CD24FB0D6963F7D");
    const std::string full = Md5Hex("message digest");
    EXPECT_EQ(Md5Hex("message digest", false, true), full.substr(8, 16));
}

TEST(Md5Hex, HashesBytesIncludingZeros)
{
    // The explicit length 3 keeps the zero byte; a string_view built from the literal alone would
    // stop at the zero and hash only "a".
    EXPECT_NE(Md5Hex(std::string_view("a\0b", 3)), Md5Hex("a"));
}

TEST(HmacSha1, Rfc2202Vectors)
{
    struct Case {
        std::string key, message, expectedHex;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
    };
    for (const auto& c : cases) {
        // HmacSha1 takes the message first and the key second, the reverse of
        // HashService::hmacSha256Base64 below.
        const std::string mac = HmacSha1(c.message, c.key);
        // The result is 20 raw bytes, not text, so it is turned into hex before comparison.
        EXPECT_EQ(mac.size(), 20u);
        EXPECT_EQ(toHex(mac), c.expectedHex) << c.message;
    }
}

TEST(HashService, Sha256Base64)
{
    const HashService hash;
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& [input, expectedHex] : cases)
        EXPECT_EQ(hash.sha256Base64(input), Base64Encode(fromHex(expectedHex))) << input;
    EXPECT_EQ(hash.sha256Base64("abc"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
}

TEST(HashService, HmacSha256Rfc4231Vectors)
{
    const HashService hash;
    struct Case {
        std::string key, message, expectedHex;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hash.hmacSha256Base64(c.key, c.message), Base64Encode(fromHex(c.expectedHex))) << c.message;
}

} // namespace
