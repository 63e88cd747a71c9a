#include "support/HttpRequest.h"

#include "support/Encoding.h"
#include "testsupport/RawHttpRecorder.h"
#include "testsupport/RecordingHttpServer.h"
#include "testsupport/SelfSignedCertificate.h"

#include <algorithm>
#include <atomic>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lindora;
using lindora::test::RawHttpRecorder;
using lindora::test::RecordingHttpServer;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// The default User-Agent line, compared verbatim wherever the default headers are listed.
const std::string kUserAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// Taken by value and sorted, so header lines can be compared as a set with repeats regardless of
// the order they were sent in.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Matches whole lines only, so "Cookie: a=1" does not match "Cookie: a=1; b=2".
bool hasLine(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A port on 127.0.0.1 that refuses connections: bound, never listening, and
// held for the test so that no one else can take it.
class RefusingPort final {
public:
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads back the one it
    // chose; since listen is never called, connections to it are refused.
    RefusingPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Value-initialised, so sin_port is 0 and bind picks the port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname needs the buffer size going in and writes the real size back.
        socklen_t len = sizeof addr;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        // The port comes back in network byte order.
        m_port = ntohs(addr.sin_port);
    }
    // The port stays taken until the test ends, so nothing else can start listening on it.
    ~RefusingPort() { ::close(m_fd); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// With no extra headers, a POST carries exactly these seven lines; Content-Length 11 is the length
// of "q=%E4%BD%A0".
TEST(HttpRequest, PostWithoutExtraHeadersSendsExactlyTheDefaults)
{
    RawHttpRecorder recorder;
    const std::string url = recorder.url("/form?x=1");
    // The body is sent as given, with no further encoding.
    const HttpResponse r = HttpRequest({.url = url, .method = HttpMethod::Post, .body = "q=%E4%BD%A0"});

    ASSERT_EQ(recorder.requests().size(), 1u);
    // A copy, because requests() may hand back a temporary.
    const std::string raw = recorder.requests()[0];
    EXPECT_EQ(RawHttpRecorder::requestLine(raw), "POST /form?x=1 HTTP/1.1");
    // Referer defaults to the request URL itself.
    EXPECT_EQ(sorted(RawHttpRecorder::headerLines(raw)),
              sorted({"Host: 127.0.0.1:" + std::to_string(recorder.port()), "Accept: */*", "Referer: " + url,
                      "Accept-Language: zh-cn", kUserAgent, "Content-Type: application/x-www-form-urlencoded",
                      "Content-Length: 11"}));
    // The body follows the blank line that ends the headers, byte for byte.
    EXPECT_TRUE(raw.ends_with("\r\n\r\nq=%E4%BD%A0"));

    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.body, "ok");
    // Response headers exclude the status line and keep every line's CRLF.
    EXPECT_EQ(r.responseHeaders, "Content-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n");
    EXPECT_EQ(r.responseCookies, "");
    // With no cookies argument the returned cookies stay empty, not an empty string.
    EXPECT_FALSE(r.cookies.has_value());
}

// An empty POST still gets both Content lines; other methods get Content-Length only when there is
// a body, and values outside the enumeration fall back to GET.
TEST(HttpRequest, MethodSelectsTheRequestLineAndBody)
{
    struct Case {
        HttpMethod method;
        std::string body;
        std::string requestLine;
        // Only Content-* lines are compared; the remaining defaults are covered by the test above.
        std::vector<std::string> bodyHeaders; // Content-* lines expected on the wire
    };
    const Case cases[] = {
        {HttpMethod::Get, "", "GET /m HTTP/1.1", {}},
        {HttpMethod::Post,
         "",
         "POST /m HTTP/1.1",
         {"Content-Length: 0", "Content-Type: application/x-www-form-urlencoded"}},
        {HttpMethod::Head, "", "HEAD /m HTTP/1.1", {}},
        {HttpMethod::Put, "put", "PUT /m HTTP/1.1", {"Content-Length: 3"}},
        {HttpMethod::Options, "", "OPTIONS /m HTTP/1.1", {}},
        {HttpMethod::Delete, "", "DELETE /m HTTP/1.1", {}},
        {HttpMethod::Delete, "id=7", "DELETE /m HTTP/1.1", {"Content-Length: 4"}},
        {HttpMethod::Trace, "", "TRACE /m HTTP/1.1", {}},
        {HttpMethod::Connect, "", "CONNECT /m HTTP/1.1", {}},
        // values outside the named ones, cast from a number
        {static_cast<HttpMethod>(8), "", "GET /m HTTP/1.1", {}},
        {static_cast<HttpMethod>(-3), "", "GET /m HTTP/1.1", {}},
    };
    // A new recorder per case, so requests()[0] is always that case's request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requestLine + " from method " + std::to_string(static_cast<int>(c.method)));
        RawHttpRecorder recorder;
        const HttpResponse r = HttpRequest({.url = recorder.url("/m"), .method = c.method, .body = c.body});
        EXPECT_EQ(r.statusCode, 200);
        ASSERT_EQ(recorder.requests().size(), 1u);
        const std::string raw = recorder.requests()[0];
        EXPECT_EQ(RawHttpRecorder::requestLine(raw), c.requestLine);
        std::vector<std::string> contentLines;
        for (const auto& line : RawHttpRecorder::headerLines(raw)) {
            // Every other header is filtered out so only the body-related ones are compared.
            if (line.starts_with("Content-"))
                contentLines.push_back(line);
        }
        EXPECT_EQ(sorted(contentLines), sorted(c.bodyHeaders));
        // With an empty body the raw request must end at the blank line.
        EXPECT_TRUE(raw.ends_with("\r\n\r\n" + c.body));
    }
}

