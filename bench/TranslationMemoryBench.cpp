// What the translation server's memory and live terminology cost and save. The
// built lindora-translated (and lindora-dictd) run as child processes on
// 127.0.0.1; a LibreTranslate-compatible stand-in in this process answers at once
// and counts what reaches it.
//
//   bench_TranslationMemoryBench [--benchmark_filter=...]
//
// Sizes (environment, for a quick run): LINDORA_BENCH_DOCUMENTS (1000),
// LINDORA_BENCH_MEMORY_ENTRIES (1000000), LINDORA_BENCH_TERMS (100000),
// LINDORA_BENCH_TERM_CHANGES (100).
//
// BM_BatchRerunThroughMemory: a full-export batch of small documents (three
// paragraphs each, none shared with another document), run twice through the
// upstream backend with a fresh memory. Reported: upstream requests of each run
// (goal for the second: 0), ms_per_doc of each run, and ms_per_doc of the same
// batch through the glossary backend without a memory (goal: the second run costs
// no more per document).
//
// BM_MemoryLookUp: a memory of LINDORA_BENCH_MEMORY_ENTRIES entries. Reported:
// the look-up inside the server (TranslationMemory::find over the SQLite file,
// p50/p99, goal p99 under 1 ms), and whole requests answered from the memory by
// lindora-translated over loopback with 1 and 4 keep-alive clients: p50/p99 of
// the handling time the server logs for each request (*_server_*) and at the
// clients (*_client_*, loopback and scheduling included), upstream requests (0);
// the same for a server without a memory that sends the texts back (nomemory_*).
//
// BM_TermReachesGlossary: lindora-translated (glossary backend) and lindora-dictd
// on one terminology of LINDORA_BENCH_TERMS terms; 4 clients translate without
// pause while terms are added through lindora-dictd's protocol, one after the
// other. Reported: the time from the add's reply to the first translation that
// uses the term (median and max, goal under 1 s), and the clients' p50/p99/max
// meanwhile.

#include "BatchBenchSupport.h"
#include "ServiceBenchSupport.h"
#include "SqliteMemoryStore.h"
#include "TranslationMemory.h"
#include "batch/BatchJob.h"
#include "dictionary/RemoteDbClient.h"
#include "dictionary/TermsSchema.h"
#include "documents/DocumentReader.h"
#include "documents/DocumentReaderHandle.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <httplib.h>
#include <random>
#include <regex>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace lindora::bench;
namespace fs = std::filesystem;

const std::string kTranslated = LINDORA_BINARY_DIR "/services/translated/lindora-translated";
const std::string kDictd = LINDORA_BINARY_DIR "/services/dictd/lindora-dictd";

int sizeFromEnvironment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

