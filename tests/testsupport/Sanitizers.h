#pragma once

namespace lindora::test {

// True in a build with AddressSanitizer (scripts/sanitize.sh). Its shadow memory and
// quarantine inflate what every process of that build holds, so tests that bound a
// process's memory skip that bound there; everything else they check still runs.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace lindora::test
