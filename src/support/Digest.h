#pragma once

#include <string>
#include <string_view>

namespace lindora {

// MD5 of the bytes as 32 hex digits (upper or lower case); with middle16, the 16
// characters from position 9 (1-based). Empty text if the digest fails.
std::string Md5Hex(std::string_view bytes, bool upperCase = false, bool middle16 = false);

// SHA-256 of the bytes as 64 hex digits (upper or lower case). Empty text if the
// digest fails.
std::string Sha256Hex(std::string_view bytes, bool upperCase = false);

// HMAC-SHA1 of message with key; the 20 raw bytes.
std::string HmacSha1(std::string_view message, std::string_view key);

// SHA-256 and HMAC-SHA256, written as Base64. Stateless; one shared object is
// kept only so callers can hold it as a service.
class HashService final {
public:
    std::string sha256Base64(std::string_view bytes) const;
    std::string hmacSha256Base64(std::string_view key, std::string_view message) const;
};

}  // namespace lindora
