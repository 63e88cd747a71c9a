#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>

namespace lindora {

// The most a reply may hold (header lines and body, over all redirects) unless a
// caller sets another cap: far above any translation (the translation server
// answers at most 1 MiB), far below what would strain the program's memory.
inline constexpr std::size_t kHttpMaxReplyBytes = 16 * 1024 * 1024;

// The request methods the routine sends.
enum class HttpMethod { Get, Post, Head, Put, Options, Delete, Trace, Connect };

// Arguments of one synchronous HTTP(S) exchange, with the defaults of the
// program's request routine. Every member has an initialiser so that callers can
// name only the ones they set (HttpRequest({.url = u, .method = HttpMethod::Post})).
struct HttpRequestArgs {
    std::string url{};
    // A value outside the named ones counts as GET.
    HttpMethod method = HttpMethod::Get;
    std::string body{};
    // When set: sent as the "Cookie" header, and the merged list comes back in
    // HttpResponse::cookies.
    std::optional<std::string> cookies{};
    // Header lines "Name: value" separated by "\r\n".
    std::string extraHeaders{};
    bool noRedirect = false;
    // Sent instead of body when not empty.
    std::string bodyBytes{};
    // "host:port"; empty means none.
    std::string proxy{};
    // Seconds for each phase (see HttpPhaseTimeouts): -1 the transport's own
    // limits (60 s to connect, 30 s without a byte sent or received); 0 or less
    // 15 s; else that many. No value waits forever.
    int timeoutSeconds = 0;
    std::string proxyUser{};
    std::string proxyPassword{};
    int proxyCredentialFlag = 1;
    bool mergeCookies = true;
    bool completeHeaders = true;
    bool normaliseHeaderNames = true;
    // A reply that grows past this many bytes ends the exchange as a failure.
    std::size_t maxReplyBytes = kHttpMaxReplyBytes;
    // How long the whole exchange may take, redirects included, however steadily
    // bytes arrive; zero or less: HttpPhaseTimeouts(timeoutSeconds).totalSeconds.
    std::chrono::milliseconds deadline{0};
};

struct HttpResponse {
    std::string body; // raw bytes; empty on any failure
    // The header lines of the final response (after redirects), without the
    // status line, each "Name: value" followed by "\r\n"; empty on failure.
    std::string responseHeaders;
    int statusCode = 0;                 // 0 on failure
    std::string responseCookies;        // "a=1; b=2"
    std::optional<std::string> cookies; // merged list when args.cookies was given
};

// Performs the exchange over HTTP/1.1. Never throws for a failed exchange
// (refused, unreachable, time-out, TLS failure): the result is then an empty
// body, status 0 and no headers, with the cookies given handed back unchanged.
// A stop requested on the token aborts the transfer in flight and returns the
// failure result; a stop requested before the call sends nothing.
//
// Time-outs per phase: connecting (name resolution, TCP and TLS handshake) may
// take that long, and so may any stretch without a byte sent or received. The
// whole exchange has a deadline too, and the reply a cap (see HttpRequestArgs):
// past either, the exchange fails as an unreachable server does, so a peer that
// drips its reply or sends without end never holds a caller or its memory.
// Server certificates are verified (see SetHttpCaBundle).
HttpResponse HttpRequest(const HttpRequestArgs& args, std::stop_token stop = {});

// The limits HttpRequest sets for a timeoutSeconds value: how long connecting
// (name resolution, TCP, TLS) may take, how long the transfer may go without
// a byte sent or received, and how long the whole exchange may take: connecting
// and three idle phases (sending, waiting, receiving), so 60 s for the default
// 15 s. -1 gives the limits a transport keeps by default (60 s and 30 s, 150 s in
// all), never "no limit".
struct HttpPhaseLimits {
    long connectSeconds;
    long idleSeconds;
    long totalSeconds;
};
HttpPhaseLimits HttpPhaseTimeouts(int timeoutSeconds);

// The CA bundle (PEM file) that HTTPS peers are verified against, for every
// later request of the process; empty restores the system's bundle. Set from the
// configuration key tls.ca_bundle. Thread-safe.
void SetHttpCaBundle(std::string path);

} // namespace lindora
