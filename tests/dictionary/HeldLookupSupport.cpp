/*
 * Replaces getaddrinfo for the whole program. A name ending in ".slow.test" fails with EAI_AGAIN,
 * after first waiting up to 30 s while a HeldLookups object has g_holding set. Any other name goes
 * on to the next definition, found through dlsym. HeldLookups only sets and clears that flag and
 * reads how many calls have started waiting.
 */
#include "HeldLookupSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>
#include <string_view>

namespace {

std::mutex g_mutex;
std::condition_variable g_released;
bool g_holding = false; // guarded by g_mutex
std::atomic<int> g_held{0};

} // namespace

// Replaces the C library's lookup for this program (the program's own definition
// comes first for the libraries it loads too).
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) noexcept
{
    if (node != nullptr && std::string_view(node).ends_with(".slow.test")) {
        std::unique_lock lock(g_mutex);
        if (g_holding) {
            // Counted before the wait starts, so held() can show a test that its lookup is now
            // blocked.
            ++g_held;
            g_released.wait_for(lock, std::chrono::seconds(30), [] { return !g_holding; });
        }
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace lindora::test {

HeldLookups::HeldLookups()
{
    std::lock_guard lock(g_mutex);
    g_holding = true;
    g_held = 0;
}

HeldLookups::~HeldLookups()
{
    {
        std::lock_guard lock(g_mutex);
        g_holding = false;
    }
    g_released.notify_all();
}

int HeldLookups::held() const
{
    return g_held.load();
}

bool HeldLookups::active()
{
    return dlsym(RTLD_DEFAULT, "getaddrinfo") == reinterpret_cast<void*>(&getaddrinfo);
}

} // namespace lindora::test
