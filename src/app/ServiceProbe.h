#pragma once

#include <chrono>
#include <stop_token>
#include <string>

namespace lindora {

// Whether a service listens at address:port: true when a TCP connection opens within
// the limit (it is closed again at once, before a byte is sent). address: dotted IPv4;
// any other text is false without trying. A stop ends the wait with false.
bool ServiceAnswers(const std::string& address, int port, std::chrono::milliseconds limit,
                    std::stop_token stop = {});

inline constexpr std::chrono::milliseconds kServiceProbeLimit{3000};

} // namespace lindora
