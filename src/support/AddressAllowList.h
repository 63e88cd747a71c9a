#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace lindora {

// The client addresses a service accepts. The dictionary service's clients send SQL
// statements by design, so there this list (with the loopback default) is the access
// control. Entries: an IPv4 or IPv6 address ("192.168.1.20", "::1"), a network in CIDR form
// ("192.168.1.0/24", "fd00::/8"), or "any". IPv4 clients that arrive as IPv4-mapped
// IPv6 addresses match the IPv4 entries.
class AddressAllowList final {
public:
    // Loopback only: 127.0.0.0/8 and ::1.
    static AddressAllowList loopback();
    // Every client.
    static AddressAllowList any();

    // Adds entries separated by commas or blanks; false (with the bad entry named in
    // error) when one is not an address or network.
    bool add(std::string_view entries, std::string& error);

    bool allows(const sockaddr* address) const;
    bool allowsText(std::string_view address) const; // for tests and logs

    std::string describe() const;

private:
    struct Network {
        std::array<std::uint8_t, 16> bytes{}; // IPv4 as IPv4-mapped IPv6
        int prefix = 0;                       // bits, counted on the 128-bit form
        std::string text;
    };
    bool matches(const std::array<std::uint8_t, 16>& address) const;

    std::vector<Network> m_networks;
};

} // namespace lindora
