// Speed of the translation server and of its client.
//
//   bench_TranslatedBench
//
// Server: lindora-translated (the built program, started as a child process on a
// free port of 127.0.0.1) with the glossary backend over a generated terminology
// of 100,000 terms; 1 and 4 clients post 1 KB paragraphs over keep-alive
// connections. Reported: requests per second and the p50/p99 latency seen by the
// clients (goal: p99 under 5 ms with 4 clients).
//
// Client: TranslationServerClient::handleSegment against a server in this process
// that answers at once, over 10,000 segments (goal: under 1 ms per segment).

#include "ServiceBenchSupport.h"
#include "core/JobSink.h"
#include "core/TranslationSettings.h"
#include "dictionary/TermsSchema.h"
#include "translate/TranslationServerClient.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using lindora::bench::KeepAliveClient;

// ---------------------------------------------------------------------------
// Generated terminology and paragraphs

std::string pseudoWord(std::mt19937& rng)
{
    static const char* const syllables[] = {"ka",  "lo",  "mi",  "ra",  "ten", "vo", "sul",
                                            "dri", "pe",  "nax", "qui", "bor", "fe", "gan",
                                            "hu",  "jis", "zel", "wo",  "tri", "es"};
    // Two to four syllables of 2 or 3 letters each, so a word has 4 to 12 lowercase letters.
    std::uniform_int_distribution<int> count(2, 4);
    std::uniform_int_distribution<int> pick(0, 19);
    std::string word;
    for (int i = count(rng); i > 0; --i) {
        word += syllables[pick(rng)];
    }
    return word;
}

struct Terminology {
    std::vector<std::string> terms;
};

// Writes the table as an SQL script and loads it with the sqlite3 command-line program. The fixed
// seed 42 gives the same terms on every run, and the returned list holds each term in insertion
// order for building paragraphs.
Terminology writeTerminology(const std::string& database, int count)
{
    static const char* const hanzi[] = {"术", "语", "系", "统", "服", "务", "器", "翻", "译", "文",
                                        "本", "数", "据", "网", "络", "词", "典", "语", "言", "段"};
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, 19);
    std::uniform_int_distribution<int> phraseLength(1, 10);
    Terminology result;
    const std::string sqlPath = database + ".sql";
    {
        std::ofstream sql(sqlPath);
        // Journaling off and a single transaction around all inserts keep the load of 100,000 rows
        // to one commit. The schema text creates 词汇表 before the inserts use it.
        sql << "PRAGMA journal_mode=OFF;\nBEGIN;\n" << lindora::kTermsSchema << "\n";
        for (int i = 0; i < count; ++i) {
            // seven in ten terms are one word, the others phrases of two or three
            const int roll = phraseLength(rng);
            // `roll` is 1 to 10: values 1–7 give one word, 8–9 give two, and 10 gives three, a
            // split of seven, two and one in ten.
            const int words = roll <= 7 ? 1 : roll <= 9 ? 2 : 3;
            std::string term;
            for (int w = 0; w < words; ++w) {
                term += (w ? " " : "") + pseudoWord(rng);
            }
            std::string meaning;
            for (int c = 0; c < 3; ++c) {
                meaning += hanzi[pick(rng)];
            }
            // Each row gets an id from 1 upward, the pseudo-word term, a three-character meaning,
            // and fixed values for the remaining columns in the schema's column order.
            sql << "INSERT INTO 词汇表 VALUES (" << i + 1 << ",'" << term << "','" << meaning
                << "','英语','通用','中国大陆');\n";
            result.terms.push_back(term);
        }
        sql << "COMMIT;\n";
    }
    // Runs the script through the shell. Any nonzero exit ends the whole benchmark process, since
    // no server can start without the database.
    const std::string command = "sqlite3 '" + database + "' < '" + sqlPath + "' > /dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot build %s with the sqlite3 program\n", database.c_str());
        std::exit(1);
    }
    return result;
}

