#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <vector>

namespace lindora {

// What a finished (or abandoned) child program left behind.
struct ProcessOutcome {
    bool started = false;    // false: the program could not be started at all
    bool timedOut = false;   // the child was killed when the time was up
    bool stopped = false;    // the child was killed on a stop request
    int exitCode = -1;       // exit status, or -1 when it died by a signal
    std::string output;      // its standard output (capped)
    std::string errorOutput; // its standard error (capped)
    std::string startError;  // why it could not be started
};

// Runs a program with an argument vector (never through a shell, so no file
// name can turn into a command), with standard input from /dev/null, and waits
// at most `timeout`. The child leads a process group of its own, so a program
// that starts helpers of its own (LibreOffice does) is ended as a whole when the
// time is up. `argv[0]` is the program's path. A non-empty `workingDirectory`
// is the child's current folder, so whatever it writes beside itself lands there.
// A stop requested on `stop` ends the child (and its group) within about
// 100 ms, like a time-out.
ProcessOutcome RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          std::size_t maxOutputBytes = std::size_t(512) << 20,
                          const std::string& workingDirectory = {}, std::stop_token stop = {});

// Makes a new folder named `prefix` + six random characters inside `parent`
// (by default $TMPDIR, else /tmp), readable by this user only. Its path, or
// empty when it cannot be made.
std::string MakeTempFolder(const std::string& prefix, const std::string& parent = {});

// The full path of an executable found in PATH (or the name itself when it
// already holds a slash and is executable); empty when there is none.
std::string FindProgram(const std::string& name);

} // namespace lindora
