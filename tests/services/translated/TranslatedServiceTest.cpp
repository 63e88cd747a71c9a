// lindora-translated as the program runs it: the built binary started as a child
// process on a free port, talked to over HTTP on 127.0.0.1.

#include "FakeLibreTranslate.h"
#include "ServiceProcessSupport.h"
#include "testsupport/Sanitizers.h"
#include "testsupport/TempDir.h"
#include "testsupport/TermsDatabase.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <future>
#include <mutex>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using lindora::test::FakeLibreTranslate;
using lindora::test::ServiceProcess;
using lindora::test::TempDir;

namespace {

// Path of the built program under test, fixed at compile time; every test starts it as a child
// through ServiceProcess.
const std::string kProgram = LINDORA_TRANSLATED_PROGRAM;

std::string writeTerms(const TempDir& dir)
{
    const std::string path = dir.file("terms.sqlite");
    // 'apple' and 'apple pie' overlap so a request can show the longer term winning, 'server' sits
    // in another domain of the same language, and 'Apfel' is stored only under German, which the
    // dezh request relies on.
    const std::string error = lindora::test::WriteTermsDatabase(
        path, "INSERT INTO 词汇表 VALUES (1, 'apple', '苹果', '英语', '通用', '中国大陆');"
              "INSERT INTO 词汇表 VALUES (2, 'apple pie', '苹果派', '英语', '通用', '中国大陆');"
              "INSERT INTO 词汇表 VALUES (3, 'server', '服务器', '英语', '计算机', '中国大陆');"
              "INSERT INTO 词汇表 VALUES (4, 'Apfel', '苹果(德)', '德语', '通用', '中国大陆');");
    // EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void; a failed write is reported and the path is still returned.
    EXPECT_EQ(error, "");
    return path;
}

// Builds `times` copies of `piece` back to back; zero or a negative count gives an empty string.
std::string repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A TCP connection to 127.0.0.1:port from the source address `from` (any address of
// 127.0.0.0/8), so that one test plays several clients; -1 when it fails.
int connectFrom(const char* from, int port)
{
    // SOCK_CLOEXEC keeps this client socket from being inherited across exec by a service process
    // started later in the same test.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding the source address before connect makes the server see `from` as the peer; the
    // source port stays 0, so the kernel picks a free local port.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// True when the server has closed the connection within the wait.
bool closedByServer(int fd, std::chrono::milliseconds wait)
{
    // With a zero wait this is a non-blocking check; a time-out or a poll error both count as
    // still open.
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) {
        return false;
    }
    // Readable can mean answer bytes as well as end-of-stream, so the loop drains whatever is
    // queued. Example: the server sent an answer and then closed; the first recv returns the
    // answer's bytes and the next returns 0, so the result is true.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // 0 is end-of-stream; any error other than "nothing queued" (a reset, for one) also means
        // the server dropped the connection.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            return true;
        }
        if (n < 0) {
            return false; // bytes of an answer, but the connection is open
        }
    }
}

// Sends the bytes and reads until the server closes the connection (5 s at most).
std::string exchangeRaw(int port, const std::string& bytes)
{
    // An empty reply stands for both a failed connect and a server that closed without answering.
    const int fd = connectFrom("127.0.0.1", port);
    if (fd < 0) {
        return {};
    }
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // The receive time-out bounds each recv, so a server that keeps the connection open ends the
    // loop after 5 s without data instead of hanging the test.
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

using Reply = lindora::test::HttpReply;

// Posts a form body through the shared helper; the path defaults to the program's only route, and
// tests pass another one to reach the 404 branch.
Reply post(int port, const std::string& body, const std::string& path = "/langtext")
{
    return lindora::test::PostForm(port, body, path);
}

// Each test gets its own service loaded with the glossary from writeTerms, listening on a port
// chosen by the system.
class GlossaryServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system pick a free port; waitUntilListening returns the port the program
        // actually listens on, so tests never collide on a fixed one.
        m_service = std::make_unique<ServiceProcess>(
            kProgram, std::vector<std::string>{"--port", "0", "--database", writeTerms(m_dir)});
        m_port = m_service->waitUntilListening();
        ASSERT_GT(m_port, 0) << "the service did not start";
    }

    // Declared before m_service, so it is destroyed after it: the service stops before the
    // directory holding its database is removed.
    TempDir m_dir;
    std::unique_ptr<ServiceProcess> m_service;
    int m_port = 0;
};

