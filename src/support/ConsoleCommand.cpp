#include "support/ConsoleCommand.h"

#include "support/ProcessRunner.h"

namespace lindora {

std::string RunConsoleCommand(const std::string& command)
{
    return RunConsoleCommand(command, std::stop_token());
}

std::string RunConsoleCommand(const std::string& command, std::stop_token stop)
{
    ProgramRun run;
    run.argv = {"/bin/sh", "-c", command};
    // No time limit of its own: the caller's stop (and the program's exit) ends it.
    run.mergeErrorOutput = true;
    run.maxOutputBytes = std::size_t(64) << 20;
    return RunProgram(run, stop).output;
}

} // namespace lindora
