#pragma once

#include <stop_token>
#include <string>

namespace lindora {

// Runs the command line through "/bin/sh -c" (RunProgram: a process group of its
// own, standard input /dev/null) and returns everything it wrote to standard
// output and standard error, merged in the order it arrived, as bytes. Returns
// once the command has ended and its output is drained; whatever it left running
// in the background is ended with it. Empty text when it could not be started or
// wrote nothing. The caller is responsible for what the line contains: it is run
// as given.
std::string RunConsoleCommand(const std::string& command);

// The same, ended early by a stop on the token: the command and whatever it
// started are killed, and the output collected so far is returned.
std::string RunConsoleCommand(const std::string& command, std::stop_token stop);

} // namespace lindora