// completeHeaders adds the defaults the caller left out; normaliseHeaderNames capitalises each
// hyphen-separated word of a name and trims values.
TEST(HttpRequest, ExtraHeadersAreCompletedAndTheirNamesCapitalised)
{
    struct Case {
        std::string extraHeaders;
        bool completeHeaders;
        bool normaliseHeaderNames;
        // Host is excluded because it carries the recorder's port, which changes per case.
        std::vector<std::string> expected; // every header line but Host
    };
    const std::string url = "/h";
    // Case 3 shows a value of "  1 " sent as "1"; case 4 shows that with both flags off the
    // caller's line is the only header besides Host.
    const Case cases[] = {
        // A caller's Accept in lower case replaces the default and is capitalised.
        {"accept: text/html",
         true,
         true,
         {"Accept: text/html", "Referer: <url>", "Accept-Language: zh-cn", kUserAgent}},
        // Every hyphen-separated word of a name is capitalised; values stay.
        {"x-requested-with: xmlhttprequest\r\nreferer: http://a/b",
         true,
         true,
         {"X-Requested-With: xmlhttprequest", "Referer: http://a/b", "Accept: */*", "Accept-Language: zh-cn",
          kUserAgent}},
        // Lines without ":" are dropped, "Connection: keep-alive" is not sent.
        {"Connection: keep-alive\r\nnonsense\r\nX-A:  1 ", false, true, {"X-A: 1"}},
        // Neither completed nor normalised: the caller's line alone, no Accept of the transport's own.
        {"x-token: abc", false, false, {"x-token: abc"}},
        {"", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extraHeaders);
        RawHttpRecorder recorder;
        HttpRequest({.url = recorder.url(url),
                     .extraHeaders = c.extraHeaders,
                     .completeHeaders = c.completeHeaders,
                     .normaliseHeaderNames = c.normaliseHeaderNames});
        ASSERT_EQ(recorder.requests().size(), 1u);
        std::vector<std::string> lines = RawHttpRecorder::headerLines(recorder.requests()[0]);
        // Host lines are removed before comparing, for the port reason above.
        std::erase_if(lines, [](const std::string& l) { return l.starts_with("Host: "); });
        std::vector<std::string> expected = c.expected;
        for (auto& line : expected) {
            // The placeholder is filled in here because the recorder's URL is known only at run
            // time.
            if (line == "Referer: <url>")
                line = "Referer: " + recorder.url(url);
        }
        EXPECT_EQ(sorted(lines), sorted(expected));
    }
}

