#include "support/ProcessRunner.h"

#include "support/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lindora {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After the child has ended, helpers it left behind may still hold its pipes:
// what they write within this quiet time is still taken, then the group ends.
constexpr milliseconds kQuietAfterExit{100};
// How often a stop request is looked at while the child is silent.
constexpr milliseconds kStopSlice{50};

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

bool MakePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    // Close-on-exec, so children started at the same time from other threads
    // never inherit (and hold open) another child's pipe.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    // Only our end reads without blocking; the child writes as it always does.
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) & ~O_NONBLOCK);
    return true;
}

// The process groups of the running children. Each group's leader stays
// registered until just before it is reaped, so a group id here never belongs to
// a process the program does not own.
struct Children {
    std::mutex mutex;
    std::set<pid_t> groups;
    bool ending = false;
};

Children& children()
{
    // Never destroyed: EndChildProcesses runs from atexit, after static objects
    // may have gone.
    static Children* all = new Children;
    return *all;
}

void RegisterExitHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit([] { EndChildProcesses(); }); });
}

// The spawn settings every child shares: standard input from /dev/null, our
// descriptors closed, default signal handling and nothing blocked (even when the
// calling thread blocks signals or the program ignores SIGPIPE).
class SpawnSettings final {
public:
    SpawnSettings()
    {
        m_ok = posix_spawn_file_actions_init(&m_actions) == 0;
        m_ok = posix_spawnattr_init(&m_attributes) == 0 && m_ok;
        m_ok =
            m_ok && posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0;
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        m_ok = m_ok && posix_spawnattr_setsigmask(&m_attributes, &none) == 0 &&
               posix_spawnattr_setsigdefault(&m_attributes, &all) == 0;
    }
    ~SpawnSettings()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    void output(int fd, int target)
    {
        m_ok = m_ok && posix_spawn_file_actions_adddup2(&m_actions, fd, target) == 0;
    }
    void outputToNull(int target)
    {
        m_ok = m_ok && posix_spawn_file_actions_addopen(&m_actions, target, "/dev/null", O_WRONLY, 0) == 0;
    }
    void workingDirectory(const std::string& directory)
    {
        m_ok = m_ok && posix_spawn_file_actions_addchdir_np(&m_actions, directory.c_str()) == 0;
    }
    // The last action: nothing of ours beyond the three standard descriptors.
    int spawn(pid_t& pid, const char* path, char* const argv[], short groupFlag)
    {
        m_ok = m_ok && posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) == 0;
        m_ok = m_ok && posix_spawnattr_setflags(&m_attributes,
                                                static_cast<short>(POSIX_SPAWN_SETSIGMASK |
                                                                   POSIX_SPAWN_SETSIGDEF | groupFlag)) == 0;
        if (groupFlag == POSIX_SPAWN_SETPGROUP)
            m_ok = m_ok && posix_spawnattr_setpgroup(&m_attributes, 0) == 0;
        if (!m_ok)
            return EINVAL;
        return ::posix_spawn(&pid, path, &m_actions, &m_attributes, argv, environ);
    }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
    bool m_ok = false;
};

std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv)
{
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& argument : argv)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// True once the child has ended; it is not reaped, so its pid (and group id)
// stays reserved.
bool HasEnded(pid_t pid)
{
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR)
            return true;
    }
    return info.si_pid == pid;
}

// Ends the group, forgets it and reaps its leader; the leader's exit status.
int EndAndReap(pid_t pid, bool& endedAtExit)
{
    ::kill(-pid, SIGKILL);
    {
        Children& all = children();
        std::lock_guard lock(all.mutex);
        all.groups.erase(pid);
        endedAtExit = all.ending;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One read from a ready pipe into sink (capped); false at its end.
bool ReadSome(int fd, std::string& sink, std::size_t cap)
{
    char buffer[65536];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    if (got == 0)
        return false;
    if (sink.size() < cap)
        sink.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), cap - sink.size()));
    return true;
}

} // namespace

