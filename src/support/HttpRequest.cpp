#include "support/HttpRequest.h"

#include "support/Encoding.h"
#include "support/HttpCookies.h"
#include "support/Strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace lindora {

namespace {

// in the order of HttpMethod
constexpr std::array<const char*, 8> kMethodNames = {"GET",     "POST",   "HEAD",  "PUT",
                                                     "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int kDefaultPhaseSeconds = 15;
// What a transport left to its own devices allows: curl itself would wait
// forever for a reply that never comes.
constexpr long kTransportConnectSeconds = 60;
constexpr long kTransportIdleSeconds = 30;
constexpr long kMaxRedirects = 10;

std::once_flag g_curlInit;

std::mutex g_caMutex;
std::string g_caBundle;

std::string caBundle()
{
    std::lock_guard lock(g_caMutex);
    return g_caBundle;
}

char upperAscii(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// Upper-cases the first letter of a header name, or of every hyphen-separated
// part when it has hyphens ("content-type" -> "Content-Type").
std::string normaliseName(std::string_view name)
{
    std::string out(name);
    bool atStart = true;
    for (char& c : out) {
        if (atStart)
            c = upperAscii(c);
        atStart = c == '-';
    }
    return out;
}

std::string normaliseHeaderLines(std::string_view headers)
{
    std::string out;
    bool first = true;
    for (std::string_view line : Split(headers, "\r\n")) {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        if (!first)
            out += "\r\n";
        first = false;
        out += normaliseName(line.substr(0, colon));
        out += line.substr(colon);
    }
    return out;
}

// Request headers in the order they were first set; setting a name again (in
// any case) replaces its value in place, so a caller's "Cookie" line wins over
// the cookies argument.
class HeaderList final {
public:
    void set(std::string_view name, std::string_view value)
    {
        for (auto& [n, v] : m_items) {
            if (EqualsNoCase(n, name)) {
                v = value;
                return;
            }
        }
        m_items.emplace_back(name, value);
    }

    // Sets "name: value" from one line; a line without ":" is not a header.
    void setLine(std::string_view line)
    {
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return;
        const auto name = Trim(line.substr(0, colon));
        if (name.empty())
            return;
        set(name, Trim(line.substr(colon + 1)));
    }

    bool contains(std::string_view name) const
    {
        return std::any_of(m_items.begin(), m_items.end(),
                           [&](const auto& item) { return EqualsNoCase(item.first, name); });
    }

    const std::vector<std::pair<std::string, std::string>>& items() const { return m_items; }

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool append(Slist& list, const std::string& line)
{
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown)
        return false;
    list.release();
    list.reset(grown);
    return true;
}

// "Name: value"; curl drops a header given as "Name:", so an empty value is
// written in its "Name;" form to be sent as an empty header. Line breaks are
// removed: values such as cookies come from earlier responses and must not be
// able to start header lines of their own.
std::string headerLine(const std::string& name, const std::string& value)
{
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    std::erase_if(line, [](char c) { return c == '\r' || c == '\n'; });
    return line;
}

struct Transfer {
    std::string body;
    std::string headers;
    const std::stop_token* stop = nullptr;
    std::size_t received = 0; // header and body bytes of every response so far
    std::size_t maxReplyBytes = kHttpMaxReplyBytes;

    // False once the reply has grown past its cap: returning less than curl
    // handed over then ends the transfer as a failure.
    bool count(std::size_t bytes)
    {
        received += bytes;
        return received <= maxReplyBytes;
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    if (!t->count(size * count))
        return 0;
    t->body.append(data, size * count);
    return size * count;
}

// Keeps only the header lines of the latest response: each status line (the
// interim 100 replies, the redirects, a proxy's CONNECT reply) starts afresh.
size_t onHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    if (!t->count(size * count))
        return 0;
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        t->headers.clear();
    } else if (!line.empty()) {
        t->headers.append(line);
        t->headers += "\r\n";
    }
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    return t->stop->stop_requested() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Runs the transfer on a multi handle of its own so that a stop wakes the wait at
// once (curl_multi_wakeup) instead of after curl's next progress tick.
bool perform(CURL* easy, const std::stop_token& stop)
{
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK)
        return false;
    bool ok = false;
    {
        std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
        int running = 1;
        while (!stop.stop_requested()) {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
                break;
            if (running == 0) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                        ok = msg->data.result == CURLE_OK;
                }
                break;
            }
            if (curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK)
                break;
        }
        if (stop.stop_requested())
            ok = false;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return ok;
}

HttpResponse failure(const HttpRequestArgs& args)
{
    HttpResponse r;
    r.cookies = args.cookies;
    return r;
}

} // namespace

HttpPhaseLimits HttpPhaseTimeouts(int timeoutSeconds)
{
    if (timeoutSeconds == -1)
        return {kTransportConnectSeconds, kTransportIdleSeconds, kTransportConnectSeconds + 3 * kTransportIdleSeconds};
    const long seconds = timeoutSeconds > 0 ? timeoutSeconds : kDefaultPhaseSeconds;
    return {seconds, seconds, 4 * seconds};
}

void SetHttpCaBundle(std::string path)
{
    std::lock_guard lock(g_caMutex);
    g_caBundle = std::move(path);
}

