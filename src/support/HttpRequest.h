#pragma once

#include <optional>
#include <stop_token>
#include <string>

namespace lindora {

// Arguments of one synchronous HTTP(S) exchange, with the defaults of the
// program's request routine.
struct HttpRequestArgs {
    std::string url;
    // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT;
    // anything else counts as GET.
    int method = 0;
    std::string body;
    // When set: sent as the "Cookie" header, and the merged list comes back in
    // HttpResponse::cookies.
    std::optional<std::string> cookies;
    // Header lines "Name: value" separated by "\r\n".
    std::string extraHeaders;
    bool noRedirect = false;
    // Sent instead of body when not empty.
    std::string bodyBytes;
    // "host:port"; empty means none.
    std::string proxy;
    // -1: the transport's own time-outs; 0 or less: 15 s per phase; else seconds.
    int timeoutSeconds = 0;
    std::string proxyUser;
    std::string proxyPassword;
    int proxyCredentialFlag = 1;
    bool mergeCookies = true;
    bool completeHeaders = true;
    bool normaliseHeaderNames = true;
};

struct HttpResponse {
    std::string body;             // raw bytes; empty on any failure
    std::string responseHeaders;  // raw header text; empty on failure
    int statusCode = 0;           // 0 on failure
    std::string responseCookies;  // "a=1; b=2"
    std::optional<std::string> cookies;  // merged list when args.cookies was given
};

// Performs the exchange. Never throws for a failed exchange. A stop requested on
// the token aborts the transfer in flight and returns the failure result.
HttpResponse HttpRequest(const HttpRequestArgs& args, std::stop_token stop = {});

// The cookie merge of two "a=1; b=2" lists: new values win, "=deleted" items are
// dropped, old cookies not set again follow the new ones.
std::string MergeCookies(const std::string& oldList, const std::string& newList);

}  // namespace lindora