TEST(HttpRequest, ResponseCookiesAreCollectedAndMergedIntoTheCookiesSent)
{
    RecordingHttpServer server;
    // Two Set-Cookie lines, the first with a Path attribute that must not reach the collected
    // cookies.
    server.setDefault([](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "a=1; Path=/");
        res.set_header("Set-Cookie", "b=2");
        res.set_content("ok", "text/plain");
    });

    // Without a cookies argument, responseCookies holds only name=value pairs joined by "; " and
    // cookies stays empty.
    const HttpResponse plain = HttpRequest({.url = server.url("/c")});
    EXPECT_EQ(plain.responseCookies, "a=1; b=2");
    EXPECT_FALSE(plain.cookies.has_value());
    EXPECT_NE(plain.responseHeaders.find("Set-Cookie: a=1; Path=/\r\n"), std::string::npos);
    EXPECT_NE(plain.responseHeaders.find("Set-Cookie: b=2\r\n"), std::string::npos);

    // The reply's a=1 replaces the sent a=0, new items come first and the old z=9 follows; when
    // merging, responseCookies and cookies both hold the merged list.
    const HttpResponse merged = HttpRequest({.url = server.url("/c"), .cookies = "Cookie: a=0; z=9"});
    EXPECT_EQ(merged.responseCookies, "a=1; b=2; z=9");
    EXPECT_EQ(merged.cookies, "a=1; b=2; z=9");

    // With merging off, responseCookies holds only the reply's cookies and cookies returns the
    // argument unchanged.
    const HttpResponse unmerged =
        HttpRequest({.url = server.url("/c"), .cookies = "z=9", .mergeCookies = false});
    EXPECT_EQ(unmerged.responseCookies, "a=1; b=2");
    EXPECT_EQ(unmerged.cookies, "z=9");

    // Requests are in call order: plain, merged, unmerged.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].headerCount("Cookie"), 0u);
    // The "Cookie:" prefix of the argument is not sent as part of the value, and only one Cookie
    // line is sent.
    EXPECT_EQ(requests[1].header("Cookie"), "a=0; z=9");
    EXPECT_EQ(requests[1].headerCount("Cookie"), 1u);
    EXPECT_EQ(requests[2].header("Cookie"), "z=9");
}

// A Cookie line among the extra headers takes the place of the cookies argument; its name is
// capitalised and it is sent once.
TEST(HttpRequest, CookieHeaderOfExtraHeadersReplacesTheCookiesArgument)
{
    RawHttpRecorder recorder;
    HttpRequest({.url = recorder.url("/"), .cookies = "a=1", .extraHeaders = "cookie: b=2"});
    const auto lines = RawHttpRecorder::headerLines(recorder.requests().at(0));
    EXPECT_TRUE(hasLine(lines, "Cookie: b=2"));
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Cookie"); }), 1);
}

TEST(HttpRequest, CookiesFromAResponseCannotAddHeaderLines)
{
    // The reply contains a lone CR inside a Set-Cookie line, which is meant to smuggle a second
    // header line into the next request.
    RawHttpRecorder server("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\rX-Evil: 1\r\nContent-Length: 0\r\n\r\n");
    // An empty cookies argument, as opposed to none, makes first.cookies hold a value that can be
    // passed on.
    const HttpResponse first = HttpRequest({.url = server.url("/"), .cookies = ""});
    HttpRequest({.url = server.url("/"), .cookies = first.cookies});
    ASSERT_EQ(server.requests().size(), 2u);
    const std::string second = server.requests()[1];
    // The CR is removed, so X-Evil stays glued to the cookie value on a single Cookie line.
    EXPECT_EQ(second.find("\rX-Evil"), std::string::npos);
    EXPECT_TRUE(hasLine(RawHttpRecorder::headerLines(second), "Cookie: a=1X-Evil: 1"));
}

// Only lines whose name is exactly "Set-Cookie", followed by ": ", set cookies.
TEST(HttpRequest, OnlyExactSetCookieLinesAreCollected)
{
    // Of the four cookie-like lines, only "Set-Cookie: a=1; Path=/" has the exact name followed by
    // ": ".
    RawHttpRecorder server("HTTP/1.1 200 OK\r\nset-cookie: lower=1\r\nSet-Cookie:nospace=2\r\n"
                           "Set-Cookie: a=1; Path=/\r\nX-Set-Cookie: other=3\r\nContent-Length: 0\r\n\r\n");
    const HttpResponse r = HttpRequest({.url = server.url("/")});
    EXPECT_EQ(r.responseCookies, "a=1");
}

