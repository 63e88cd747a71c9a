#include "support/ConsoleCommand.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lindora {

namespace {

// How long the pipe may stay silent after the command has ended before we stop
// reading. Output still in the pipe is always taken; this only bounds the wait
// for a background child that keeps the pipe open without writing.
constexpr int kQuietAfterExitMs = 100;
// How often the loop looks at the process while its pipe is silent.
constexpr int kPollMs = 50;

class FileDescriptor final {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

enum class ReadResult { Data, Empty, End };

// Reads what the pipe holds right now into out.
ReadResult readAvailable(int fd, std::string& out)
{
    char buffer[65536];
    bool gotData = false;
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
            gotData = true;
            continue;
        }
        if (n == 0)
            return ReadResult::End;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return gotData ? ReadResult::Data : ReadResult::Empty;
        return ReadResult::End; // a broken pipe gives nothing more
    }
}

bool waitReaped(pid_t pid, bool block)
{
    int status = 0;
    while (true) {
        const pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            return true; // nothing left to wait for
    }
}

} // namespace

std::string RunConsoleCommand(const std::string& command)
{
    return RunConsoleCommand(command, std::stop_token());
}

std::string RunConsoleCommand(const std::string& command, std::stop_token stop)
{
    const bool stoppable = stop.stop_possible();
    int fds[2];
    // Close-on-exec, so commands started at the same time from other threads do
    // not inherit this pipe and hold it open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return {};
    bool actionsOk = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                     posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1) == 0 &&
                     posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2) == 0;

    // The command starts with default signal handling and nothing blocked, even
    // when the calling thread blocks signals or the program ignores SIGPIPE.
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return {};
    }
    sigset_t noSignals;
    sigset_t defaultSignals;
    sigemptyset(&noSignals);
    sigemptyset(&defaultSignals);
    for (const int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaultSignals, number);
    // A stoppable command leads a process group of its own, so that a stop ends
    // what it started too (sh may run its command as a child).
    const short flags =
        POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (stoppable ? POSIX_SPAWN_SETPGROUP : 0);
    actionsOk = actionsOk && posix_spawnattr_setsigmask(&attributes, &noSignals) == 0 &&
                posix_spawnattr_setsigdefault(&attributes, &defaultSignals) == 0 &&
                (!stoppable || posix_spawnattr_setpgroup(&attributes, 0) == 0) &&
                posix_spawnattr_setflags(&attributes, flags) == 0;

    pid_t pid = -1;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    const int spawnError = actionsOk ? posix_spawn(&pid, "/bin/sh", &actions, &attributes,
                                                   const_cast<char* const*>(argv), environ)
                                     : -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0)
        return {};
    writeEnd.reset(); // the child holds the only write ends now

    const int fileFlags = ::fcntl(readEnd.get(), F_GETFL);
    ::fcntl(readEnd.get(), F_SETFL, fileFlags | O_NONBLOCK);

    std::string output;
    bool exited = false;
    while (true) {
        if (stop.stop_requested()) {
            ::kill(-pid, SIGKILL);
            readAvailable(readEnd.get(), output);
            if (!exited)
                waitReaped(pid, true);
            return output;
        }
        pollfd pfd{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, exited ? kQuietAfterExitMs : kPollMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0) {
            if (readAvailable(readEnd.get(), output) == ReadResult::End)
                break; // every writer has closed the pipe
            continue;
        }
        if (ready < 0)
            break;
        // The pipe was silent for a while.
        if (exited)
            break;
        exited = waitReaped(pid, false);
        if (exited && readAvailable(readEnd.get(), output) == ReadResult::End)
            break;
    }
    if (!exited)
        waitReaped(pid, true);
    return output;
}

} // namespace lindora