double percentile(std::vector<double>& values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Percent-encodes a form value (every byte but letters and digits).
std::string formValue(const std::string& text)
{
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A LibreTranslate-compatible server that answers at once and counts the requests.
class CountingUpstream final {
public:
    CountingUpstream()
    {
        m_server.Post("/translate", [this](const httplib::Request&, httplib::Response& response) {
            ++m_requests;
            response.set_content(R"({"translatedText":"\u673a\u5668\u8bd1\u6587"})", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~CountingUpstream()
    {
        m_server.stop();
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    long long requests() const { return m_requests.load(); }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<long long> m_requests{0};
};

// The handling times (ms) of the requests answered 200 on POST /langtext in a
// part of the server's log.
std::vector<double> handlingMilliseconds(const std::string& log)
{
    static const std::regex line(R"( POST /langtext 200 \d+B>\d+B ([0-9.]+)ms)");
    std::vector<double> times;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
        times.push_back(std::stod((*it)[1]));
    }
    return times;
}

// A terminology database of count generated one-word terms.
void writeTerms(const std::string& path, int count)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, lindora::kTermsSchema, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO 词汇表 VALUES (?, ?, '术语', '英语', '通用', '中国大陆')", -1, &insert,
                       nullptr);
    for (int i = 1; i <= count; ++i) {
        const std::string term = "term" + std::to_string(i) + "x";
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, term.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// ---------------------------------------------------------------------------

class DiscardingSink final : public lindora::BatchSink {
public:
    void appendText(std::string_view) override {}
    void appendTo(lindora::BatchBox, std::string_view) override {}
    void clear(lindora::BatchBox) override {}
    void setProgress(int) override {}
    lindora::MessageAnswer showMessage(const lindora::Message&) override
    {
        ++messages;
        return lindora::MessageAnswer::Ok;
    }
    void jobFinished() override {}
    int messages = 0;
};

// Seconds of one full-export run of the folders' documents through the server.
double runBatch(const SmallDocumentFolders& folders, int port, DiscardingSink& sink)
{
    lindora::TranslationSettings settings;
    settings.setServerAddress("127.0.0.1");
    settings.setFullExportDirectory(folders.out);
    lindora::DocumentReaderHandle handle;
    const auto started = std::chrono::steady_clock::now();
    lindora::BatchJob job(settings, sink, handle, lindora::DocumentReader::SystemConverters(), port);
    job.run({lindora::BatchKind::FullExport, folders.in, folders.list, "*.*", {}}, {}, {});
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void BM_BatchRerunThroughMemory(benchmark::State& state)
{
    const int count = sizeFromEnvironment("LINDORA_BENCH_DOCUMENTS", 1000);
    const SmallDocumentFolders folders(count, true);
    const std::string work = MakeTempDir("lindora-memory-bench");
    CountingUpstream upstream;
    DiscardingSink sink;
    for (auto _ : state) {
        ServiceChild server(kTranslated,
                            {"--backend", "upstream", "--upstream-url", upstream.url(), "--memory",
                             work + "/memory.sqlite"},
                            work + "/translated.log");
        const double first = runBatch(folders, server.port(), sink);
        const long long firstRequests = upstream.requests();
        const double second = runBatch(folders, server.port(), sink);
        state.counters["upstream_requests_run1"] = static_cast<double>(firstRequests);
        state.counters["upstream_requests_run2"] = static_cast<double>(upstream.requests() - firstRequests);
        state.counters["ms_per_doc_run1"] = first * 1e3 / count;
        state.counters["ms_per_doc_run2"] = second * 1e3 / count;
        state.SetIterationTime(second);
    }
    {
        writeTerms(work + "/terms.sqlite", 1000);
        ServiceChild glossary(kTranslated, {"--database", work + "/terms.sqlite"}, work + "/glossary.log");
        state.counters["glossary_ms_per_doc"] = runBatch(folders, glossary.port(), sink) * 1e3 / count;
    }
    state.counters["docs"] = count;
    state.counters["messages"] = sink.messages;
    fs::remove_all(work);
}
BENCHMARK(BM_BatchRerunThroughMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------

std::string memorySource(int i)
{
    return "Segment " + std::to_string(i) + " of the memory, a sentence of an ordinary length for a document.";
}

void BM_MemoryLookUp(benchmark::State& state)
{
    const int entries = sizeFromEnvironment("LINDORA_BENCH_MEMORY_ENTRIES", 1000000);
    const std::string work = MakeTempDir("lindora-memory-bench");
    const std::string path = work + "/memory.sqlite";
    {
        const auto started = std::chrono::steady_clock::now();
        lindora::storage::SqliteMemoryStore store;
        std::string error;
        auto import = store.open(path, &error) ? store.beginImport(&error) : nullptr;
        if (!import) {
            state.SkipWithError(("cannot make the memory: " + error).c_str());
            return;
        }
        for (int i = 0; i < entries; ++i) {
            bool replaced = false;
            const lindora::storage::MemoryEntry entry{
                "lienzh", memorySource(i), "记忆中的第" + std::to_string(i) + "段译文。",
                lindora::storage::MemoryOrigin::Machine, 1700000000, 1700000000, std::nullopt, 0};
            if (!import->add(entry, &replaced, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        if (!import->commit(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["fill_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, entries - 1);

    // the look-up as the server makes it, its uses written in the background
    {
        lindora::storage::SqliteMemoryStore store;
        std::string error;
        store.open(path, &error);
        lindora::translated::TranslationMemory memory(store, [](std::string_view) {});
        std::vector<double> micros;
        int misses = 0;
        for (int i = 0; i < 100000; ++i) {
            const std::string source = memorySource(pick(rng));
            const auto t0 = std::chrono::steady_clock::now();
            if (!memory.find("lienzh", source, true)) {
                ++misses;
            }
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
        state.counters["find_p50_us"] = percentile(micros, 0.50);
        state.counters["find_p99_us"] = percentile(micros, 0.99);
        state.counters["find_max_us"] = micros.back();
        state.counters["find_misses"] = misses;
    }

    // whole requests answered from the memory, and for comparison the same requests
    // to a server without a memory that sends every text back as it is (the
    // glossary backend without terms): what the server costs whatever it answers
    CountingUpstream upstream;
    const auto measure = [&](const ServiceChild& server, const std::string& name, bool fromMemory) {
        for (const int clients : {1, 4}) {
            const std::size_t logBefore = server.log().size();
            std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c) {
                threads.emplace_back([&, c] {
                    KeepAliveClient client(server.port());
                    std::mt19937 mine(static_cast<unsigned>(c + 1));
                    std::uniform_int_distribution<int> which(0, entries - 1);
                    for (int i = 0; i < 5000; ++i) {
                        const int n = which(mine);
                        const std::string body = "text=" + formValue(memorySource(n)) + "&lan=lienzh";
                        const auto t0 = std::chrono::steady_clock::now();
                        const std::string reply = client.post(body);
                        latencies[static_cast<std::size_t>(c)].push_back(
                            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                                .count());
                        if (reply != (fromMemory ? "记忆中的第" + std::to_string(n) + "段译文。" : memorySource(n))) {
                            ++wrong;
                        }
                    }
                });
            }
            for (auto& t : threads) {
                t.join();
            }
            std::vector<double> all;
            for (const auto& l : latencies) {
                all.insert(all.end(), l.begin(), l.end());
            }
            const std::string prefix = name + "_" + std::to_string(clients) + "c_";
            state.counters[prefix + "client_p50_us"] = percentile(all, 0.50);
            state.counters[prefix + "client_p99_us"] = percentile(all, 0.99);
            state.counters[prefix + "wrong"] = wrong.load();
            // the server writes each request's line as it answers
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::vector<double> handled = handlingMilliseconds(server.log().substr(logBefore));
            state.counters[prefix + "logged"] = static_cast<double>(handled.size());
            state.counters[prefix + "server_p50_ms"] = percentile(handled, 0.50);
            state.counters[prefix + "server_p99_ms"] = percentile(handled, 0.99);
        }
    };
    for (auto _ : state) {
        {
            const ServiceChild server(kTranslated,
                                      {"--backend", "upstream", "--upstream-url", upstream.url(), "--memory", path},
                                      work + "/translated.log");
            measure(server, "memory", true);
        }
        const ServiceChild plain(kTranslated, {}, work + "/plain.log");
        measure(plain, "nomemory", false);
    }
    state.counters["entries"] = entries;
    state.counters["upstream_requests"] = static_cast<double>(upstream.requests());
    fs::remove_all(work);
}
BENCHMARK(BM_MemoryLookUp)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------

void BM_TermReachesGlossary(benchmark::State& state)
{
    const int terms = sizeFromEnvironment("LINDORA_BENCH_TERMS", 100000);
    const int changes = sizeFromEnvironment("LINDORA_BENCH_TERM_CHANGES", 100);
    const std::string work = MakeTempDir("lindora-memory-bench");
    const std::string database = work + "/terms.sqlite";
    writeTerms(database, terms);
    ServiceChild dictd(kDictd, {"--database", database}, work + "/dictd.log");
    ServiceChild server(kTranslated, {"--database", database}, work + "/translated.log");
    lindora::RemoteDbClient dictionary;
    if (!dictionary.Connect("127.0.0.1", dictd.port(), 10000)) {
        state.SkipWithError("cannot reach lindora-dictd");
        return;
    }
    // what the clients send: a paragraph of known terms and ordinary words
    std::string paragraph;
    for (int i = 1; paragraph.size() < 1000; i += 997) {
        paragraph += "the term" + std::to_string(i % terms + 1) + "x of a document, ";
    }
    const std::string body = "text=" + formValue(paragraph) + "&lan=lienzh";

    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> latencies(4);
    std::atomic<int> failures{0};
    std::vector<double> reach;
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (std::size_t c = 0; c < latencies.size(); ++c) {
            clients.emplace_back([&, c] {
                KeepAliveClient client(server.port());
                while (!stop) {
                    const auto t0 = std::chrono::steady_clock::now();
                    if (client.post(body).empty()) {
                        ++failures;
                    }
                    latencies[c].push_back(
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
                }
            });
        }
        KeepAliveClient probe(server.port());
        for (int i = 0; i < changes; ++i) {
            const std::string word = "zorblax" + std::to_string(i);
            const std::string meaning = "佐布拉克斯" + std::to_string(i);
            const std::string probeBody = "text=" + formValue("the " + word + " engine") + "&lan=lienzh";
            if (!dictionary.Execute("insert into 词汇表 (单词,词义,语种,类别,地域) values ('" + word + "','" +
                                    meaning + "','英语','通用','中国大陆')")) {
                ++failures;
                continue;
            }
            const auto added = std::chrono::steady_clock::now();
            double waited = 0;
            while (probe.post(probeBody).find(meaning) == std::string::npos && waited < 10000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - added).count();
            }
            reach.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - added).count());
        }
        stop = true;
        for (auto& t : clients) {
            t.join();
        }
    }
    std::vector<double> all;
    for (const auto& l : latencies) {
        all.insert(all.end(), l.begin(), l.end());
    }
    state.counters["terms"] = terms;
    state.counters["changes"] = static_cast<double>(reach.size());
    state.counters["reach_median_ms"] = percentile(reach, 0.5);
    state.counters["reach_max_ms"] = reach.empty() ? 0 : reach.back();
    state.counters["client_requests"] = static_cast<double>(all.size());
    state.counters["client_p50_us"] = percentile(all, 0.50);
    state.counters["client_p99_us"] = percentile(all, 0.99);
    state.counters["client_max_us"] = all.empty() ? 0 : all.back();
    state.counters["failures"] = failures.load();
    fs::remove_all(work);
}
BENCHMARK(BM_TermReachesGlossary)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
