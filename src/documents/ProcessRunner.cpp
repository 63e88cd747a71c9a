/*
 * Runs an external program without a shell and collects its output; it also makes a private
 * temporary folder and finds a program in PATH. RunProgram starts the child as the leader of a new
 * process group, with its standard output and standard error on two pipes. It then reads both
 * pipes in one poll loop until both close, the deadline passes or a stop is requested. On a
 * time-out or stop it kills the whole group at once. On a normal end it first waits without
 * reaping, kills what is left of the group, then reaps the child for its exit status.
 */
#include "documents/ProcessRunner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, handed unchanged to the spawned child.
extern char** environ;

namespace lindora {

namespace {

// Owns one file descriptor and closes it when it is replaced or destroyed, so every early return
// in RunProgram closes the pipe ends it holds; copying is deleted, so no descriptor is closed
// twice.
class Fd final {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Both ends are made close-on-exec, so the child keeps neither after exec. The dup2 actions in
// RunProgram give it copies on descriptors 1 and 2, which do not carry that flag. On failure errno
// tells why, and both Fd objects keep what they held.
bool MakePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

// Retries when a signal interrupts the wait. Gives the status of a normal exit, and -1 when the
// child died by a signal or waitpid failed for another reason.
int WaitChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

ProcessOutcome RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          std::size_t maxOutputBytes, const std::string& workingDirectory,
                          std::stop_token stop)
{
    ProcessOutcome outcome;
    if (argv.empty() || argv[0].empty()) {
        outcome.startError = "no program given";
        return outcome;
    }

    Fd outRead, outWrite, errRead, errWrite;
    if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite)) {
        outcome.startError = std::strerror(errno);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so a child that reads input sees end of file instead of
    // waiting.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group id 0 makes the child the leader of a new group whose id equals its pid, which
    // kill(-pid, ...) below relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no blocked signals and default handling for every signal, whatever
    // mask and handlers this process has, so it reacts to signals as a freshly started program
    // would.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn reports failure through its return value, not errno, hence strerror(rc) below.
    const int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's copies of the write ends are closed, so a pipe reports end of file once the
    // child and any helper it started have closed theirs; left open, they would keep the loop
    // running until the time-out.
    outWrite.reset();
    errWrite.reset();
    if (rc != 0) {
        outcome.startError = std::strerror(rc);
        return outcome;
    }
    outcome.started = true;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::size_t maxErrorBytes = 64 * 1024;
    char buffer[65536];
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The deadline is fixed once before the loop, so the time-out covers the whole run, not
        // each wait.
        if (left.count() <= 0) {
            outcome.timedOut = true;
            break;
        }
        if (stop.stop_requested()) {
            outcome.stopped = true;
            break;
        }
        pollfd fds[2];
        int n = 0;
        if (outOpen)
            fds[n++] = {outRead.get(), POLLIN, 0};
        if (errOpen)
            fds[n++] = {errRead.get(), POLLIN, 0};
        // A stop is noticed between two polls.
        const long long slice = stop.stop_possible() ? 100 : 1000;
        // Each poll waits at most 100 ms when a stop can be requested (1 s otherwise), and never
        // past the deadline; an interrupted poll simply loops again.
        const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), slice)));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < n && ready > 0; ++i) {
            if (fds[i].revents == 0)
                continue;
            const bool isOut = fds[i].fd == outRead.get();
            // A hang-up also wakes the poll; the read then returns 0 and that stream is marked
            // closed.
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0) {
                (isOut ? outOpen : errOpen) = false;
                continue;
            }
            std::string& sink = isOut ? outcome.output : outcome.errorOutput;
            const std::size_t cap = isOut ? maxOutputBytes : maxErrorBytes;
            // Bytes past the cap are still read and dropped, so the child never blocks on a full
            // pipe; e.g. with a cap of 10, 8 bytes held and 5 read, 2 are kept.
            if (sink.size() < cap)
                sink.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), cap - sink.size()));
        }
    }

    // Killing the group also ends helpers the child started; the child is signalled directly as
    // well and then reaped, so no zombie is left.
    if (outcome.timedOut || outcome.stopped) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        WaitChild(pid);
        return outcome;
    }
    // Both pipes are closed, so the child is ending. Wait for it without reaping,
    // so its group id stays reserved while a helper it left behind in the group is
    // ended too.
    siginfo_t info{};
    // Only an interrupted wait is retried; any other error ends the wait.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ::kill(-pid, SIGKILL);
    // Reaping after the group kill yields the child's own exit status.
    outcome.exitCode = WaitChild(pid);
    return outcome;
}

std::string MakeTempFolder(const std::string& prefix, const std::string& parent)
{
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = (tmp && *tmp) ? tmp : "/tmp";
    }
    // mkdtemp fills in the six X characters in the string itself, so on success the string is the
    // new folder's path.
    std::string pattern = base + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

std::string FindProgram(const std::string& name)
{
    if (name.empty())
        return {};
    // A candidate must be a regular file this user may execute, so a directory with the execute
    // bit is rejected.
    auto executable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    // A name holding a slash is taken as a path and is not searched for.
    if (name.find('/') != std::string::npos)
        return executable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // Entries are split at ':' and tried in order, and an empty entry stands for the current
    // folder. E.g. "/a::/b" tries /a, . and /b. The bound start <= size lets a trailing colon
    // yield its final empty entry.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty())
            dir = ".";
        const std::string candidate = dir + "/" + name;
        if (executable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

} // namespace lindora