// About 1 KB of text: half known terms, half ordinary words, with punctuation;
// as a request body, percent-encoded the way the program sends it.
std::vector<std::string> paragraphBodies(const Terminology& terminology, int count)
{
    static const char* const filler[] = {"the",        "of",   "and",   "system",  "is",
                                         "translated", "in",   "with",  "for",     "a",
                                         "network",    "data", "which", "between", "two"};
    // A fixed seed so that the same 64 bodies are posted on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> term(0, terminology.terms.size() - 1);
    std::uniform_int_distribution<int> word(0, 14);
    std::uniform_int_distribution<int> coin(0, 9);
    std::vector<std::string> bodies;
    for (int p = 0; p < count; ++p) {
        std::string text;
        while (text.size() < 1024) {
            // Half the tokens are terminology terms and half are filler words. One separator in
            // ten is a comma.
            text += coin(rng) < 5 ? terminology.terms[term(rng)] : filler[word(rng)];
            text += coin(rng) == 0 ? ", " : " ";
        }
        // Text is appended until it reaches at least 1024 bytes, then cut to 1023 and closed with
        // a period, so every paragraph is exactly 1024 bytes before encoding. Encoding turns each
        // space and comma into three bytes, so bodies are longer than 1 KB.
        text.resize(1023);
        text += '.';
        std::string encoded;
        for (const char c : text) {
            encoded += c == ' ' ? "%20" : c == ',' ? "%2C" : std::string(1, c);
        }
        bodies.push_back("text=" + encoded + "&lan=lienzh");
    }
    return bodies;
}

// ---------------------------------------------------------------------------
// The server as a child process