TEST_F(GlossaryServiceTest, TranslatesKnownTermsAsUtf8PlainText)
{
    // Mixed-case "Apple Pie" must match the two-word entry rather than 'apple', and the full stop
    // after "server" must stay in place.
    const Reply reply = post(m_port, "text=I%20like%20Apple%20Pie%20on%20the%20server.&lan=lienzh");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "I like 苹果派 on the 服务器.");
    EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    // dezh selects German terms only, so 'Apfel' is translated and the English 'apple' passes
    // through unchanged.
    EXPECT_EQ(post(m_port, "text=Apfel%20apple&lan=dezh").body, "苹果(德) apple");
    EXPECT_TRUE(m_service->waitForLogLines("POST /langtext 200", 2));
    EXPECT_TRUE(m_service->waitForLogLines("lan=dezh", 1));
    // A clean stop on SIGTERM must end with exit code 0.
    EXPECT_EQ(m_service->stop(SIGTERM), 0);
}

TEST_F(GlossaryServiceTest, AnswersBadInputClearlyAndKeepsServing)
{
    // "lan=lienzh&text=" is 16 bytes, so with 1,048,560 'a's the body is exactly 1,048,576 bytes,
    // the largest one accepted.
    const std::string limitBody = "lan=lienzh&text=" + std::string(1024 * 1024 - 16, 'a');
    ASSERT_EQ(limitBody.size(), 1024u * 1024u);
    const struct {
        const char* what;
        std::string body;
        int status;
        std::string reply;
    } cases[] = {
        {"missing text", "lan=lienzh", 400, "missing field: text\n"},
        {"missing lan", "text=apple", 400, "missing field: lan\n"},
        {"empty body", "", 400, "missing field: text\n"},
        {"not a form", "{\"text\":\"apple\"}", 400, "missing field: text\n"},
        {"invalid escapes", "text=100%25%20apple%ZZ%4%&lan=lienzh", 200, "100% 苹果%ZZ%4%"},
        {"unknown language", "text=apple%20pie&lan=xx", 200, "苹果派"},
        {"empty text", "text=&lan=lienzh", 200, ""},
        {"paragraph over 8 KiB encoded", "lan=lienzh&text=" + repeat("%E4%BD%A0", 4000), 200,
         repeat("你", 4000)},
        {"body of exactly 1 MiB", limitBody, 200, std::string(1024 * 1024 - 16, 'a')},
        // no reason in the body: the program would show it as the translation
        {"body over 1 MiB", limitBody + "a", 413, ""},
        {"body of 3 MiB", limitBody + limitBody + limitBody, 413, ""},
        {"undecodable bytes", "text=apple%FF%C0&lan=lienzh", 200, "苹果\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // Every case goes to the same service, so a bad input that broke it would also fail every case
    // after it.
    for (const auto& c : cases) {
        const Reply reply = post(m_port, c.body);
        EXPECT_EQ(reply.status, c.status) << c.what;
        // Long bodies are compared with EXPECT_TRUE so a failure prints the two sizes instead of a
        // megabyte of text.
        if (c.reply.size() > 200) {
            EXPECT_TRUE(reply.body == c.reply) << c.what << ": " << reply.body.size() << " bytes";
        } else {
            EXPECT_EQ(reply.body, c.reply) << c.what;
        }
    }
    // Only /langtext exists: another path gets 404, and a GET on the right path gets 405.
    const Reply wrongPath = post(m_port, "text=apple&lan=lienzh", "/translate");
    EXPECT_EQ(wrongPath.status, 404);
    httplib::Client client("127.0.0.1", m_port);
    const auto get = client.Get("/langtext");
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);

    // still serving, and every request above is one line of the log
    EXPECT_EQ(post(m_port, "text=apple&lan=lienzh").body, "苹果");
    // Twelve cases, the GET and the closing post make 14 lines naming /langtext; the /translate
    // request is not among them.
    EXPECT_TRUE(m_service->waitForLogLines("/langtext", std::size(cases) + 2));
    EXPECT_TRUE(m_service->waitForLogLines(" 413 ", 2));
    EXPECT_TRUE(m_service->waitForLogLines("(request body over 1048576 bytes)", 2));
    EXPECT_TRUE(m_service->waitForLogLines("(missing field: lan)", 1));
    // Many request bodies above contain "apple", so finding the word in any log line means request
    // text reached the log.
    for (const auto& line : m_service->logLines()) {
        EXPECT_EQ(line.find("apple"), std::string::npos) << "request text in the log: " << line;
    }
    // SIGINT must end the program as cleanly as SIGTERM.
    EXPECT_EQ(m_service->stop(SIGINT), 0);
}

// Eight clients each send 25 requests in parallel, 200 in all, and every answer must match its own
// request.
TEST_F(GlossaryServiceTest, ServesConcurrentClients)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", m_port);
            for (int i = 0; i < 25; ++i) {
                // A number unique to each request, e.g. t=3, i=7 gives "307", so an answer
                // delivered to the wrong client or request fails the "苹果 307" check.
                const std::string n = std::to_string(t * 100 + i);
                const auto reply = client.Post("/langtext", "text=apple%20" + n + "&lan=lienzh",
                                               "application/x-www-form-urlencoded");
                if (!reply || reply->status != 200 || reply->body != "苹果 " + n) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& c : clients) {
        c.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Every one of the 200 requests must have produced its own log line.
    EXPECT_TRUE(m_service->waitForLogLines("POST /langtext 200", 200));
}

// Peers that send part of a request and then wait (a broken client, a scan) hold
// only their own connections: another client's request is answered meanwhile.
TEST_F(GlossaryServiceTest, HalfSentRequestsDoNotHoldUpOtherClients)
{
    std::vector<int> peers;
    // Forty stalled connections alternate between two source addresses, 20 each, which stays under
    // the 32 per address that CapsTheConnectionsOfOneAddress shows being refused.
    for (int i = 0; i < 40; ++i) {
        const int fd = connectFrom(i % 2 == 0 ? "127.0.0.2" : "127.0.0.3", m_port);
        ASSERT_GE(fd, 0);
        // Even peers stop in the middle of a header name; odd peers finish the head but send 7 of
        // the 100 body bytes they announce, so both the head and the body reader are left waiting.
        const std::string half = i % 2 == 0 ? "POST /langtext HTTP/1.1\r\nHost: x\r\nContent-Le"
                                            : "POST /langtext HTTP/1.1\r\nContent-Length: 100\r\n\r\ntext=ap";
        ASSERT_EQ(::send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
        peers.push_back(fd);
    }
    // Well below the time a server waits on a silent peer before it gives up.
    httplib::Client client("127.0.0.1", m_port);
    // Two-second limits: an answer that only comes after a stalled peer times out would arrive too
    // late and fail the test.
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(2, 0);
    const auto reply = client.Post("/langtext", "text=apple&lan=lienzh", "application/x-www-form-urlencoded");
    ASSERT_TRUE(reply) << "no answer while half-sent requests are open";
    EXPECT_EQ(reply->body, "苹果");
    for (const int fd : peers) {
        ::close(fd);
    }
}

// Length headers that two readers could take differently are refused before the
// body, and the connection closed, so nothing after them is read as a request.
TEST_F(GlossaryServiceTest, RefusesConflictingLengthHeaders)
{
    // 21 bytes, which is 0x15, the chunk size written in the chunked cases.
    const std::string body = "text=apple&lan=lienzh";
    const std::string start = "POST /langtext HTTP/1.1\r\nHost: x\r\n";
    const struct {
        const char* what;
        std::string request;
        const char* status;
        const char* logged;
    } cases[] = {
        {"two lengths", start + "Content-Length: 21\r\nContent-Length: 5\r\n\r\n" + body, "HTTP/1.1 400",
         "(conflicting Content-Length headers)"},
        {"length and chunked", start + "Content-Length: 21\r\nTransfer-Encoding: chunked\r\n\r\n15\r\n" + body,
         "HTTP/1.1 400", "(Content-Length together with Transfer-Encoding)"},
        {"another coding", start + "Transfer-Encoding: gzip, chunked\r\n\r\n15\r\n" + body + "\r\n0\r\n\r\n",
         "HTTP/1.1 400", "(unsupported Transfer-Encoding)"},
        {"the same length twice", start + "Content-Length: 21\r\nContent-Length: 21\r\n\r\n" + body,
         "HTTP/1.1 200", "POST /langtext 200"},
        {"chunked alone", start + "Transfer-Encoding: chunked\r\n\r\n15\r\n" + body + "\r\n0\r\n\r\n",
         "HTTP/1.1 200", "POST /langtext 200"},
    };
    // A second request pipelined on the same connection; it asks for a path with no route, so an
    // answer to it shows up as a 404, and Connection: close makes the server end the stream so
    // exchangeRaw returns.
    const std::string next = "GET /next HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    for (const auto& c : cases) {
        const std::string reply = exchangeRaw(m_port, c.request + next);
        // The first 12 bytes hold the protocol and status code, e.g. "HTTP/1.1 400".
        EXPECT_EQ(reply.substr(0, 12), c.status) << c.what << ": " << reply;
        // after a refusal the connection is closed: what followed was never read
        const bool refused = std::string_view(c.status).ends_with("400");
        // Searching from position 1 skips the first answer's own status line; a 404 must follow
        // exactly when the first request was accepted.
        EXPECT_EQ(reply.find("HTTP/1.1 404", 1) == std::string::npos, refused) << c.what << ": " << reply;
        EXPECT_TRUE(m_service->waitForLogLines(c.logged, 1)) << c.what;
    }
    // Only the two accepted cases go on to read the pipelined GET, hence two 404 lines.
    EXPECT_TRUE(m_service->waitForLogLines("GET /next 404", 2));
    EXPECT_EQ(post(m_port, "text=apple&lan=lienzh").body, "苹果");
}

// One address holds at most its share of connections; the next are closed at once
// and logged once, and other addresses are served as before.
TEST_F(GlossaryServiceTest, CapsTheConnectionsOfOneAddress)
{
    std::vector<int> held;
    int refused = 0;
    // Forty connections from one address; with 32 allowed, exactly 8 should be closed by the
    // server.
    for (int i = 0; i < 40; ++i) {
        const int fd = connectFrom("127.0.0.4", m_port);
        ASSERT_GE(fd, 0);
        held.push_back(fd);
    }
    std::vector<bool> closed(held.size(), false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls every 100 ms until the 8 expected refusals are seen, or 5 s pass on a slow machine.
    while (refused < 8 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (!closed[i] && closedByServer(held[i], std::chrono::milliseconds(0))) {
                closed[i] = true;
                ++refused;
            }
        }
    }
    // A further wait and recount, so a ninth closed connection raises the count above 8 and fails
    // the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (std::size_t i = 0; i < held.size(); ++i) {
        refused += !closed[i] && closedByServer(held[i], std::chrono::milliseconds(0)) ? 1 : 0;
    }
    EXPECT_EQ(refused, 8);
    EXPECT_EQ(post(m_port, "text=apple&lan=lienzh").body, "苹果");
    EXPECT_TRUE(m_service->waitForLogLines("127.0.0.4 connection refused: over 32 connections from this address", 1));
    // Eight refusals happened, but the whole log must hold only one "connection refused" line.
    std::size_t lines = 0;
    for (const auto& line : m_service->logLines()) {
        lines += line.find("connection refused") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1u) << "one line a minute for an address and reason";
    for (const int fd : held) {
        ::close(fd);
    }
}

