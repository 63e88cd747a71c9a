/*
 * Starts a built service as a child process and talks HTTP/1.1 to it for the services' benchmarks.
 * ServiceChild forks, sends the child's stderr to a log file, runs the program with "--port 0"
 * followed by the given arguments, and polls that log until a listening line reveals the port; its
 * destructor sends SIGTERM and reaps the child. KeepAliveClient connects to that port on loopback
 * and posts form bodies over one socket, reconnecting after a failed send or read, or when the
 * server's headers say Connection: close.
 */
#pragma once
// Helpers of the services' benchmarks: a built service started as a child process
// on a free port of 127.0.0.1, and a small HTTP/1.1 client on one keep-alive
// connection.

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace lindora::bench {

// A built service (a program of the build folder) with the arguments given and
// --port 0; its log (stderr) goes to a file. Stopped with SIGTERM when it goes.
class ServiceChild final {
public:
    ServiceChild(const std::string& program, const std::vector<std::string>& arguments, std::string logFile)
        : m_log(std::move(logFile))
    {
        // A missing program ends the whole benchmark process rather than throwing.
        if (!std::filesystem::exists(program)) {
            std::fprintf(stderr, "%s is missing: build it first\n", program.c_str());
            std::exit(1);
        }
        std::vector<std::string> all{program, "--port", "0"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            // Runs only in the child. Truncating the log means text from an earlier run cannot
            // match the listening pattern that the parent polls for.
            const int fd = ::open(m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> argv;
            for (auto& a : all) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        static const std::regex listening(R"(listening on [0-9.]+:(\d+))");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            std::smatch m;
            const std::string text = log();
            if (std::regex_search(text, m, listening)) {
                m_port = std::stoi(m[1]);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::fprintf(stderr, "%s did not start:\n%s\n", program.c_str(), log().c_str());
        std::exit(1);
    }
    ~ServiceChild()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    int port() const { return m_port; }
    // Rereads the whole file on each call, so every poll sees everything the child has written so
    // far.
    std::string log() const
    {
        std::ifstream in(m_log, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string m_log;
    pid_t m_pid = -1;
    int m_port = 0;
};

// A minimal HTTP/1.1 client on one keep-alive connection, so the figures are the
// server's and the loopback's rather than a client library's.
class KeepAliveClient final {
public:
    explicit KeepAliveClient(int port, std::string path = "/langtext") : m_port(port), m_path(std::move(path))
    {
        connectNow();
    }
    ~KeepAliveClient() { ::close(m_fd); }

    // Returns the reply body, empty on failure.
    std::string post(const std::string& body)
    {
        std::string request = "POST " + m_path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
        // A failed first send is taken as a dropped connection: one reconnect and one retry, then
        // an empty reply.
        if (!sendAll(request)) {
            connectNow();
            if (!sendAll(request)) {
                return {};
            }
        }
        std::string reply;
        char buffer[16384];
        std::size_t headerEnd = std::string::npos;
        std::size_t total = 0;
        while (true) {
            // A closed or failed read drops the connection so the next post starts fresh; this
            // call returns empty.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                connectNow();
                return {};
            }
            reply.append(buffer, static_cast<std::size_t>(n));
            // The header end is searched for only until it is found. The total is headerEnd + 4 +
            // Content-Length: with the headers ending at 100 and a length of 20, reading stops
            // once 124 bytes are in.
            if (headerEnd == std::string::npos && (headerEnd = reply.find("\r\n\r\n")) != std::string::npos) {
                const std::size_t at = reply.find("Content-Length: ");
                total = headerEnd + 4 + std::strtoul(reply.c_str() + at + 16, nullptr, 10);
            }
            if (headerEnd != std::string::npos && reply.size() >= total) {
                break;
            }
        }
        // Only a Connection: close found before the header end counts, so the same text inside a
        // body is ignored.
        if (reply.find("Connection: close") < headerEnd) {
            connectNow();
        }
        return reply.substr(headerEnd + 4);
    }

private:
    // Closes any previous socket first. The result of connect is not checked, so a failed connect
    // shows up later as a failed send or read.
    void connectNow()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Disables Nagle's algorithm so that small requests are sent at once rather than held
        // back.
        int yes = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    bool sendAll(const std::string& data)
    {
        std::size_t sent = 0;
        while (sent < data.size()) {
            // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE, which
            // would end the benchmark.
            const ssize_t n = ::send(m_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    int m_port;
    std::string m_path;
    // -1 means no socket yet, so the first connectNow has nothing to close.
    int m_fd = -1;
};


} // namespace lindora::bench
