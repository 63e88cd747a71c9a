/*
 * Computes MD5, SHA-256 and HMAC through OpenSSL's libcrypto, then writes the raw digest as hex or
 * Base64. digestBytes() and hmacBytes() return raw bytes, or empty text on any failure, and each
 * public function checks for that before formatting.
 */
#include "support/Digest.h"

#include "support/Encoding.h"

#include <climits>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace lindora {

namespace {

// HMAC through libcrypto; the raw digest bytes, or empty text when it fails.
std::string hmacBytes(const EVP_MD* md, std::string_view key, std::string_view message)
{
    // An empty key still needs a valid pointer for HMAC().
    static const unsigned char kEmpty = 0;
    // HMAC() takes the key length as an int, so a key longer than INT_MAX gives empty text.
    const auto* keyData = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    if (md == nullptr || key.size() > static_cast<size_t>(INT_MAX) ||
        HMAC(md, keyData, static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &outLen) == nullptr)
        return {};
    return std::string(reinterpret_cast<const char*>(out), outLen);
}

std::string digestBytes(const EVP_MD* md, std::string_view bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    // A null engine lets libcrypto use its default implementation; the length comes back in
    // outLen.
    if (md == nullptr || EVP_Digest(bytes.data(), bytes.size(), out, &outLen, md, nullptr) != 1)
        return {};
    return std::string(reinterpret_cast<const char*>(out), outLen);
}

std::string hexDigits(std::string_view bytes, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // High nibble first: the byte 0xA5 gives "a5", or "A5" in upper case.
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

} // namespace

std::string Md5Hex(std::string_view bytes, bool upperCase, bool middle16)
{
    const std::string digest = digestBytes(EVP_md5(), bytes);
    // A failed digest comes back empty, which this size check turns into empty text.
    if (digest.size() != 16)
        return {};
    const std::string hex = hexDigits(digest, upperCase);
    // Digits 8 to 23 from zero, the header's characters 9 to 24.
    return middle16 ? hex.substr(8, 16) : hex;
}

std::string Sha256Hex(std::string_view bytes, bool upperCase)
{
    const std::string digest = digestBytes(EVP_sha256(), bytes);
    return digest.size() == 32 ? hexDigits(digest, upperCase) : std::string();
}

std::string HmacSha1(std::string_view message, std::string_view key)
{
    // The public order is message then key; hmacBytes takes the key first.
    return hmacBytes(EVP_sha1(), key, message);
}

std::string HashService::sha256Base64(std::string_view bytes) const
{
    const std::string digest = digestBytes(EVP_sha256(), bytes);
    return digest.empty() ? std::string() : Base64Encode(digest);
}

std::string HashService::hmacSha256Base64(std::string_view key, std::string_view message) const
{
    // A failed HMAC gives empty text instead of being encoded.
    const std::string mac = hmacBytes(EVP_sha256(), key, message);
    return mac.empty() ? std::string() : Base64Encode(mac);
}

} // namespace lindora
