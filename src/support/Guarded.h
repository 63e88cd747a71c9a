#pragma once

#include <functional>

namespace lindora {

// Runs body; when a fault is raised inside it as an exception, runs recovery on
// the same thread instead and returns true. A body that finishes normally skips
// recovery and returns false. Blocks nest (an inner fault is handled by the inner
// block only) and work on every thread. An exception thrown by recovery itself
// is not caught here.
bool guarded(const std::function<void()>& body, const std::function<void()>& recovery);

// Number of guarded blocks open on the calling thread (for tests and asserts).
int openGuardedBlocks();

}  // namespace lindora
