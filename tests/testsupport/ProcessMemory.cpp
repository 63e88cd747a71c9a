/*
 * Reads the VmHWM line of /proc/<pid>/status and parses its leading number. A pid that is not
 * positive, or no such line, gives 0.
 */
#include "testsupport/ProcessMemory.h"

#include <fstream>
#include <string>

namespace lindora::test {

long PeakMemoryKiB(pid_t pid)
{
    if (pid <= 0) {
        return 0;
    }
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

} // namespace lindora::test