HttpResponse HttpRequest(const HttpRequestArgs& args, std::stop_token stop)
{
    if (stop.stop_requested())
        return failure(args);
    std::call_once(g_curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const auto index = static_cast<std::size_t>(args.method);
    const HttpMethod method = index < kMethodNames.size() ? args.method : HttpMethod::Get;
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle)
        return failure(args);
    CURL* easy = handle.get();

    Transfer transfer;
    transfer.stop = &stop;
    transfer.maxReplyBytes = args.maxReplyBytes;
    curl_easy_setopt(easy, CURLOPT_URL, args.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A transfer given up while its host name is still being looked up leaves the
    // lookup thread to end on its own instead of waiting for it: a stop (or a
    // time-out) would otherwise last as long as an unreachable name server does.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);

    // Per-phase time-outs: the connect time-out covers name resolution, TCP and
    // TLS; the low-speed rule (less than one byte a second for that long) ends a
    // transfer that has stalled while sending or waiting for the reply.
    const HttpPhaseLimits limits = HttpPhaseTimeouts(args.timeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.idleSeconds);
    // ...and the deadline ends one that keeps going, however slowly.
    const long deadlineMs = args.deadline.count() > 0 ? static_cast<long>(args.deadline.count())
                                                       : limits.totalSeconds * 1000;
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, deadlineMs);
    // A reply that announces more than the cap is refused before its body comes;
    // onBody and onHeader end one that grows past it without saying so.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(std::min<std::size_t>(args.maxReplyBytes, INT64_MAX)));

    // An empty proxy text also keeps curl from taking one from the environment.
    curl_easy_setopt(easy, CURLOPT_PROXY, args.proxy.c_str());

    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, args.noRedirect ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);

    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string bundle = caBundle();
    if (!bundle.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, bundle.c_str());

    // Header text: the caller's lines plus the defaults it does not name itself.
    std::string headerText = args.extraHeaders;
    if (args.completeHeaders) {
        const std::pair<std::string_view, std::string> defaults[] = {
            {"Accept:", "Accept: */*"},
            {"Referer:", "Referer: " + args.url},
            {"Accept-Language:", "Accept-Language: zh-cn"},
            {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
        };
        for (const auto& [name, line] : defaults) {
            if (FindNoCase(headerText, name) == std::string::npos)
                headerText += "\r\n" + line;
        }
        if (method == HttpMethod::Post && FindNoCase(headerText, "Content-Type:") == std::string::npos)
            headerText += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    if (args.normaliseHeaderNames)
        headerText = normaliseHeaderLines(headerText);

    HeaderList headers;
    HeaderList proxyHeaders;
    if (!args.proxy.empty() && !args.proxyUser.empty()) {
        if (args.proxyCredentialFlag == 1) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, args.proxyUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, args.proxyPassword.c_str());
            // Kept among the proxy's headers: it reaches the proxy (also in a
            // CONNECT for HTTPS) but never the server behind it.
            proxyHeaders.set("Proxy-Authorization",
                             "Basic " + Base64Encode(args.proxyUser + ":" + args.proxyPassword));
        } else {
            // Server credentials, offered when the server asks for them.
            curl_easy_setopt(easy, CURLOPT_USERNAME, args.proxyUser.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, args.proxyPassword.c_str());
            curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        }
    }

    std::optional<std::string> cookies = args.cookies;
    if (cookies) {
        cookies = CookieHeaderValue(*cookies);
        headers.set("Cookie", *cookies);
    }

    if (headerText.find("\r\n") == std::string::npos) {
        headers.setLine(headerText);
    } else {
        for (std::string_view line : Split(headerText, "\r\n")) {
            const auto colon = line.find(':');
            if (line.empty() || colon == std::string_view::npos)
                continue;
            if (Trim(line.substr(0, colon)) == "Connection" && Trim(line.substr(colon + 1)) == "keep-alive")
                continue;
            headers.setLine(line);
        }
    }

    Slist list;
    for (const auto& [name, value] : headers.items()) {
        if (!append(list, headerLine(name, value)))
            return failure(args);
    }
    // curl's own additions that the request would not otherwise carry.
    const bool sendsBody =
        method != HttpMethod::Head && (method == HttpMethod::Post || method == HttpMethod::Put ||
                                       !args.bodyBytes.empty() || !args.body.empty());
    if (!headers.contains("Accept") && !append(list, "Accept:"))
        return failure(args);
    if (sendsBody && !headers.contains("Content-Type") && !append(list, "Content-Type:"))
        return failure(args);
    if (!headers.contains("Expect") && !append(list, "Expect:"))
        return failure(args);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list.get());

    Slist proxyList;
    for (const auto& [name, value] : proxyHeaders.items()) {
        if (!append(proxyList, headerLine(name, value)))
            return failure(args);
    }
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxyList.get());

    const std::string& payload = args.bodyBytes.empty() ? args.body : args.bodyBytes;
    if (method == HttpMethod::Head) {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, payload.data());
        if (method != HttpMethod::Post)
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, kMethodNames[static_cast<std::size_t>(method)]);
    } else if (method == HttpMethod::Get) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, kMethodNames[static_cast<std::size_t>(method)]);
    }

    if (!perform(easy, stop))
        return failure(args);

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);

    HttpResponse response;
    response.body = std::move(transfer.body);
    response.responseHeaders = std::move(transfer.headers);
    response.statusCode = static_cast<int>(status);
    response.responseCookies = ResponseCookies(response.responseHeaders);
    response.cookies = std::move(cookies);
    if (args.mergeCookies && response.cookies) {
        response.responseCookies = MergeCookies(*response.cookies, response.responseCookies);
        response.cookies = response.responseCookies;
    }
    return response;
}

} // namespace lindora