// The cookies argument as it reaches the wire: "Cookie:" in it (any case) is
// removed and the rest, blanks and all, is the value of the one Cookie line.
TEST(HttpRequest, CookiesArgumentIsTheRawCookieLine)
{
    // The second case keeps the blank after "Cookie:", so adding the header name gives two blanks;
    // the third shows the prefix removed in lower case with no blank after it.
    const std::pair<std::string, std::string> cases[] = {
        {"a=0; z=9", "Cookie: a=0; z=9"},
        {"Cookie: a=0; z=9", "Cookie:  a=0; z=9"},
        {"cookie:a=0", "Cookie: a=0"},
    };
    for (const auto& [argument, line] : cases) {
        RawHttpRecorder recorder;
        HttpRequest({.url = recorder.url("/"), .cookies = argument});
        const auto lines = RawHttpRecorder::headerLines(recorder.requests().at(0));
        EXPECT_TRUE(hasLine(lines, line)) << argument;
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Cookie"); }),
            1)
            << argument;
    }
}

// Every time-out value has a limit: -1 keeps a transport's usual limits instead
// of curl's "wait forever" for a reply that never comes.
TEST(HttpRequest, EveryTimeoutValueGivesFiniteLimits)
{
    // -1 gives 60/30/150 seconds; 0 and other negatives give 15/15/60; a positive n gives n, n and
    // 4n, for example 120 gives 120/120/480.
    const struct {
        int argument;
        long connect;
        long idle;
        long total;
    } cases[] = {{-1, 60, 30, 150}, {0, 15, 15, 60}, {-7, 15, 15, 60}, {1, 1, 1, 4}, {120, 120, 120, 480}};
    for (const auto& c : cases) {
        // HttpPhaseTimeouts is checked on its own, with no network involved.
        const HttpPhaseLimits limits = HttpPhaseTimeouts(c.argument);
        EXPECT_EQ(limits.connectSeconds, c.connect) << c.argument;
        EXPECT_EQ(limits.idleSeconds, c.idle) << c.argument;
        EXPECT_EQ(limits.totalSeconds, c.total) << c.argument;
    }
}

TEST(HttpRequest, FailedExchangeGivesTheEmptyResult)
{
    // A connection refused at the TCP level, with no name lookup and no waiting.
    RefusingPort refusing;
    const HttpResponse refused =
        HttpRequest({.url = refusing.url(), .method = HttpMethod::Post, .cookies = "a=1"});
    EXPECT_EQ(refused.statusCode, 0);
    EXPECT_EQ(refused.body, "");
    EXPECT_EQ(refused.responseHeaders, "");
    EXPECT_EQ(refused.responseCookies, "");
    // Even on failure the cookies that were sent come back.
    EXPECT_EQ(refused.cookies, "a=1"); // the caller's cookies are not lost

    // Malformed text, schemes other than http and https, and the empty URL all fail without a
    // status.
    for (const std::string url : {"not a url", "ftp://127.0.0.1/x", "file:///etc/hostname", ""}) {
        SCOPED_TRACE(url);
        const HttpResponse r = HttpRequest({.url = url});
        EXPECT_EQ(r.statusCode, 0);
        EXPECT_EQ(r.body, "");
    }
}