int freePort()
{
    // The address is bound with port 0, so the kernel picks an unused port. getsockname reads that
    // port back, and the socket is closed so the child can bind it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

class ServerChild final {
public:
    ServerChild(const std::string& database, const std::string& log)
    {
        const std::string program = LINDORA_BINARY_DIR "/services/translated/lindora-translated";
        if (!std::filesystem::exists(program)) {
            std::fprintf(stderr, "%s is missing: build the target lindora-translated first\n",
                         program.c_str());
            std::exit(1);
        }
        m_port = freePort();
        // In the child, stderr goes to the log file before exec. The parent finds readiness only
        // by reading that log, and exit code 127 marks a failed exec.
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDERR_FILENO);
            const std::string port = std::to_string(m_port);
            ::execl(program.c_str(), program.c_str(), "--port", port.c_str(), "--database", database.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Polls the log every 20 ms for up to 30 s until the server prints "listening on". If that
        // never appears, the whole benchmark exits instead of measuring a dead port.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find("listening on") != std::string::npos) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::fprintf(stderr, "lindora-translated did not start (see %s)\n", log.c_str());
        std::exit(1);
    }
    // SIGTERM asks the server to stop, and waitpid waits for it to exit and reaps it, so no zombie
    // remains when the fixture's folder is removed.
    ~ServerChild()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    int port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// Built once, on first use by either server benchmark, through the static in serverFixture. The
// database is written, 64 bodies are prepared from its terms, and the server is started on it;
// build and start time is reported on stderr.
struct ServerFixture {
    ServerFixture()
    {
        char pattern[] = "/tmp/lindora-translated-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        const auto started = Clock::now();
        const Terminology terminology = writeTerminology(folder + "/terms.sqlite", 100000);
        bodies = paragraphBodies(terminology, 64);
        server = std::make_unique<ServerChild>(folder + "/terms.sqlite", folder + "/translated.log");
        std::fprintf(stderr, "terminology of 100000 terms built and loaded in %.1f s\n",
                     std::chrono::duration<double>(Clock::now() - started).count());
    }
    ~ServerFixture()
    {
        // The server is stopped before its folder is removed, because it holds the database and
        // log inside that folder.
        server.reset();
        std::filesystem::remove_all(folder);
    }

    std::string folder;
    std::vector<std::string> bodies;
    std::unique_ptr<ServerChild> server;
};

ServerFixture& serverFixture()
{
    static ServerFixture fixture;
    return fixture;
}

void BM_GlossaryServer(benchmark::State& state)
{
    ServerFixture& fixture = serverFixture();
    const int clients = static_cast<int>(state.range(0));
    // With Iterations(1), each client sends 4000 requests once: 4000 latencies for one client,
    // 16000 for four.
    const int requestsPerClient = 4000;
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> failures{0};
    double seconds = 0;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        const auto started = Clock::now();
        for (int c = 0; c < clients; ++c) {
            // Each thread has its own keep-alive connection and its own latency vector, so threads
            // write no shared data except the atomic failure count.
            threads.emplace_back([&, c] {
                KeepAliveClient client(fixture.server->port());
                auto& mine = latencies[static_cast<std::size_t>(c)];
                mine.reserve(requestsPerClient);
                for (int i = 0; i < requestsPerClient; ++i) {
                    // The offset of 17 per client starts each client at a different body (client 1
                    // at body 17, client 2 at 34) and cycles through all 64.
                    const std::string& body = fixture.bodies[static_cast<std::size_t>((i + c * 17) % 64)];
                    const auto t0 = Clock::now();
                    const std::string reply = client.post(body);
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                    // An empty reply counts as a failure, but its latency is still recorded.
                    if (reply.empty()) {
                        ++failures;
                    }
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // Manual time reports the wall time from starting the first thread to joining the last,
        // thread creation included.
        state.SetIterationTime(seconds);
    }
    std::vector<double> all;
    for (const auto& l : latencies) {
        all.insert(all.end(), l.begin(), l.end());
    }
    std::sort(all.begin(), all.end());
    // Takes the sorted sample at index p·(n−1), truncated. For 16000 samples, p99 is index 15839
    // and p50 is index 7999.
    const auto percentile = [&](double p) { return all[static_cast<std::size_t>(p * (all.size() - 1))]; };
    // `seconds` holds the last iteration's time, which is the only one under Iterations(1).
    state.counters["req_per_s"] = static_cast<double>(all.size()) / seconds;
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
    state.counters["max_us"] = all.back();
    state.counters["failures"] = failures.load();
}
BENCHMARK(BM_GlossaryServer)
    ->Arg(1)
    ->Arg(4)
    ->ArgName("clients")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Normal requests while 200 peers hold connections with half a request each
// (a broken client, a scan): goal, every request answered within 50 ms.
void BM_GlossaryServerWithHalfOpenPeers(benchmark::State& state)
{
    ServerFixture& fixture = serverFixture();
    const int port = fixture.server->port();
    std::vector<int> peers;
    // Each peer connects and sends a header cut off in mid-line, then never sends more. All 200
    // stay open until every measured request has been answered.
    for (int i = 0; i < 200; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        const std::string half = "POST /langtext HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le";
        ::send(fd, half.data(), half.size(), MSG_NOSIGNAL);
        peers.push_back(fd);
    }
    std::vector<double> latencies;
    int failures = 0;
    for (auto _ : state) {
        // a new connection for each request, as a client arriving meanwhile makes
        for (int i = 0; i < 200; ++i) {
            const auto t0 = Clock::now();
            // The latency includes opening the connection, since each request comes from a client
            // arriving while the half-open peers are held.
            KeepAliveClient client(port);
            if (client.post(fixture.bodies[static_cast<std::size_t>(i % 64)]).empty()) {
                ++failures;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    for (const int fd : peers) {
        ::close(fd);
    }
    std::sort(latencies.begin(), latencies.end());
    // With 200 samples, the median is index 100 of the sorted list.
    state.counters["p50_ms"] = latencies[latencies.size() / 2];
    state.counters["max_ms"] = latencies.back();
    state.counters["failures"] = failures;
}
BENCHMARK(BM_GlossaryServerWithHalfOpenPeers)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The client against a server that answers at once

class InstantServer final {
public:
    // The server listens on a kernel-chosen loopback port (port 0 at bind) with a backlog of 64. A
    // single thread serves connections one at a time.
    InstantServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 64);
        m_thread = std::thread([this] { serve(); });
    }
    ~InstantServer()
    {
        // The stop flag is set first. Shutting down and closing the listener makes a blocked
        // accept fail, and the loop then sees the flag and returns.
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    // For each accepted connection, it gathers bytes until a whole request (headers plus
    // Content-Length body) is buffered. It then removes that request and sends the same fixed
    // reply without reading the request's content. When the peer closes or a read fails, it moves
    // on to the next accept.
    void serve()
    {
        static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain; "
                                         "charset=utf-8\r\nContent-Length: 12\r\n\r\n好的，谢谢";
        while (!m_stopping) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            // A failed accept, for example after shutdown, skips back to the stop check instead of
            // serving.
            if (fd < 0) {
                continue;
            }
            std::string pending;
            char buffer[8192];
            bool open = true;
            while (open) {
                const std::size_t headerEnd = pending.find("\r\n\r\n");
                if (headerEnd != std::string::npos) {
                    std::size_t bodyLength = 0;
                    const std::size_t at = pending.find("Content-Length: ");
                    if (at != std::string::npos && at < headerEnd) {
                        // Offset 16 skips the length of "Content-Length: " to reach the number. A
                        // request without that header is taken to have no body.
                        bodyLength = std::strtoul(pending.c_str() + at + 16, nullptr, 10);
                    }
                    if (pending.size() >= headerEnd + 4 + bodyLength) {
                        pending.erase(0, headerEnd + 4 + bodyLength);
                        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                        // The loop tries again before reading, because the buffer may already hold
                        // the next request when a client pipelines.
                        continue;
                    }
                }
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    open = false;
                } else {
                    pending.append(buffer, static_cast<std::size_t>(n));
                }
            }
            ::close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// Collects nothing but totals: the bytes appended and the number of messages, each answered with
// Ok. These become the benchmark's counters.
class DiscardingSink final : public lindora::JobSink {
public:
    void appendText(std::string_view utf8) override { m_bytes += utf8.size(); }
    void setProgress(int) override {}
    lindora::MessageAnswer showMessage(const lindora::Message&) override
    {
        ++m_messages;
        return lindora::MessageAnswer::Ok;
    }
    void jobFinished() override {}

    std::size_t m_bytes = 0;
    int m_messages = 0;
};

void BM_ClientPerSegment(benchmark::State& state)
{
    InstantServer server;
    lindora::TranslationSettings settings;
    settings.setServerAddress("127.0.0.1");
    DiscardingSink sink;
    lindora::TranslationServerClient client(settings, sink, "错误:翻译错误", {}, server.port());
    std::vector<std::string> segments;
    // Segments are already percent-encoded, ending in an encoded CR LF. The 100 of them are reused
    // in turn across the 10,000 iterations.
    for (int i = 0; i < 100; ++i) {
        segments.push_back("The%20segment%20number%20" + std::to_string(i) +
                           "%20of%20a%20longer%20text%20that%20is%20translated.%0D%0A");
    }
    std::size_t i = 0;
    // Measured with its own clock across all iterations, so us_per_segment is the plain average
    // cost of handleSegment, including its round trip to the instant server.
    const auto started = Clock::now();
    for (auto _ : state) {
        client.handleSegment(segments[i++ % segments.size()]);
    }
    const double micros = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
    state.counters["us_per_segment"] = micros / static_cast<double>(state.iterations());
    state.counters["messages"] = sink.m_messages;
    state.counters["output_bytes"] = static_cast<double>(sink.m_bytes);
}
BENCHMARK(BM_ClientPerSegment)->Iterations(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
