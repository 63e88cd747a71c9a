#pragma once

#include <chrono>
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace lindora {

// The one way this program runs a child program (document converters, the
// console command, ping). The child:
// - gets an argument vector, never a shell line of ours, with standard input
//   from /dev/null and no descriptor of ours beyond its standard output and error;
// - leads a process group of its own, so whatever it starts (LibreOffice starts
//   helpers) is ended with it;
// - is ended, group and all, when a stop is requested on the token (within about
//   100 ms), when its time limit is up, when it has ended but left helpers
//   behind, and at program exit (EndChildProcesses).
struct ProgramRun {
    // argv[0] is the program's path (FindProgram finds one in PATH).
    std::vector<std::string> argv;
    // Zero: no limit of its own (it still ends on a stop and at program exit).
    std::chrono::milliseconds timeLimit{0};
    // Output beyond these is read and dropped, so a chatty child never blocks.
    std::size_t maxOutputBytes = std::size_t(512) << 20;
    std::size_t maxErrorBytes = std::size_t(64) << 10;
    // Standard error into the same pipe as standard output, in the order it was
    // written (errorOutput then stays empty).
    bool mergeErrorOutput = false;
    // Non-empty: the child's current folder, so whatever it writes beside itself lands there.
    std::string workingDirectory;
};

// What a finished (or ended) child left behind.
struct ProcessOutcome {
    bool started = false;    // false: the program could not be started at all
    bool timedOut = false;   // ended when its time was up
    bool stopped = false;    // ended on a stop request or at program exit
    int exitCode = -1;       // exit status, or -1 when it died by a signal
    std::string output;      // its standard output (capped)
    std::string errorOutput; // its standard error (capped)
    std::string startError;  // why it could not be started
};

// Runs the program and waits for it (see ProgramRun).
ProcessOutcome RunProgram(const ProgramRun& run, std::stop_token stop = {});

// Ends every child that RunProgram is running, group and all, and refuses new
// ones from then on: the program is exiting, and a job still waiting on a child
// must not hold up its exit. Runs by itself at normal exit too (atexit).
void EndChildProcesses();

// Starts a program the user keeps (a file manager, the open-with program)
// without waiting for it and without owning it: it runs in a session of its own
// and outlives this program. Arguments pass as bytes, so a file name that is not
// UTF-8 reaches the program exactly. False, and why, when it cannot be started.
bool StartDetachedProgram(const std::vector<std::string>& argv, std::string* why = nullptr);

// Makes a new folder named `prefix` + six random characters inside `parent`
// (by default $TMPDIR, else /tmp), readable by this user only. Its path, or
// empty when it cannot be made.
std::string MakeTempFolder(const std::string& prefix, const std::string& parent = {});

// The full path of an executable found in PATH (or the name itself when it
// already holds a slash and is executable); empty when there is none.
std::string FindProgram(const std::string& name);

} // namespace lindora
