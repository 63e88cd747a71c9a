#pragma once

#include <sys/types.h>

namespace lindora::test {

// Peak resident memory (VmHWM) of a running process in KiB, from /proc; 0 when
// it cannot be read.
long PeakMemoryKiB(pid_t pid);

} // namespace lindora::test