ProcessOutcome RunProgram(const ProgramRun& run, std::stop_token stop)
{
    ProcessOutcome outcome;
    if (run.argv.empty() || run.argv[0].empty()) {
        outcome.startError = "没有指定程序";
        return outcome;
    }
    if (stop.stop_requested()) {
        outcome.startError = "已停止";
        outcome.stopped = true;
        return outcome;
    }

    Fd outRead, outWrite, errRead, errWrite;
    if (!MakePipe(outRead, outWrite) || (!run.mergeErrorOutput && !MakePipe(errRead, errWrite))) {
        outcome.startError = ErrnoText(errno);
        return outcome;
    }
    SpawnSettings settings;
    settings.output(outWrite.get(), STDOUT_FILENO);
    settings.output(run.mergeErrorOutput ? outWrite.get() : errWrite.get(), STDERR_FILENO);
    if (!run.workingDirectory.empty())
        settings.workingDirectory(run.workingDirectory);
    std::vector<char*> argv = ArgumentPointers(run.argv);

    RegisterExitHandler();
    pid_t pid = -1;
    {
        // Spawned and registered at once: an exit in between would miss it.
        Children& all = children();
        std::lock_guard lock(all.mutex);
        if (all.ending) {
            outcome.startError = "程序正在退出";
            outcome.stopped = true;
            return outcome;
        }
        const int error = settings.spawn(pid, run.argv[0].c_str(), argv.data(), POSIX_SPAWN_SETPGROUP);
        if (error != 0) {
            outcome.startError = ErrnoText(error);
            return outcome;
        }
        all.groups.insert(pid);
    }
    outcome.started = true;
    // The child holds the only write ends now: the pipes end when it (and
    // whatever it started) has closed them.
    outWrite.reset();
    errWrite.reset();

    const bool limited = run.timeLimit.count() > 0;
    const auto deadline = Clock::now() + run.timeLimit;
    bool outOpen = true;
    bool errOpen = !run.mergeErrorOutput;
    bool ended = false;
    auto lastActivity = Clock::now();
    for (;;) {
        if (stop.stop_requested()) {
            outcome.stopped = true;
            break;
        }
        const auto now = Clock::now();
        if (limited && now >= deadline) {
            outcome.timedOut = true;
            break;
        }
        if (!ended && HasEnded(pid)) {
            ended = true;
            lastActivity = now;
        }
        if (ended && ((!outOpen && !errOpen) || now - lastActivity >= kQuietAfterExit))
            break;

        pollfd fds[2];
        nfds_t count = 0;
        if (outOpen)
            fds[count++] = {outRead.get(), POLLIN, 0};
        if (errOpen)
            fds[count++] = {errRead.get(), POLLIN, 0};
        // With both pipes closed the child is about to end: look again soon.
        auto slice = count == 0 ? milliseconds(5) : kStopSlice;
        if (limited)
            slice =
                std::min(slice, std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1));
        const int ready = ::poll(fds, count, static_cast<int>(slice.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (fds[i].revents == 0)
                continue;
            const bool isOut = fds[i].fd == outRead.get();
            std::string& sink = isOut ? outcome.output : outcome.errorOutput;
            if (!ReadSome(fds[i].fd, sink, isOut ? run.maxOutputBytes : run.maxErrorBytes))
                (isOut ? outOpen : errOpen) = false;
            lastActivity = Clock::now();
        }
    }

    bool endedAtExit = false;
    const int exitCode = EndAndReap(pid, endedAtExit);
    if (outcome.stopped || outcome.timedOut)
        return outcome;
    // What the pipes still hold was written before the group ended.
    while (outOpen && ReadSome(outRead.get(), outcome.output, run.maxOutputBytes)) {
        pollfd pfd{outRead.get(), POLLIN, 0};
        if (::poll(&pfd, 1, 0) <= 0)
            break;
    }
    while (errOpen && ReadSome(errRead.get(), outcome.errorOutput, run.maxErrorBytes)) {
        pollfd pfd{errRead.get(), POLLIN, 0};
        if (::poll(&pfd, 1, 0) <= 0)
            break;
    }
    outcome.exitCode = exitCode;
    // Killed by EndChildProcesses: the program is exiting.
    if (exitCode < 0 && endedAtExit)
        outcome.stopped = true;
    return outcome;
}

void EndChildProcesses()
{
    Children& all = children();
    std::lock_guard lock(all.mutex);
    all.ending = true;
    for (const pid_t group : all.groups)
        ::kill(-group, SIGKILL);
}

bool StartDetachedProgram(const std::vector<std::string>& argv, std::string* why)
{
    auto fail = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    if (argv.empty() || argv[0].empty())
        return fail("没有指定程序");
    const std::string program = FindProgram(argv[0]);
    if (program.empty())
        return fail("找不到程序 " + argv[0]);
    // A shell of our own starts the program in the background and ends at once:
    // we reap the shell, and the program, orphaned, is the system's to reap.
    std::vector<std::string> shell = {"/bin/sh", "-c", "\"$@\" &", "sh", program};
    shell.insert(shell.end(), argv.begin() + 1, argv.end());
    std::vector<char*> pointers = ArgumentPointers(shell);

    SpawnSettings settings;
    settings.outputToNull(STDOUT_FILENO);
    settings.outputToNull(STDERR_FILENO);
    pid_t pid = -1;
    const int error = settings.spawn(pid, shell[0].c_str(), pointers.data(), POSIX_SPAWN_SETSID);
    if (error != 0)
        return fail(ErrnoText(error));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("无法启动 " + program);
    return true;
}

std::string MakeTempFolder(const std::string& prefix, const std::string& parent)
{
    std::string base = parent;
    if (base.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        base = (tmp && *tmp) ? tmp : "/tmp";
    }
    std::string pattern = base + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

std::string FindProgram(const std::string& name)
{
    if (name.empty())
        return {};
    auto executable = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    if (name.find('/') != std::string::npos)
        return executable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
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
