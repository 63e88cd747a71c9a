/*
 * Runs the dictd program as a forked child for tests and talks to it over raw TCP. DictdProcess
 * execs the program with its stderr appended to a log file, then polls that file for a new
 * "listening on" line to learn the port. stop, kill9 and the destructor reap the child; m_pid at
 * or below 0 means no child to signal. RawDictdConnection opens a loopback socket, sends whole
 * byte strings and decodes replies with FrameCodec; m_fd below 0 means not connected.
 */
#include "DictdProcessSupport.h"

#include "dictionary/FrameCodec.h"
#include "support/Text.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lindora::test {

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::size_t countOf(const std::string& text, std::string_view needle)
{
    std::size_t count = 0;
    // The search restarts one byte after each hit, so overlapping matches count: "aa" in "aaa"
    // counts 2.
    for (std::size_t pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        ++count;
    }
    return count;
}

} // namespace

std::string DictdProcess::program()
{
    return LINDORA_DICTD_PROGRAM;
}

DictdProcess::DictdProcess(const std::string& database, const std::string& logFile, int port,
                           std::vector<std::string> extraArguments)
    : m_logFile(logFile)
{
    std::vector<std::string> args = {program(),    "--address", "127.0.0.1", "--port", std::to_string(port),
                                     "--database", database};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    // execv takes char pointers into the strings of args, which stays alive until the exec; the
    // trailing nullptr ends the list.
    std::vector<char*> raw;
    for (auto& a : args) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    // Restarts append to the same log, so only "listening on" lines beyond this count belong to
    // this run; an older line would otherwise give a stale port.
    const std::size_t linesBefore = countOf(readFile(logFile), "listening on");

    m_pid = fork();
    if (m_pid == 0) {
        // O_APPEND keeps earlier runs' lines. O_CLOEXEC closes only this descriptor at exec, while
        // the dup2 copy on stderr stays open. If open fails, the child keeps the inherited stderr.
        const int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
        }
        execv(raw[0], raw.data());
        // Reached only when execv fails; _exit ends the child without running the parent's exit
        // handlers.
        _exit(127);
    }
    // fork failed: m_port stays 0.
    if (m_pid < 0) {
        return;
    }
    // the start-up line of this run names the port
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    static const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+) )");
    while (Clock::now() < deadline) {
        const std::string text = readFile(logFile);
        if (countOf(text, "listening on") > linesBefore) {
            std::smatch m;
            // rfind takes the newest start-up line, and the pattern needs a blank after the
            // digits, so a partly written line is read again next round.
            const std::string last = text.substr(text.rfind("listening on"));
            if (std::regex_search(last, m, listening)) {
                m_port = std::stoi(m[1]);
                return;
            }
        }
        int status = 0;
        // The child ended before listening: it is reaped here and m_pid becomes -1. If the
        // deadline passes instead, m_pid stays set with port 0, and the destructor kills the
        // child.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

DictdProcess::~DictdProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

int DictdProcess::stop(int signalNumber, std::chrono::milliseconds limit)
{
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, signalNumber);
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // Only a normal exit gives its code; death by a signal gives -1.
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child outlived the limit: it is killed and reaped, and -1 is returned.
    kill9();
    return -1;
}

void DictdProcess::kill9()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

std::string DictdProcess::log() const
{
    return readFile(m_logFile);
}

bool DictdProcess::waitForLog(std::string_view text, std::size_t count, std::chrono::milliseconds limit) const
{
    const auto deadline = Clock::now() + limit;
    while (true) {
        // The log is checked at least once, even with a zero limit.
        if (countOf(log(), text) >= count) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

long DictdProcess::peakMemoryKiB() const
{
    if (m_pid <= 0) {
        return 0;
    }
    std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // A line such as "VmHWM:   1234 kB": stol skips the blanks and stops at the unit. Once
            // the child is reaped, m_pid is -1 and this returns 0.
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

RawDictdConnection::RawDictdConnection(int port, const std::string& source)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && !source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // Binding before connect fixes the local source address. A bad address or a failed bind
        // leaves m_fd at -1.
        if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawDictdConnection::~RawDictdConnection()
{
    close();
}

void RawDictdConnection::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool RawDictdConnection::send(std::string_view bytes)
{
    while (m_fd >= 0 && !bytes.empty()) {
        // send may write only part of the bytes, so the loop goes on from where it stopped. With
        // MSG_NOSIGNAL, writing to a closed peer gives an error instead of SIGPIPE.
        const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return m_fd >= 0;
}

std::string RawDictdConnection::request(std::string_view identifier, std::string_view payload,
                                        std::chrono::milliseconds limit)
{
    if (!send(FrameCodec::encode(identifier, payload))) {
        return "<none>";
    }
    // The codec is local to this call, so bytes read past the first complete reply are discarded
    // when it returns.
    FrameCodec codec;
    const auto deadline = Clock::now() + limit;
    char buffer[65536];
    while (Clock::now() < deadline) {
        FramedMessage message;
        // Checked before polling, so a message completed by the last feed is returned without
        // waiting.
        if (codec.next(message)) {
            return message.identifier == identifier ? message.payload : "<none>";
        }
        pollfd p{m_fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // A negative time left is clamped to 0. A poll time-out or error ends the wait.
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
            break;
        }
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // On end of stream or bytes the codec refuses, a message already complete is still
        // returned if its identifier matches.
        if (n <= 0 || !codec.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            FramedMessage last;
            if (codec.next(last) && last.identifier == identifier) {
                return last.payload;
            }
            break;
        }
    }
    return "<none>";
}

bool RawDictdConnection::closedByService(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    char buffer[4096];
    while (m_fd >= 0 && Clock::now() < deadline) {
        pollfd p{m_fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // A zero read is an orderly close, and a hard error such as a reset counts as closed too.
        // Data that arrives is read and dropped.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return true;
        }
    }
    return false;
}

std::string Gbk(std::string_view utf8)
{
    // Wraps Utf8ToGbk for the tests.
    return Utf8ToGbk(utf8);
}

} // namespace lindora::test
