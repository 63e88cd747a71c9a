/*
 * Reports whether a TCP connection to a dotted IPv4 address and port opens within a time limit,
 * and checks a stop token while it waits. The address is checked with IsDottedIpv4 before
 * inet_pton runs. A non-blocking socket then starts the connection, and a poll loop waits for it
 * to become writable until the deadline, a stop or a poll error. The socket is closed on every
 * path once it has been created.
 */
#include "app/ServiceProbe.h"

#include "app/SettingsChoices.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lindora {

namespace {

using Clock = std::chrono::steady_clock;

// How often the wait looks at the stop token.
constexpr std::chrono::milliseconds kStopSlice{50};

} // namespace

bool ServiceAnswers(const std::string& address, int port, std::chrono::milliseconds limit,
                    std::stop_token stop)
{
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Ports outside 1 to 65535 are refused here, so the cast to uint16_t below cannot wrap; for
    // example, 70000 would otherwise become 4464.
    if (!IsDottedIpv4(address) || port <= 0 || port > 65535 ||
        ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
        return false;
    }
    peer.sin_port = htons(static_cast<std::uint16_t>(port));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // A loopback connect can succeed at once, and then the wait is skipped; any error other than
    // EINPROGRESS leaves connected false.
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    if (!connected && errno == EINPROGRESS) {
        const auto deadline = Clock::now() + limit;
        while (!stop.stop_requested()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                break;
            }
            pollfd pfd{fd, POLLOUT, 0};
            // Each poll lasts at most kStopSlice, so a stop is noticed within about 50 ms; a 3000
            // ms limit takes up to 60 such slices.
            const int ready = ::poll(&pfd, 1, static_cast<int>(std::min(left, kStopSlice).count()));
            // EINTR only repeats the loop; the deadline still bounds the total wait.
            if (ready < 0 && errno != EINTR) {
                break;
            }
            if (ready > 0) {
                int error = 0;
                socklen_t length = sizeof error;
                // Writability only means the attempt has ended; SO_ERROR tells whether it was
                // refused or succeeded.
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
                break;
            }
        }
    }
    ::close(fd);
    // A stop that came in after a successful connect still gives false.
    return connected && !stop.stop_requested();
}

} // namespace lindora
