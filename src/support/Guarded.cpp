#include "support/Guarded.h"

#include <cxxabi.h>

namespace lindora {

namespace {

thread_local int t_openBlocks = 0;

// Counts the block as open for exactly as long as its body runs, however the
// body is left.
class OpenBlock final {
public:
    OpenBlock() { ++t_openBlocks; }
    ~OpenBlock() { --t_openBlocks; }
    OpenBlock(const OpenBlock&) = delete;
    OpenBlock& operator=(const OpenBlock&) = delete;
};

} // namespace

bool guarded(const std::function<void()>& body, const std::function<void()>& recovery)
{
    bool faulted = false;
    {
        OpenBlock block;
        try {
            if (body)
                body();
        } catch (abi::__forced_unwind&) {
            throw; // thread cancellation must finish unwinding
        } catch (...) {
            faulted = true;
        }
    }
    // The block is closed before its recovery part runs, so a fault in the
    // recovery part goes to the enclosing block.
    if (faulted && recovery)
        recovery();
    return faulted;
}

int openGuardedBlocks()
{
    return t_openBlocks;
}

} // namespace lindora