// 800 MB of header lines on one connection took the server to 1.2 GB, and 1,100
// connections that send a byte of their head now and then held a thread each until
// normal requests timed out. A head must now fit in 64 KiB and come whole within
// the head time-out (2 s here); other clients are answered meanwhile.
TEST(TranslatedProgramTest, HeaderFloodsAndDripsLeaveOtherClientsServed)
{
    TempDir dir;
    // A head time-out of 2 s keeps the drip part of the test short.
    ServiceProcess service(kProgram, {"--port", "0", "--database", writeTerms(dir), "--head-timeout", "2"});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);

    // four connections that send 8 KiB header lines for as long as the server takes
    // them (a send that waits 5 s counts as the end too: the server stopped reading)
    constexpr std::size_t kFloodCap = 64u * 1024 * 1024;
    // One counter per flood thread, each written only by its own thread and read after the joins.
    std::vector<std::size_t> flooded(4, 0);
    std::vector<std::jthread> floods;
    for (std::size_t i = 0; i < flooded.size(); ++i) {
        floods.emplace_back([port, &flooded, i] {
            const int fd = connectFrom("127.0.0.5", port);
            if (fd < 0) {
                return;
            }
            const timeval limit{5, 0};
            // A send blocks once the socket buffers are full; with a 5 s send time-out it fails
            // instead, which ends that connection's flood.
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            std::string piece = "POST /langtext HTTP/1.1\r\nHost: x\r\n";
            // Each iteration adds one header line of a little over 8 KiB; the first also carries
            // the request line and Host header.
            for (int line = 0; flooded[i] < kFloodCap; ++line) {
                piece += "X-Flood-" + std::to_string(line) + ": " + std::string(8192, 'x') + "\r\n";
                const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    break;
                }
                flooded[i] += static_cast<std::size_t>(n);
                piece.clear();
            }
            ::close(fd);
        });
    }

    // 200 connections from ten addresses, each sending one byte of its head every 250 ms
    struct Sockets {
        std::vector<int> fds;
        ~Sockets()
        {
            for (const int fd : fds) {
                ::close(fd);
            }
        }
    } drips;
    // 25 + 9 + 8 + 200 = 242 bytes with no blank line: at one byte every 250 ms it would take
    // about 60 s, so the head can never complete within the 2 s head time-out.
    const std::string head = "POST /langtext HTTP/1.1\r\nHost: x\r\nX-Drip: " + std::string(200, 'd');
    for (int i = 0; i < 200; ++i) {
        const std::string from = "127.0.0." + std::to_string(10 + i % 10);
        const int fd = connectFrom(from.c_str(), port);
        ASSERT_GE(fd, 0);
        drips.fds.push_back(fd);
    }
    const auto dripStart = std::chrono::steady_clock::now();
    // Duration::max marks a connection not yet seen closed; it also exceeds the 4.5 s bound below,
    // so a drip never closed fails that check as well.
    const auto open = std::chrono::steady_clock::duration::max();
    std::vector<std::chrono::steady_clock::duration> closedAfter(drips.fds.size(), open); // read after join
    // Atomic because the dripper decrements it while the main thread waits on it.
    std::atomic<std::size_t> stillOpen{drips.fds.size()};
    std::jthread dripper([&](std::stop_token stop) {
        for (std::size_t step = 0; !stop.stop_requested() && step < head.size(); ++step) {
            for (std::size_t i = 0; i < drips.fds.size(); ++i) {
                // A drip counts as closed when the server has closed it or when a send of its next
                // byte fails; the time since dripStart is recorded once.
                if (closedAfter[i] == open && (closedByServer(drips.fds[i], std::chrono::milliseconds(0)) ||
                                               ::send(drips.fds[i], &head[step], 1, MSG_NOSIGNAL) != 1)) {
                    closedAfter[i] = std::chrono::steady_clock::now() - dripStart;
                    --stillOpen;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });

    // meanwhile, requests of a normal client
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> milliseconds;
    for (int i = 0; i < 5; ++i) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(5, 0);
        const auto sent = std::chrono::steady_clock::now();
        const auto reply = client.Post("/langtext", "text=apple&lan=lienzh", "application/x-www-form-urlencoded");
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        EXPECT_TRUE(reply && reply->body == "苹果") << "no answer during the flood and the drip";
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // The middle of five sorted times, so one slow request does not fail the test.
    EXPECT_LT(milliseconds[2], 50.0) << "median of five requests during the flood and the drip";

    for (auto& flood : floods) {
        flood.join();
    }
    // Each flood must end well below its cap: under 32 MiB means the server closed the connection
    // rather than taking the endless head.
    for (const std::size_t bytes : flooded) {
        // what the socket buffers took before the server closed the connection
        EXPECT_LT(bytes, kFloodCap / 2) << "the server kept reading an endless head";
    }
    // the head time-out is 2 s; a loaded machine may accept a connection late
    while (std::chrono::steady_clock::now() - dripStart < std::chrono::seconds(6) &&
           stillOpen > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    dripper.request_stop();
    dripper.join();
    // No drip may still be open or have been closed later than 4.5 s after the drip started: the 2
    // s head time-out plus slack for late accepts.
    EXPECT_EQ(std::count_if(closedAfter.begin(), closedAfter.end(),
                            [](auto after) { return after > std::chrono::milliseconds(4500); }),
              0)
        << "drips that outlived the head time-out";
    EXPECT_TRUE(service.waitForLogLines("connection closed: request head not complete within 2 s", 10));
    // AddressSanitizer's own memory would inflate the peak, so the memory bound is checked only
    // without it.
    if (!lindora::test::kAddressSanitizer) {
        // Peak memory under 128 MiB despite four floods of up to 64 MiB each.
        EXPECT_LT(service.peakMemoryKiB(), 128 * 1024);
    }
    EXPECT_EQ(service.stop(SIGTERM), 0);
}

// A term of 40,000 words, as any client of the dictionary service can write one:
// it is skipped at load, so the start stays quick and small, and a request of
// repeated words costs one pass over them.
TEST(TranslatedProgramTest, OverlongTermsNeitherSlowTheStartNorTheRequests)
{
    TempDir dir;
    const std::string path = dir.file("terms.sqlite");
    // hex(zeroblob(40000)) is 80,000 '0' characters; replacing each "00" with "a " and trimming
    // gives 40,000 words "a". The 2- and 12-word terms are kept, the 12-word one being exactly at
    // the limit.
    ASSERT_EQ(lindora::test::WriteTermsDatabase(
                  path, "INSERT INTO 词汇表 VALUES (1, trim(replace(hex(zeroblob(40000)),'00','a ')), '长', "
                        "'英语', '通用', '中国大陆');"
                        "INSERT INTO 词汇表 VALUES (2, 'a a', '二', '英语', '通用', '中国大陆');"
                        "INSERT INTO 词汇表 VALUES (3, 'a a a a a a a a a a a a', '十二', '英语', '通用', "
                        "'中国大陆');"),
              "");
    const auto started = std::chrono::steady_clock::now();
    ServiceProcess service(kProgram, {"--port", "0", "--database", path});
    const int port = service.waitUntilListening(std::chrono::seconds(5));
    ASSERT_GT(port, 0);
    // The start, including loading the database, must take under 4 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    if (!lindora::test::kAddressSanitizer) {
        EXPECT_LT(service.peakMemoryKiB(), 64 * 1024);
    }
    // Only the 40,000-word term is skipped; the 12-word term is at the limit and loaded.
    EXPECT_TRUE(service.waitForLogLines("skipped 1 term of more than 12 words or 256 bytes", 1));
    EXPECT_TRUE(service.waitForLogLines("glossary, 2 terms", 1));

    // 8,000 words "a": one "a" followed by 7,999 "%20a".
    const std::string body = "lan=lienzh&text=a" + repeat("%20a", 7999);
    // Longest match first: 8,000 = 666 × 12 + 8, so 666 twelve-word matches, then the 8 words left
    // are matched as four "a a" pairs.
    const std::string expected = repeat("十二 ", 666) + "二 二 二 二";
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(10, 0);
    std::vector<double> milliseconds;
    for (int i = 0; i < 3; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        const auto reply = client.Post("/langtext", body, "application/x-www-form-urlencoded");
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->body, expected);
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    // Median of the three timings; each request has 8,000 words, so 50 ms allows about one pass
    // over them.
    EXPECT_LT(milliseconds[1], 50.0) << "median of three requests of 8,000 words";
}

TEST(TranslatedProgramTest, WithoutDatabaseAnswersTheTextUnchanged)
{
    ServiceProcess service(kProgram, {"--port", "0"});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    // With no glossary, 'apple' stays as it is, but the percent escapes are still decoded to
    // UTF-8.
    EXPECT_EQ(post(port, "text=apple%20%E4%BD%A0%F0%9F%98%80&lan=lienzh").body, "apple 你😀");
    EXPECT_EQ(service.stop(SIGTERM), 0);
    EXPECT_TRUE(service.waitForLogLines("stopped", 1));
}

TEST(TranslatedProgramTest, RefusesToStartOnBadOptions)
{
    TempDir dir;
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    } cases[] = {
        {"missing database", {"--port", "0", "--database", dir.file("none.sqlite")}, 1, "none.sqlite"},
        {"upstream without url", {"--port", "0", "--backend", "upstream"}, 2, "--upstream-url"},
        {"bad upstream url",
         {"--port", "0", "--backend", "upstream", "--upstream-url", "x"},
         2,
         "upstream URL"},
        {"unknown backend", {"--backend", "magic"}, 105, "magic"},
        {"port out of range", {"--port", "70000"}, 105, "70000"},
        {"bad allow-list entry", {"--port", "0", "--allow", "10.0.0.0/33"}, 2, "10.0.0.0/33"},
        {"seed without database", {"--port", "0", "--seed", dir.file("seed.sqlite")}, 105, "--database"},
        {"unreadable seed",
         {"--port", "0", "--database", dir.file("new.sqlite"), "--seed", dir.file("no-seed.sqlite")},
         1,
         "no-seed.sqlite"},
    };
    for (const auto& c : cases) {
        ServiceProcess service(kProgram, c.arguments);
        // The program must exit on its own, and the option at fault must be named in at least one
        // log line.
        const int exitCode = service.wait();
        EXPECT_NE(exitCode, 0) << c.what;
        if (c.exitCode != 105) {
            EXPECT_EQ(exitCode, c.exitCode) << c.what;
        }
        bool mentioned = false;
        for (const auto& line : service.logLines()) {
            mentioned = mentioned || line.find(c.message) != std::string::npos;
        }
        EXPECT_TRUE(mentioned) << c.what;
    }

    ServiceProcess first(kProgram, {"--port", "0"});
    const int port = first.waitUntilListening();
    ASSERT_GT(port, 0);
    // A second instance on the port the first already holds must exit with 1.
    ServiceProcess second(kProgram, {"--port", std::to_string(port)});
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(first.stop(SIGTERM), 0);
}

TEST(TranslatedProgramTest, ServesOnlyTheAllowedClients)
{
    {
        // The inner block ends this service before the second one starts.
        ServiceProcess service(kProgram, {"--port", "0", "--allow", "10.9.8.7"}); // listed, never contacted
        const int port = service.waitUntilListening();
        ASSERT_GT(port, 0);
        const Reply refused = post(port, "text=apple&lan=lienzh");
        EXPECT_EQ(refused.status, 403);
        EXPECT_EQ(refused.body, "client address not allowed\n");
        EXPECT_TRUE(service.waitForLogLines("POST /langtext 403", 1));
        EXPECT_TRUE(service.waitForLogLines("(client address not allowed)", 1));
    }
    ServiceProcess service(kProgram, {"--port", "0", "--allow", "10.9.8.7", "--allow", "127.0.0.0/8"});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    EXPECT_EQ(post(port, "text=apple&lan=lienzh").status, 200);
}

TEST(TranslatedProgramTest, SeedsAMissingDatabaseAndKeepsItAfterwards)
{
    TempDir dir;
    const std::string seed = writeTerms(dir);
    // Does not exist yet; the first run must create it from the seed.
    const std::string database = dir.file("state.sqlite");
    {
        ServiceProcess service(kProgram, {"--port", "0", "--database", database, "--seed", seed});
        const int port = service.waitUntilListening();
        ASSERT_GT(port, 0);
        EXPECT_EQ(post(port, "text=apple&lan=lienzh").body, "苹果");
        EXPECT_TRUE(service.waitForLogLines("created from " + seed, 1));
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // Changes the created database directly, so the next run shows whether it reads this file or
    // copies the seed again.
    sqlite3_exec(db, "UPDATE 词汇表 SET 词义='苹果（团队）' WHERE 单词='apple'", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    ServiceProcess service(kProgram, {"--port", "0", "--database", database, "--seed", seed});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    // The database already exists, so the seed must be ignored and the edited meaning served.
    EXPECT_EQ(post(port, "text=apple&lan=lienzh").body, "苹果（团队）");
}

TEST(UpstreamServiceTest, ForwardsToLibreTranslateWithMappedLanguages)
{
    FakeLibreTranslate upstream;
    // A URL with a path prefix and a trailing slash; the forwarded path must come out as
    // "/lt/translate".
    ServiceProcess service(kProgram,
                           {"--port", "0", "--backend", "upstream", "--upstream-url", upstream.url("/lt/")});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);

    // The three two-language codes map to their source languages, and any other code is passed
    // through unchanged.
    const std::pair<const char*, const char*> languages[] = {
        {"lienzh", "en"}, {"dezh", "de"}, {"eszh", "es"}, {"fr", "fr"}, {"ja", "ja"}, {"xx", "xx"},
    };
    for (const auto& [code, mapped] : languages) {
        const Reply reply = post(port, std::string("text=Hello%2C%20%22world%22%0A%E4%BD%A0.&lan=") + code);
        EXPECT_EQ(reply.status, 200) << code;
        EXPECT_EQ(reply.body, "你好，世界") << code;
        EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
        ASSERT_FALSE(upstream.bodies().empty());
        // Quotes and the newline must be escaped in the JSON, the target is zh, and the format is
        // text.
        EXPECT_EQ(upstream.bodies().back(), std::string(R"({"q":"Hello, \"world\"\n你.","source":")") +
                                                mapped + R"(","target":"zh","format":"text"})");
    }
    EXPECT_EQ(upstream.paths().front(), "/lt/translate");
    EXPECT_EQ(upstream.contentTypes().front(), "application/json");

    // bad input is answered by the server itself and never reaches the upstream
    const std::size_t forwarded = upstream.bodies().size();
    EXPECT_EQ(post(port, "lan=lienzh").status, 400);
    EXPECT_EQ(post(port, "text=a").status, 400);
    // 16 + 1,048,576 bytes is over the 1 MiB limit, so 413 comes before any forwarding.
    EXPECT_EQ(post(port, "lan=lienzh&text=" + std::string(1024 * 1024, 'a')).status, 413);
    EXPECT_EQ(upstream.bodies().size(), forwarded);
    // undecodable bytes still make valid JSON
    EXPECT_EQ(post(port, "text=a%FFb&lan=lienzh").status, 200);
    EXPECT_EQ(upstream.bodies().back(), R"({"q":"a)"
                                        "\xEF\xBF\xBD"
                                        R"(b","source":"en","target":"zh","format":"text"})");
    EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(UpstreamServiceTest, AnswersAnEmptyBadGatewayWhenTheUpstreamFails)
{
    FakeLibreTranslate upstream;
    ServiceProcess service(kProgram, {"--port", "0", "--backend", "upstream", "--upstream-url",
                                      upstream.url(), "--upstream-timeout", "2"});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);

    const struct {
        int status;
        const char* reply;
        const char* logged;
    } failures[] = {
        {400, R"({"error":"en is not supported"})", "upstream answered 400: en is not supported"},
        {500, "<html>500 Internal Server Error</html>", "upstream answered 500"},
        {200, R"({"detectedLanguage":"en"})", "no translatedText"},
        {200, "not json", "no translatedText"},
    };
    for (const auto& f : failures) {
        // Sets what the fake answers to the next request forwarded to it.
        upstream.answer(f.status, f.reply);
        const Reply reply = post(port, "text=Hello&lan=lienzh");
        EXPECT_EQ(reply.status, 502) << f.reply;
        EXPECT_EQ(reply.body, "") << f.reply; // the program shows its reminder for an empty reply
        EXPECT_TRUE(service.waitForLogLines(f.logged, 1)) << f.logged;
    }
    EXPECT_EQ(service.stop(SIGTERM), 0);
}

