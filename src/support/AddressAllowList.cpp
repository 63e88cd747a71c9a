/*
 * Keeps networks as 16 address bytes plus a prefix counted on the 128-bit form. IPv4 text and IPv4
 * sockets are both turned into IPv4-mapped bytes by mapped(), so one bitwise comparison in
 * matches() serves both families. add() parses the entries; allows() and allowsText() build the
 * same 16 bytes and accept on the first network that fits.
 */
#include "support/AddressAllowList.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lindora {

namespace {

using Bytes = std::array<std::uint8_t, 16>;

Bytes mapped(const in_addr& v4)
{
    Bytes b{};
    // Ten zero bytes, then 0xFF 0xFF, then the four IPv4 bytes: the ::ffff:a.b.c.d layout.
    b[10] = 0xFF;
    b[11] = 0xFF;
    std::memcpy(&b[12], &v4, 4);
    return b;
}

// Parses an address; v4 tells whether it was IPv4 (its prefix then counts from bit 96).
bool parseAddress(const std::string& text, Bytes& out, bool& v4)
{
    in_addr a4{};
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        out = mapped(a4);
        v4 = true;
        return true;
    }
    in6_addr a6{};
    if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
        std::memcpy(out.data(), &a6, 16);
        v4 = false;
        return true;
    }
    return false;
}

} // namespace

AddressAllowList AddressAllowList::loopback()
{
    AddressAllowList list;
    std::string unused;
    list.add("127.0.0.0/8,::1", unused);
    return list;
}

AddressAllowList AddressAllowList::any()
{
    AddressAllowList list;
    list.m_networks.push_back(Network{{}, 0, "any"}); // prefix 0 matches everything
    return list;
}

bool AddressAllowList::add(std::string_view entries, std::string& error)
{
    std::size_t pos = 0;
    while (pos < entries.size()) {
        // Commas, spaces and tabs all separate entries, and the empty entries that runs of them
        // leave are skipped: "a, b" and "a,,b" both add two.
        const std::size_t end = entries.find_first_of(", \t", pos);
        const std::string entry(
            entries.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        pos = end == std::string_view::npos ? entries.size() : end + 1;
        if (entry.empty()) {
            continue;
        }
        Network n;
        n.text = entry;
        if (entry == "any") {
            m_networks.push_back(n); // prefix 0 matches everything
            continue;
        }
        const std::size_t slash = entry.find('/');
        bool v4 = false;
        if (!parseAddress(entry.substr(0, slash), n.bytes, v4)) {
            // Parsing stops at the first bad entry; the entries before it stay added.
            error = "not an address or network: " + entry;
            return false;
        }
        const int width = v4 ? 32 : 128;
        int bits = width;
        if (slash != std::string::npos) {
            const std::string digits = entry.substr(slash + 1);
            if (digits.empty() || digits.size() > 3 ||
                digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) > width) {
                error = "bad network prefix: " + entry;
                return false;
            }
            bits = std::stoi(digits);
        }
        n.prefix = bits + (v4 ? 96 : 0);
        m_networks.push_back(n);
    }
    return true;
}

bool AddressAllowList::matches(const Bytes& address) const
{
    for (const auto& n : m_networks) {
        int bits = n.prefix;
        bool ok = true;
        for (int i = 0; i < 16 && bits > 0 && ok; ++i, bits -= 8) {
            // Whole bytes are compared while 8 or more bits remain, then the high bits of one
            // byte. For prefix 116, bytes 0 to 13 must match fully and byte 14 under mask 0xF0.
            const std::uint8_t mask = bits >= 8 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - bits));
            ok = (address[i] & mask) == (n.bytes[i] & mask);
        }
        if (ok) {
            return true;
        }
    }
    return false;
}

bool AddressAllowList::allows(const sockaddr* address) const
{
    // A null address, or a family other than IPv4 and IPv6 such as a local socket, is refused.
    if (!address) {
        return false;
    }
    Bytes b{};
    if (address->sa_family == AF_INET) {
        b = mapped(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    } else if (address->sa_family == AF_INET6) {
        std::memcpy(b.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    } else {
        return false;
    }
    return matches(b);
}

bool AddressAllowList::allowsText(std::string_view address) const
{
    Bytes b{};
    bool v4 = false;
    return parseAddress(std::string(address), b, v4) && matches(b);
}

std::string AddressAllowList::describe() const
{
    std::string out;
    for (const auto& n : m_networks) {
        if (!out.empty()) {
            out += ",";
        }
        out += n.text;
    }
    // With no entries nothing matches, and the text says so.
    return out.empty() ? "nobody" : out;
}

} // namespace lindora