TEST(HttpRequest, RedirectsAreFollowedUnlessSwitchedOff)
{
    RecordingHttpServer server;
    // The intermediate response sets a cookie so the test can show where cookies are collected.
    server.on("/from", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "hop=1");
        res.set_redirect("/to");
    });
    server.on("/to", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("arrived", "text/plain");
    });

    // Redirects are followed by default; the results come only from the last response, so hop=1
    // does not appear in responseCookies.
    const HttpResponse followed = HttpRequest({.url = server.url("/from")});
    EXPECT_EQ(followed.statusCode, 200);
    EXPECT_EQ(followed.body, "arrived");
    // The headers are those of the final response only.
    EXPECT_EQ(followed.responseHeaders.find("Location"), std::string::npos);
    EXPECT_EQ(followed.responseCookies, "");
    // One request for /from and one for /to.
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/to");

    // With noRedirect the 302 itself is returned, with its Location and its cookie, and exactly
    // one more request is made.
    const HttpResponse stopped = HttpRequest({.url = server.url("/from"), .noRedirect = true});
    EXPECT_EQ(stopped.statusCode, 302);
    EXPECT_NE(stopped.responseHeaders.find("Location: /to\r\n"), std::string::npos);
    EXPECT_EQ(stopped.responseCookies, "hop=1");
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST(HttpRequest, BodyBytesAreSentExactlyInsteadOfBody)
{
    RecordingHttpServer server;
    // The s literal keeps the embedded NUL, so the string holds all six bytes.
    const std::string bytes = "a\0b\xff\r\n"s;
    // When bodyBytes is set it is sent in place of body.
    const HttpResponse r = HttpRequest(
        {.url = server.url("/bin"), .method = HttpMethod::Post, .body = "ignored", .bodyBytes = bytes});
    EXPECT_EQ(r.statusCode, 200);
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].body, bytes);

    // A large body goes at once, without waiting for a "100 Continue".
    const std::string large(2 * 1024 * 1024, 'x');
    HttpRequest({.url = server.url("/large"), .method = HttpMethod::Post, .body = large});
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].body.size(), large.size());
    EXPECT_EQ(server.requests()[1].headerCount("Expect"), 0u);
}

// An HTTP error status still counts as a reply: its status and body are returned rather than the
// empty result.
TEST(HttpRequest, StatusAndBodyOfAnErrorReplyAreReturned)
{
    RecordingHttpServer server;
    server.on("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("nope", "text/plain");
    });
    const HttpResponse r = HttpRequest({.url = server.url("/missing")});
    EXPECT_EQ(r.statusCode, 404);
    EXPECT_EQ(r.body, "nope");
}

// Stopping from another thread while the request is in flight returns the empty result.
TEST(HttpRequest, StopFromAnotherThreadAbortsTheRequestInFlight)
{
    RecordingHttpServer server;
    // Without the abort the reply "late" would arrive after five seconds.
    server.setDefault(server.delayed(5s));
    std::stop_source source;
    std::jthread stopper([&] {
        // Waits until the server has the request, so the stop lands mid-exchange and not before
        // it.
        server.waitForRequests(1);
        source.request_stop();
    });
    // The stopper is a jthread and is joined when the test scope ends.
    const HttpResponse r = HttpRequest({.url = server.url("/slow")}, source.get_token());
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.responseHeaders, "");
}

// A stop that was already requested means no connection is made at all.
TEST(HttpRequest, StopRequestedBeforeTheCallSendsNothing)
{
    RecordingHttpServer server;
    std::stop_source source;
    source.request_stop();
    const HttpResponse r = HttpRequest({.url = server.url("/")}, source.get_token());
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_EQ(server.requestCount(), 0u);
}

// HttpPhaseTimeouts(1) gives 1, 1 and 4 seconds, all shorter than the server's five-second delay.
TEST(HttpRequest, TimeoutArgumentEndsAStalledExchange)
{
    RecordingHttpServer server;
    // Answers after five seconds: a one-second time-out must give up first.
    server.setDefault(server.delayed(5s));
    const HttpResponse r = HttpRequest({.url = server.url("/slow"), .timeoutSeconds = 1});
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_EQ(r.body, "");
    // The request did reach the server, so it is the wait for the reply that ended.
    EXPECT_EQ(server.requestCount(), 1u);
}

