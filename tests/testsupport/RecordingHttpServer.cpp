/*
 * Runs a cpp-httplib server on a loopback port in a background thread and sends each request of
 * any method through dispatch. dispatch copies the request into a RecordedRequest list under one
 * mutex, then calls the handler registered for its exact path, or the default one. The constructor
 * registers catch-all routes, binds, and waits until the listening thread is running before it
 * returns. The destructor sets m_stopping and wakes the condition variable so delayed() handlers
 * stop waiting, then stops the server and joins its thread. The same condition variable wakes
 * waitForRequests each time a request is recorded.
 */
#include "testsupport/RecordingHttpServer.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lindora::test {

namespace {

// Compares header names ignoring ASCII case; unequal lengths fail first, so "Host" never matches
// "Hosts". The cast to unsigned char keeps tolower defined for bytes above 127.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// cpp-httplib adds the connection's addresses to the request headers.
bool isServerAddedHeader(std::string_view name)
{
    // dispatch drops these names, so headerCount and header see only what the client sent.
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

} // namespace

std::string RecordedRequest::header(std::string_view name) const
{
    // Returns the first match in stored order. An absent header gives an empty string, the same as
    // a header sent with an empty value.
    for (const auto& [n, v] : headers) {
        if (sameName(n, name))
            return v;
    }
    return {};
}

std::size_t RecordedRequest::headerCount(std::string_view name) const
{
    // Counts every entry whose name matches in any case, so a header sent twice gives 2.
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                  [&](const auto& h) { return sameName(h.first, name); }));
}

RecordingHttpServer::RecordingHttpServer()
{
    // The answer for unregistered paths until setDefault replaces it: 200 with body "ok".
    m_default = [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); };
    auto route = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    // Bodies are read through a content reader: the library's own reading
    // answers 413 to a form-encoded body over 8 KB.
    auto routeWithBody = [this](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) {
        // The request is copied so that the streamed body can be appended to it. The reader calls
        // the lambda once per chunk, and returning true keeps it reading.
        httplib::Request full = req;
        reader([&](const char* data, size_t length) {
            full.body.append(data, length);
            return true;
        });
        dispatch(full, res);
    };
    m_server.Get(".*", route);
    m_server.Options(".*", route);
    // The library picks a plain handler when a request announces no body.
    m_server.Post(".*", route).Post(".*", routeWithBody);
    m_server.Put(".*", route).Put(".*", routeWithBody);
    m_server.Patch(".*", route).Patch(".*", routeWithBody);
    m_server.Delete(".*", route).Delete(".*", routeWithBody);
    // Methods without a route of their own carry no body: answer them before routing.
    m_server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Every other method falls through to normal routing; only CONNECT and TRACE are recorded
        // and answered here.
        if (req.method != "CONNECT" && req.method != "TRACE")
            return httplib::Server::HandlerResponse::Unhandled;
        dispatch(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    // A result of 0 or below means no port could be bound.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("RecordingHttpServer: cannot bind to 127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // stop() does nothing to a server that is not running yet, and the join in
    // the destructor would then wait for ever.
    while (!m_server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

RecordingHttpServer::~RecordingHttpServer()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a delayed handler's wait predicate cannot miss the change
        // between its check and its sleep.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_server.stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::string RecordingHttpServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void RecordingHttpServer::on(const std::string& path, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier handler for the same path.
    m_handlers[path] = std::move(handler);
}

void RecordingHttpServer::setDefault(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_default = std::move(handler);
}

RecordingHttpServer::Handler RecordingHttpServer::delayed(std::chrono::milliseconds delay, Handler then)
{
    return [this, delay, then = std::move(then)](const httplib::Request& req, httplib::Response& res) {
        {
            std::unique_lock lock(m_mutex);
            // Returns after `delay` or as soon as m_stopping is true. The lock is released before
            // `then` runs, so other requests can be recorded meanwhile.
            m_changed.wait_for(lock, delay, [this] { return m_stopping; });
        }
        if (then)
            then(req, res);
        else
            res.set_content("late", "text/plain");
    };
}

std::vector<RecordedRequest> RecordingHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy that the caller can read while further requests arrive.
    return m_requests;
}

std::size_t RecordingHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

bool RecordingHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // True at once if the count was already reached before the call; false if `limit` passes
    // first.
    return m_changed.wait_for(lock, limit, [&] { return m_requests.size() >= count; });
}

void RecordingHttpServer::dispatch(const httplib::Request& req, httplib::Response& res)
{
    RecordedRequest recorded;
    recorded.method = req.method;
    // Example: target "/t?x=1" gives path "/t" and query "x=1". With no "?", substr(0, npos) keeps
    // the whole target and query stays empty.
    const auto question = req.target.find('?');
    recorded.path = req.target.substr(0, question);
    if (question != std::string::npos)
        recorded.query = req.target.substr(question + 1);
    for (const auto& [name, value] : req.headers) {
        if (!isServerAddedHeader(name))
            recorded.headers.emplace_back(name, value);
    }
    recorded.body = req.body;

    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(recorded));
        // Handlers match the path without its query, exactly and case-sensitively.
        const auto found = m_handlers.find(req.target.substr(0, question));
        // The handler is copied out so that it runs without the mutex, and a slow handler blocks
        // neither recording nor registration.
        handler = found != m_handlers.end() ? found->second : m_default;
    }
    m_changed.notify_all();
    // An empty handler leaves res untouched.
    if (handler)
        handler(req, res);
}

} // namespace lindora::test
