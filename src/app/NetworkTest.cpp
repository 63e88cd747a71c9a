/*
 * Checks whether a server address is reachable and whether its two services accept connections,
 * then turns the result into text for the details box. SystemIcmpEcho::echo first tries an
 * unprivileged ICMP datagram socket and runs the ping program only when no such socket could be
 * opened. RunNetworkTest calls the echo and then probes each service port, skipping the probes
 * once a stop has been requested. The test, the details command and RunNetworkDetails all reject
 * text that is not dotted IPv4 before sending or running anything.
 */
#include "app/NetworkTest.h"

#include "app/ServiceProbe.h"
#include "app/SettingsChoices.h"
#include "support/ConsoleCommand.h"
#include "support/ProcessRunner.h"
#include "support/Text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lindora {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often a wait looks at the stop token.
constexpr milliseconds kStopSlice{50};

// Owns one descriptor and closes it on destruction when it is non-negative, so every early return
// in echoThroughSocket releases the socket; copying is deleted so one descriptor is never closed
// twice.
class Socket final {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The poll timeout is the time left to the deadline, clamped to 0..50 ms, so the wait rechecks the
// stop token at least every 50 ms: 1200 ms left gives 50, a passed deadline gives 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, kStopSlice.count()));
}

} // namespace

bool SystemIcmpEcho::echoThroughSocket(const std::string& address, milliseconds limit, std::stop_token stop,
                                       bool& socketAvailable)
{
    // Cleared first and set only once the socket exists, so echo can tell "no such socket" from "a
    // socket that got no reply".
    socketAvailable = false;
    in_addr destination{};
    if (!IsDottedIpv4(address) || ::inet_pton(AF_INET, address.c_str(), &destination) != 1)
        return false;
    // Allowed to unprivileged users only when their group is in ping_group_range.
    Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (socket.get() < 0)
        return false;
    // Set before connect or send can fail: from here on, a false result is the socket's answer and
    // echo does not fall back to ping.
    socketAvailable = true;

    // ICMP errors (host or network unreachable) end the wait at once instead of
    // running into the limit.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_IP, IP_RECVERR, &on, sizeof on);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr = destination;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return false;

    // The kernel fills in the identifier and the checksum of a datagram socket's echo.
    constexpr std::uint16_t kSequence = 1;
    // The request is the header followed by 32 payload bytes; the first 20 hold the text and the
    // rest stay zero.
    unsigned char request[sizeof(icmphdr) + 32] = {};
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(kSequence);
    std::memcpy(request, &header, sizeof header);
    std::memcpy(request + sizeof header, "Lindora network test", 20);
    if (::send(socket.get(), request, sizeof request, 0) < 0)
        return false;

    const auto deadline = Clock::now() + limit;
    // A timeout slice or EINTR only loops again, so the loop ends on a matching reply, an error,
    // the deadline or a stop.
    while (!stop.stop_requested() && Clock::now() < deadline) {
        pollfd pfd{socket.get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, remainingMs(deadline));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        // With IP_RECVERR set, a queued ICMP error shows as POLLERR and ends the wait with false.
        if (pfd.revents & POLLERR)
            return false;
        unsigned char reply[1500];
        // MSG_DONTWAIT keeps a wakeup with nothing to read from blocking past the deadline.
        const ssize_t n = ::recv(socket.get(), reply, sizeof reply, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        if (static_cast<std::size_t>(n) < sizeof(icmphdr))
            continue;
        icmphdr answer{};
        std::memcpy(&answer, reply, sizeof answer);
        // Only an echo reply carrying this request's sequence number counts; any other datagram is
        // skipped and the wait goes on.
        if (answer.type == ICMP_ECHOREPLY && ntohs(answer.un.echo.sequence) == kSequence)
            return true;
    }
    return false;
}

bool SystemIcmpEcho::echoThroughPingProgram(const std::string& address, milliseconds limit,
                                            std::stop_token stop)
{
    if (!IsDottedIpv4(address))
        return false;
    // The limit in whole seconds, rounded up and at least 1: 3000 ms gives "3", 2500 ms gives "3",
    // 200 ms gives "1".
    const std::string seconds = std::to_string(std::max<long long>(1, (limit.count() + 999) / 1000));
    const std::string program = FindProgram("ping");
    if (program.empty())
        return false; // no ping program
    // One echo, numeric output; -W bounds the wait for the reply, -w the whole run.
    ProgramRun run;
    run.argv = {program, "-n", "-q", "-c", "1", "-W", seconds, "-w", seconds, address};
    // ping keeps its own limits; ours only guards against one that hangs.
    run.timeLimit = limit + std::chrono::seconds(2);
    run.maxOutputBytes = 4096;
    run.maxErrorBytes = 4096;
    const ProcessOutcome outcome = RunProgram(run, stop);
    // Only a run that started, ended on its own within the guard and exited with 0 counts; ping
    // exits with 0 when a reply came back.
    return outcome.started && !outcome.timedOut && !outcome.stopped && outcome.exitCode == 0;
}

bool SystemIcmpEcho::echo(const std::string& address, milliseconds limit, std::stop_token stop)
{
    bool socketAvailable = false;
    const bool reached = echoThroughSocket(address, limit, stop, socketAvailable);
    // When the socket existed its answer stands; a stop also returns at once instead of starting
    // ping.
    if (socketAvailable || stop.stop_requested())
        return reached;
    return echoThroughPingProgram(address, limit, stop);
}

NetworkTestOutcome RunNetworkTest(IcmpEcho& echo, const std::string& address, ServicePorts ports,
                                  std::stop_token stop)
{
    NetworkTestOutcome outcome;
    if (!IsDottedIpv4(address))
        return outcome;
    outcome.echo = echo.echo(address, kNetworkTestLimit, stop);
    // A stop after the echo leaves both service flags false.
    if (stop.stop_requested())
        return outcome;
    // The probes run whatever the echo gave, so a server on a network that drops echoes can still
    // show its services answering.
    outcome.translation = ServiceAnswers(address, ports.translation, kServiceProbeLimit, stop);
    outcome.dictionary = ServiceAnswers(address, ports.dictionary, kServiceProbeLimit, stop);
    return outcome;
}

std::string DetailsAfterNetworkTest(const std::string& details, const NetworkTestOutcome& outcome,
                                    ServicePorts ports)
{
    // Only when all three are false is the checklist returned, in place of the existing details.
    if (!outcome.echo && !outcome.translation && !outcome.dictionary)
        return kNetworkChecklist;
    std::string line;
    if (outcome.bothServicesAnswer()) {
        line = kNetworkReachable;
    } else {
        // Names each silent service with its port, joined when both are silent; with the default
        // ports and only the dictionary silent, just port 10005 is named.
        std::string silent;
        if (!outcome.translation)
            silent = "翻译服务器（端口 " + std::to_string(ports.translation) + "）";
        if (!outcome.dictionary)
            silent += (silent.empty() ? "" : "和") + std::string("词库服务（端口 ") +
                      std::to_string(ports.dictionary) + "）";
        line = "与服务器网络通畅，但" + silent + "没有应答，请检查服务器上的服务是否已启动";
    }
    std::string result = details;
    // A break goes in only between non-empty details and the new line; empty details give the line
    // alone.
    if (!result.empty() && !result.ends_with('\n'))
        result += "\r\n";
    return result + line;
}

std::string DetailsCommand(const std::string& address)
{
    return IsDottedIpv4(address) ? "ping -c 4 " + address : std::string();
}

std::string RunNetworkDetails(const std::string& address, const CommandRunner& run, std::stop_token stop)
{
    const std::string command = DetailsCommand(address);
    // An empty command means the address was rejected, so nothing runs.
    if (command.empty())
        return {};
    const std::string output = run ? run(command, stop) : RunConsoleCommand(command, stop);
    // ping writes in the locale's encoding; show whatever it wrote, never broken text.
    return RepairUtf8(output);
}

} // namespace lindora