// A peer that sends without end, with or without announcing it: the exchange
// fails at the cap, as an unreachable server does, long before the 100 MB arrive.
TEST(HttpRequest, ReplyPastTheCapFailsLikeANetworkError)
{
    // The decimal 100 MB of the endless replies, far above the cap.
    constexpr std::size_t kHundredMegabytes = 100 * 1000 * 1000;
    // Declared before the server so it is destroyed after it, while handler threads may still use
    // it.
    std::atomic<std::size_t> sent{0}; // outlives the server's handlers
    RecordingHttpServer server;
    // announced chooses a reply with a fixed Content-Length; otherwise the reply is chunked with
    // no length given.
    const auto endless = [&sent](bool announced) {
        return [&sent, announced](const httplib::Request&, httplib::Response& res) {
            // Writes 64 KiB pieces until the offset reaches 100 MB or the write fails once the
            // client has gone, counting every byte sent.
            const auto provide = [&sent](std::size_t offset, httplib::DataSink& sink) {
                // One shared buffer of 'x' for every piece.
                static const std::string piece(64 * 1024, 'x');
                if (offset >= kHundredMegabytes || !sink.write(piece.data(), piece.size()))
                    return false;
                sent += piece.size();
                return true;
            };
            if (announced)
                res.set_content_provider(kHundredMegabytes, "text/plain",
                                         [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                             return provide(offset, sink);
                                         });
            else
                res.set_chunked_content_provider("text/plain", [provide](std::size_t offset, httplib::DataSink& sink) {
                    return provide(offset, sink);
                });
        };
    };
    server.on("/announced", endless(true));
    server.on("/chunked", endless(false));
    server.on("/exact", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(1000, 'y'), "text/plain");
    });

    for (const std::string path : {"/announced", "/chunked"}) {
        SCOPED_TRACE(path);
        // Reset for each path so the bound checks only this exchange.
        sent = 0;
        const auto started = std::chrono::steady_clock::now();
        const HttpResponse r = HttpRequest({.url = server.url(path)});
        EXPECT_EQ(r.statusCode, 0);
        EXPECT_TRUE(r.body.empty()) << r.body.size() << " bytes";
        EXPECT_EQ(r.responseHeaders, "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        // the socket buffers hold a few megabytes more than the client took
        EXPECT_LT(sent.load(), kHttpMaxReplyBytes + 32u * 1024 * 1024);
    }
    // the cap counts the header lines too: a body of exactly the cap fails
    EXPECT_EQ(HttpRequest({.url = server.url("/exact"), .maxReplyBytes = 1000}).statusCode, 0);
    const HttpResponse fits = HttpRequest({.url = server.url("/exact"), .maxReplyBytes = 2000});
    EXPECT_EQ(fits.statusCode, 200);
    EXPECT_EQ(fits.body.size(), 1000u);
}

// Twenty bytes every 100 ms keep every phase alive; the deadline ends the exchange.
TEST(HttpRequest, DeadlineEndsADripReply)
{
    RecordingHttpServer server;
    server.setDefault([](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
            // Ends after 300 pieces of 20 bytes, about thirty seconds, so the server cannot go on
            // forever.
            if (offset > 20 * 300) // half a minute at most
                return false;
            std::this_thread::sleep_for(100ms);
            // A write every 100 ms keeps the connect and idle limits from ever firing.
            return sink.write("twenty bytes, again\n", 20);
        });
    });
    const auto started = std::chrono::steady_clock::now();
    // The deadline limits the whole exchange, whether or not data keeps arriving.
    const HttpResponse r = HttpRequest({.url = server.url("/drip"), .deadline = 1s});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_TRUE(r.body.empty()) << r.body.size() << " bytes";
    // The bounds allow scheduling slack around the one-second deadline.
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 3s);
}

TEST(HttpRequest, ProxyReceivesTheRequestWithBasicCredentials)
{
    RecordingHttpServer target;
    RecordingHttpServer proxy;
    proxy.setDefault(
        [](const httplib::Request&, httplib::Response& res) { res.set_content("via proxy", "text/plain"); });
    // The proxy is given as host:port, with no scheme.
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());

    const HttpResponse r = HttpRequest(
        {.url = target.url("/x"), .proxy = proxyAddress, .proxyUser = "user", .proxyPassword = "pa:ss"});
    EXPECT_EQ(r.body, "via proxy");
    const HttpResponse anonymous = HttpRequest({.url = target.url("/y"), .proxy = proxyAddress});
    EXPECT_EQ(anonymous.body, "via proxy");
    // A user without a proxy is not used at all.
    HttpRequest({.url = target.url("/z"), .proxyUser = "user", .proxyPassword = "pa:ss"});

    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 2u);
    // Through a proxy the request target is the full URL.
    EXPECT_EQ(seen[0].path, target.url("/x")); // absolute target, as a proxy receives it
    EXPECT_EQ(seen[0].header("Proxy-Authorization"), "Basic " + Base64Encode("user:pa:ss"));
    // The literal checks the header on its own, not only that it matches Base64Encode.
    EXPECT_EQ(seen[0].header("Proxy-Authorization"), "Basic dXNlcjpwYTpzcw==");
    EXPECT_EQ(seen[0].headerCount("Proxy-Authorization"), 1u);
    EXPECT_EQ(seen[0].header("Referer"), target.url("/x"));
    EXPECT_EQ(seen[1].headerCount("Proxy-Authorization"), 0u);
    // Only the direct request to /z reached the target.
    ASSERT_EQ(target.requestCount(), 1u);
    EXPECT_EQ(target.requests()[0].path, "/z");
    EXPECT_EQ(target.requests()[0].headerCount("Proxy-Authorization"), 0u);
    EXPECT_EQ(target.requests()[0].headerCount("Authorization"), 0u);
}

