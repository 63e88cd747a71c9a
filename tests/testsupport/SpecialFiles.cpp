/*
 * POSIX helpers for tests about odd directory entries and child processes. They make a FIFO or a
 * socket file at a path, or write a shell script that logs its process id and then sleeps. The
 * waiting helpers poll files or /proc every 10 ms until the ids appear or the process is gone.
 */
#include "testsupport/SpecialFiles.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace lindora::test {

std::string MakeFifo(const std::string& path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make a FIFO at " + path);
    return path;
}

std::string MakeSocketFile(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path as long as the buffer is refused.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // The socket is closed right after binding, and the file it created stays on disk.
    if (fd >= 0)
        ::close(fd);
    if (!bound)
        throw std::runtime_error("cannot make a socket file at " + path);
    return path;
}

std::string WriteSleepingProgram(const std::string& dir, const std::string& name)
{
    const std::string path = dir + "/" + name;
    {
        std::ofstream out(path, std::ios::trunc);
        const std::string base = dir + "/" + name;
        // The pid goes to a temporary file that is then renamed, so a reader of .pid sees either
        // no file or the whole number. Each run appends one line to .pids, and exec keeps the same
        // process id for sleep.
        out << "#!/bin/sh\necho $$ >> '" << base << ".pids'\necho $$ > '" << base << ".pid.tmp'\nmv '" << base
            << ".pid.tmp' '" << base << ".pid'\nexec sleep 300\n";
    }
    // owner_all gives the owner read, write and execute and clears every other permission bit.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::vector<pid_t> WaitForPids(const std::string& pidsFile, std::size_t count,
                               std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<pid_t> pids;
    while (std::chrono::steady_clock::now() < deadline) {
        // The file is reread from the start each round, since the script may add lines between
        // rounds.
        pids.clear();
        std::ifstream in(pidsFile);
        for (long pid = 0; in >> pid;)
            pids.push_back(static_cast<pid_t>(pid));
        if (pids.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pids;
}

pid_t WaitForPidFile(const std::string& pidFile, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(pidFile);
        long pid = 0;
        // A missing, empty or partly written file fails this test, and the loop polls again; ids 0
        // and 1 are rejected too.
        if (in >> pid && pid > 1)
            return static_cast<pid_t>(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

bool IsRunning(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    // The name may hold blanks in parentheses; the state follows the last ")".
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // Example: "123 (a b) S 1" has ")" at index 8, so the state 'S' is at index 10; 'Z' marks a
    // zombie. A missing /proc entry gives false.
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool WaitUntilEnded(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Returns true at once if the process is already gone.
    while (IsRunning(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace lindora::test
