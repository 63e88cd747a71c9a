#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

namespace lindora {

// One ICMP echo: true when an echo reply from the address arrives within the
// limit. Injectable, so that tests decide the outcome without sending anything.
class IcmpEcho {
public:
    virtual ~IcmpEcho() = default;
    // address: dotted IPv4. A stop ends the wait with false.
    virtual bool echo(const std::string& address, std::chrono::milliseconds limit, std::stop_token stop) = 0;
};

// The system's echo: an unprivileged ICMP datagram socket when the system allows
// one (net.ipv4.ping_group_range), else the ping program. Anything that goes
// wrong (no such socket and no ping program, an error reply, silence) is false.
class SystemIcmpEcho final : public IcmpEcho {
public:
    bool echo(const std::string& address, std::chrono::milliseconds limit, std::stop_token stop) override;

    // The two ways, for tests; each gives false when it cannot run at all.
    static bool echoThroughSocket(const std::string& address, std::chrono::milliseconds limit,
                                  std::stop_token stop, bool& socketAvailable);
    static bool echoThroughPingProgram(const std::string& address, std::chrono::milliseconds limit,
                                       std::stop_token stop);
};

inline constexpr std::chrono::milliseconds kNetworkTestLimit{3000};

inline constexpr const char* kNetworkReachable = "与服务器网络通畅，可正常使用";
inline constexpr const char* kNetworkChecklist =
    "网络不通，请按以下步骤检查网络\r\n"
    "1、检查本机网络是否可用，网线是否处于联通状态\r\n"
    "2、点击显示详情按钮，查看本机与服务器联通状态，如无返回结果，或返回时间较长，请检查服务器网络连接\r\n"
    "3、如果以上方法无法解决，可尝试重启服务器\r\n"
    "4、如仍无法解决，请联系客服";

// The ports of the two services on the server, which the network test knocks at.
struct ServicePorts {
    int translation = 10033; // lindora-translated (translation.port)
    int dictionary = 10005;  // lindora-dictd (dictionary.port)
};

// What a network test found.
struct NetworkTestOutcome {
    bool echo = false;        // the echo reply came back
    bool translation = false; // the translation server accepted a connection
    bool dictionary = false;  // the dictionary service accepted a connection

    bool bothServicesAnswer() const { return translation && dictionary; }
    bool operator==(const NetworkTestOutcome&) const = default;
};

// The network test ("网络测试"): one echo to the address with a 3000 ms limit, then a
// connection to each service's port (3000 ms each): a server that answers the echo
// while its services are down is not usable. An address that is not dotted IPv4
// fails without sending anything.
NetworkTestOutcome RunNetworkTest(IcmpEcho& echo, const std::string& address, ServicePorts ports,
                                  std::stop_token stop);

// The details box after a test. When both services answer, "与服务器网络通畅，可正常使用"
// is appended on a line of its own (also when the echo did not come back: many
// networks drop echoes, and the services answering is the better proof). When the
// echo came back, or one service answers, a line naming each service that does not
// answer and its port is appended. When nothing answered, the whole text is replaced
// by the checklist. Line breaks are "\r\n".
std::string DetailsAfterNetworkTest(const std::string& details, const NetworkTestOutcome& outcome,
                                    ServicePorts ports);

// Runs a command line and returns its output (RunConsoleCommand by default).
using CommandRunner = std::function<std::string(const std::string& command, std::stop_token stop)>;

inline constexpr const char* kDetailsHeader = "\r\n网络测试中。。。详细结果将在下方显示：\r\n";

// The details command: "ping -c 4 " and the address, which must be dotted IPv4;
// empty for any other text, so nothing else ever reaches the shell.
std::string DetailsCommand(const std::string& address);

// Runs the details command and returns its output as UTF-8 text (bytes that are
// not UTF-8 become U+FFFD); empty when the address is not dotted IPv4 or the
// command could not start.
std::string RunNetworkDetails(const std::string& address, const CommandRunner& run, std::stop_token stop);

} // namespace lindora