TEST(UpstreamServiceTest, AnswersAnEmptyBadGatewayWhenTheUpstreamIsDown)
{
    int closedPort = 0;
    {
        FakeLibreTranslate gone;
        // The port of a fake that has since been destroyed; nothing of it listens there, so
        // forwarding fails.
        closedPort = std::stoi(gone.url().substr(gone.url().rfind(':') + 1));
    }
    ServiceProcess service(kProgram, {"--port", "0", "--backend", "upstream", "--upstream-url",
                                      "http://127.0.0.1:" + std::to_string(closedPort)});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    const Reply reply = post(port, "text=Hello&lan=lienzh");
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.body, "");
    EXPECT_TRUE(service.waitForLogLines("POST /langtext 502", 1));
    EXPECT_EQ(service.stop(SIGINT), 0);
}

// A stop while a request waits for the upstream: that request is answered first,
// then the server ends cleanly (no connection is left waiting for a worker).
TEST(UpstreamServiceTest, StopsCleanlyWhileARequestIsAtTheUpstream)
{
    FakeLibreTranslate upstream;
    upstream.delayAnswers(std::chrono::milliseconds(1000));
    ServiceProcess service(kProgram, {"--port", "0", "--backend", "upstream", "--upstream-url", upstream.url()});
    const int port = service.waitUntilListening();
    ASSERT_GT(port, 0);
    // Posted on another thread, because the stop below has to arrive while this request waits for
    // the delayed upstream.
    std::future<Reply> reply = std::async(std::launch::async, [port] { return post(port, "text=Hello&lan=lienzh"); });
    // Waiting until the request reaches the fake makes the stop land while it is in flight, not
    // before it starts.
    ASSERT_TRUE(upstream.waitForArrival(std::chrono::seconds(5)));
    EXPECT_EQ(service.stop(SIGTERM), 0);
    // The in-flight request is still answered with the upstream's translation although the stop
    // came first.
    EXPECT_EQ(reply.get().body, "你好，世界");
    EXPECT_TRUE(service.waitForLogLines("POST /langtext 200", 1));
}

} // namespace
