#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lindora::test {

// Entries that are no regular files, as a hostile or careless folder holds them.
// Each returns the path it made.
std::string MakeFifo(const std::string& path);
// A Unix socket file, left behind by a socket that is closed again.
std::string MakeSocketFile(const std::string& path);

// A stand-in for a converter program, written as `name` into dir (put dir at the
// front of PATH, or give the path to the converter): it writes its process id
// into dir/<name>.pid, adds it as a line to dir/<name>.pids, and then sleeps for
// five minutes, as a converter that hangs on a file would. Returns the program's
// path.
std::string WriteSleepingProgram(const std::string& dir, const std::string& name);

// The process id the stand-in wrote, once it has; 0 after `limit`.
pid_t WaitForPidFile(const std::string& pidFile, std::chrono::milliseconds limit = std::chrono::seconds(10));
// The process ids of a .pids file once it holds `count` of them; fewer after `limit`.
std::vector<pid_t> WaitForPids(const std::string& pidsFile, std::size_t count,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));

// True while the process exists and is no zombie.
bool IsRunning(pid_t pid);
// Waits until the process has ended (or is a zombie); false after `limit`.
bool WaitUntilEnded(pid_t pid, std::chrono::milliseconds limit);

} // namespace lindora::test
