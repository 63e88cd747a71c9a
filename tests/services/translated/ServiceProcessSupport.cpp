/*
 * Runs a service program as a child process, collects its stderr as lines, and offers small HTTP
 * helpers for talking to it. The constructor forks and pipes the child's stderr to readErrors on a
 * thread of its own, which appends whole lines under m_mutex and wakes m_changed.
 * waitUntilListening and waitForLogLines sleep on that condition until a matching line appears or
 * the pipe closes. stop and wait reap the child and join the reader, and the destructor kills a
 * child that still has a pid.
 */
#include "ServiceProcessSupport.h"

#include "support/Encoding.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <httplib.h>
#include <regex>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lindora::test {

ServiceProcess::ServiceProcess(std::string program, std::vector<std::string> arguments)
{
    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the exec'd program, apart from the stderr copy made by
    // dup2. On failure m_closed is set and m_pid stays -1, so the waits return at once.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_closed = true;
        return;
    }
    std::vector<std::string> argv;
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The char pointers point into argv's strings, which must stay alive until execv has run in
    // the child.
    std::vector<char*> raw;
    for (auto& arg : argv) {
        raw.push_back(arg.data());
    }
    raw.push_back(nullptr);

    m_pid = fork();
    if (m_pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        execv(program.c_str(), raw.data());
        // 127 is the exit code reported when the program could not be started.
        _exit(127);
    }
    // The parent drops its write end so the reader sees end-of-file once the child's copy closes;
    // without this, read would never return 0.
    close(pipeFds[1]);
    if (m_pid < 0) {
        close(pipeFds[0]);
        m_closed = true;
        return;
    }
    m_reader = std::thread([this, fd = pipeFds[0]] { readErrors(fd); });
}

ServiceProcess::~ServiceProcess()
{
    if (m_pid > 0) {
        // SIGKILL followed by waitpid reaps the child, so the pipe closes and the join below can
        // return.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_reader.joinable()) {
        m_reader.join();
    }
}

void ServiceProcess::readErrors(int fd)
{
    std::string pending;
    char buffer[4096];
    while (true) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // An interrupted read is retried, while an error or end-of-file ends the loop.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t end;
        // For example, "ab\ncd" stores "ab" and keeps "cd" pending, which is stored as the last
        // line at end-of-file.
        while ((end = pending.find('\n')) != std::string::npos) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
            m_changed.notify_all();
        }
    }
    close(fd);
    std::lock_guard lock(m_mutex);
    if (!pending.empty()) {
        m_lines.push_back(pending);
    }
    // This is set under the lock so that waiting predicates see the end of output and stop
    // waiting.
    m_closed = true;
    m_changed.notify_all();
}

int ServiceProcess::waitUntilListening(std::chrono::milliseconds limit)
{
    static const std::regex listening("listening on [^ ]*:([0-9]+)");
    std::unique_lock lock(m_mutex);
    int port = 0;
    m_changed.wait_for(lock, limit, [&] {
        for (const auto& line : m_lines) {
            std::smatch match;
            if (std::regex_search(line, match, listening)) {
                port = std::stoi(match[1].str());
                return true;
            }
        }
        return m_closed;
    });
    return port;
}

int ServiceProcess::stop(int signalNumber, std::chrono::milliseconds limit)
{
    if (m_pid > 0) {
        kill(m_pid, signalNumber);
    }
    return wait(limit);
}

int ServiceProcess::wait(std::chrono::milliseconds limit)
{
    if (m_pid <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (true) {
        // Polls without blocking every 10 ms until the deadline, then kills and reaps the child
        // and answers -1.
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_pid = -1;
    if (m_reader.joinable()) {
        m_reader.join();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ServiceProcess::logLines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool ServiceProcess::waitForLogLines(const std::string& text, std::size_t count,
                                     std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(
                   std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
                       return line.find(text) != std::string::npos;
                   })) >= count;
    });
}

HttpReply PostForm(int port, const std::string& body, const std::string& path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    const auto result = client.Post(path, body, "application/x-www-form-urlencoded");
    if (!result) {
        return {};
    }
    return {result->status, result->body, result->get_header_value("Content-Type")};
}

HttpReply Get(int port, const std::string& path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    const auto result = client.Get(path);
    if (!result) {
        return {};
    }
    return {result->status, result->body, result->get_header_value("Content-Type")};
}

std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string body;
    for (const auto& [name, value] : fields) {
        // Only values are encoded, and "&" goes between pairs but never before the first one.
        body += (body.empty() ? "" : "&") + name + "=" + UriComponentEncode(std::string_view(value));
    }
    return body;
}

} // namespace lindora::test
