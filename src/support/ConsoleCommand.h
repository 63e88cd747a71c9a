#pragma once

#include <string>

namespace lindora {

// Runs the command line through "/bin/sh -c" and returns everything it wrote to
// standard output and standard error, merged in the order it arrived, as bytes.
// Standard input is /dev/null. Returns once the command has ended and its output
// is drained; empty text when it could not be started or wrote nothing.
// The caller is responsible for what the line contains: it is run as given.
std::string RunConsoleCommand(const std::string& command);

} // namespace lindora