TEST(HttpRequest, HttpsThroughAProxyCarriesTheCredentialsInTheConnectRequest)
{
    // One socket acts as both proxy and target address; its plain HTTP reply to CONNECT makes the
    // TLS handshake fail, hence status 0.
    RawHttpRecorder proxy; // answers the CONNECT, then the TLS handshake fails on its reply
    const HttpResponse r = HttpRequest({.url = "https://127.0.0.1:" + std::to_string(proxy.port()) + "/x",
                                        .proxy = "127.0.0.1:" + std::to_string(proxy.port()),
                                        .proxyUser = "user",
                                        .proxyPassword = "pa:ss"});
    EXPECT_EQ(r.statusCode, 0);
    ASSERT_EQ(proxy.requests().size(), 1u);
    const std::string raw = proxy.requests()[0];
    // The CONNECT target is host:port, with no path.
    EXPECT_EQ(RawHttpRecorder::requestLine(raw),
              "CONNECT 127.0.0.1:" + std::to_string(proxy.port()) + " HTTP/1.1");
    const auto lines = RawHttpRecorder::headerLines(raw);
    // The credentials travel in the CONNECT request, exactly once.
    EXPECT_TRUE(hasLine(lines, "Proxy-Authorization: Basic dXNlcjpwYTpzcw=="));
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Proxy-Auth"); }),
        1);
}

TEST(HttpRequest, ConcurrentCallsOnSeveralThreadsEachGetTheirOwnReply)
{
    RecordingHttpServer server;
    // The handler echoes each request body, so every reply can be matched to the call that sent
    // it.
    server.setDefault(
        [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
    // Each thread writes only its own element, so the threads share no written data.
    std::vector<std::string> bodies(6);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            threads.emplace_back([&, i] {
                bodies[i] = HttpRequest({.url = server.url("/echo"),
                                         .method = HttpMethod::Post,
                                         .body = "n=" + std::to_string(i)})
                                .body;
            });
        }
    }
    for (std::size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(bodies[i], "n=" + std::to_string(i));
}

TEST(HttpRequest, ServerCertificatesAreVerifiedAgainstTheConfiguredBundle)
{
    test::SelfSignedCertificate identity;
    httplib::SSLServer server(identity.cert, identity.key);
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure", "text/plain");
    });
    // A port of 0 or less means binding failed.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks, so it runs on its own thread.
    std::jthread serving([&] { server.listen_after_bind(); });
    // Waits until the server is accepting, so the first request is not refused.
    while (!server.is_running())
        std::this_thread::sleep_for(1ms);
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";

    // A certificate no known authority signed is refused ...
    const HttpResponse untrusted = HttpRequest({.url = url});
    EXPECT_EQ(untrusted.statusCode, 0);
    EXPECT_EQ(untrusted.body, "");

    // ... and accepted once the configured bundle holds it.
    SetHttpCaBundle(identity.pemPath.string());
    const HttpResponse trusted = HttpRequest({.url = url});
    SetHttpCaBundle("");
    EXPECT_EQ(trusted.statusCode, 200);
    EXPECT_EQ(trusted.body, "secure");

    // stop makes listen_after_bind return; serving is destroyed before server and joins its
    // thread, which would block without this call.
    server.stop();
}

} // namespace
