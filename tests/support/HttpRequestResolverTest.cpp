// A stop while the host name is still being looked up. This test program's name
// lookup is replaced (below) by one that holds names under ".slow.test" until the
// test lets them go, as a lookup waiting on an unreachable name server does; every
// other name goes to the system's lookup unchanged.
#include "support/HttpRequest.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mutex>
#include <netdb.h>
#include <string_view>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::mutex g_mutex;
std::condition_variable g_released;
bool g_release = false; // guarded by g_mutex
std::atomic<int> g_held{0};

void releaseHeldLookups()
{
    {
        std::lock_guard lock(g_mutex);
        g_release = true;
    }
    g_released.notify_all();
}

} // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) noexcept
{
    if (node != nullptr && std::string_view(node).ends_with(".slow.test")) {
        ++g_held;
        std::unique_lock lock(g_mutex);
        g_released.wait_for(lock, 30s, [] { return g_release; });
        return EAI_AGAIN;
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto next = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next(node, service, hints, result);
}

namespace lindora {
namespace {

TEST(HttpRequestResolver, StopWhileTheHostNameIsLookedUpReturnsAtOnce)
{
    // Without the replacement the name would go to a real name server.
    if (dlsym(RTLD_DEFAULT, "getaddrinfo") != reinterpret_cast<void*>(&getaddrinfo)) {
        GTEST_SKIP() << "the program's name lookup could not be replaced";
    }
    std::stop_source source;
    std::jthread stopper([&] {
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (g_held.load() == 0 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(5ms);
        }
        std::this_thread::sleep_for(50ms);
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse response = HttpRequest({.url = "http://lindora.slow.test:1/"}, source.get_token());
    const auto took = std::chrono::steady_clock::now() - start;
    releaseHeldLookups();

    EXPECT_EQ(g_held.load(), 1) << "the lookup did not go through the held resolver";
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_TRUE(response.body.empty());
    // The lookup is held for 30 s; the stop must not wait for it.
    EXPECT_LT(took, 15s);
}

} // namespace
} // namespace lindora
