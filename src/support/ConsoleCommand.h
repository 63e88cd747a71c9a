#pragma once

#include <stop_token>
#include <string>

namespace lindora {

// Runs the command line through "/bin/sh -c" and returns everything it wrote to
// standard output and standard error, merged in the order it arrived, as bytes.
// Standard input is /dev/null. Returns once the command has ended and its output
// is drained; empty text when it could not be started or wrote nothing.
// The caller is responsible for what the line contains: it is run as given.
std::string RunConsoleCommand(const std::string& command);

// The same, ended early by a stop on the token: the command then runs in a
// process group of its own, which is killed (SIGKILL, the command and whatever it
// started), and the output collected so far is returned.
std::string RunConsoleCommand(const std::string& command, std::stop_token stop);

} // namespace lindora
