/*
 * Sends one HTTP request at a time for the Tencent and Baidu clients. open() resets the method,
 * URL, headers and last result, and setRequestHeader() collects headers. send() adds the missing
 * defaults, passes everything to HttpRequest with the stored stop token, and keeps the status and
 * body for status() and responseText().
 */
#include "engines/EngineHttpExchange.h"

#include "support/HttpRequest.h"
#include "support/Strings.h"
#include "support/Text.h"

#include <algorithm>

namespace lindora {

void EngineHttpExchange::open(std::string method, std::string url)
{
    m_method = std::move(method);
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://")) {
        url.insert(0, "http://");
    }
    m_url = std::move(url);
    m_headers.clear();
    m_status = 0;
    m_body.clear();
}

void EngineHttpExchange::setRequestHeader(std::string name, std::string value)
{
    // Names compare without case: setting "content-type" and then "Content-Type" keeps one header,
    // under the first spelling, with the second value.
    for (auto& [n, v] : m_headers) {
        if (EqualsNoCase(n, name)) {
            v = std::move(value);
            return;
        }
    }
    m_headers.emplace_back(std::move(name), std::move(value));
}

void EngineHttpExchange::send(std::string_view body)
{
    // Any method other than POST, in any case, goes out as GET.
    const bool post = EqualsNoCase(m_method, "POST");
    auto setDefault = [this](std::string_view name, std::string_view value) {
        const bool given = std::any_of(m_headers.begin(), m_headers.end(),
                                       [&](const auto& header) { return EqualsNoCase(header.first, name); });
        if (!given) {
            m_headers.emplace_back(name, value);
        }
    };
    setDefault("User-Agent", kUserAgent);
    setDefault("Accept-Language", "zh-cn");
    if (post) {
        setDefault("Content-Type", "application/x-www-form-urlencoded");
    }

    HttpRequestArgs args;
    args.url = m_url;
    args.method = post ? HttpMethod::Post : HttpMethod::Get;
    args.body = std::string(body);
    // Headers are joined with CRLF and no trailing break: the headers that were set come first,
    // then the defaults appended above.
    for (const auto& [name, value] : m_headers) {
        if (!args.extraHeaders.empty()) {
            args.extraHeaders += "\r\n";
        }
        args.extraHeaders += name + ": " + value;
    }
    // Only the headers above: the routine's own defaults belong to other clients.
    args.completeHeaders = false;
    // Header names go out as they were set.
    args.normaliseHeaderNames = false;
    args.timeoutSeconds = kTimeoutSeconds;
    args.deadline = std::chrono::seconds(kDeadlineSeconds);
    HttpResponse response = HttpRequest(args, m_stop);
    m_status = response.statusCode;
    m_body = std::move(response.body);
}

std::string EngineHttpExchange::responseText() const
{
    return ReplyText(m_body);
}

std::string ReplyText(std::string_view body)
{
    // A body "ok\0rest" becomes "ok"; with no zero byte, find gives npos and substr keeps all of
    // it.
    body = body.substr(0, body.find('\0'));
    if (IsValidUtf8(body)) {
        return std::string(body);
    }
    return Utf16ToUtf8(Utf8ToUtf16(body));
}

} // namespace lindora
