// lindora-dictd over the full seed terminology on loopback, through the real client:
// the page's default slice (query, read all, close), an exact lookup, a "模糊查询"
// substring lookup, and requests per second with 8 concurrent clients.
//
//   build-x/bench/bench_DictdBench   (needs the target lindora-dictd built; the seed
//   database run/seed-terms.sqlite is built when missing, LINDORA_TERMS_DB names another)
//
// Per-operation latencies are measured one by one; the counters median_ms and p99_ms
// are the figures to compare with the goals (slice < 2 ms, exact < 5 ms, 模糊 < 100 ms;
// the slice beside a hostile client < 100 ms at its worst). The service runs with its
// default limits (statement time limit, authorizer, memory budget).
#include "DictdBenchSupport.h"
#include "DictdQueryTiming.h"
#include "dictionary/RemoteDbClient.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <thread>

namespace {

using namespace lindora;
using namespace lindora::bench;
using Clock = std::chrono::steady_clock;

std::unique_ptr<bench::DictdChild> g_service;
std::vector<std::string> g_words;  // real terms, for exact lookups
std::vector<std::string> g_pieces; // substrings of real terms, for 模糊查询

void BM_PageDefaultSlice(benchmark::State& state)
{
    timedQueries(state, g_service->port(), [](std::size_t) {
        return std::string("SELECT * FROM 词汇表 WHERE 编号>435468 and 编号<435568");
    });
}
BENCHMARK(BM_PageDefaultSlice)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_ExactLookup(benchmark::State& state)
{
    timedQueries(state, g_service->port(), [](std::size_t i) {
        return "SELECT * FROM 词汇表 WHERE 单词='" + g_words[i % g_words.size()] + "'";
    });
}
BENCHMARK(BM_ExactLookup)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_FuzzyLookup(benchmark::State& state)
{
    timedQueries(state, g_service->port(), [](std::size_t i) {
        return "SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%" + g_pieces[i % g_pieces.size()] + "%'";
    });
}
BENCHMARK(BM_FuzzyLookup)->Iterations(200)->Unit(benchmark::kMillisecond);

// The worst substring: one that matches nothing, so every row is scanned.
void BM_FuzzyLookupNoMatch(benchmark::State& state)
{
    timedQueries(state, g_service->port(), [](std::size_t) {
        return std::string("SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%qqzzxj%'");
    });
}
BENCHMARK(BM_FuzzyLookupNoMatch)->Iterations(50)->Unit(benchmark::kMillisecond);

// The terminology check's statement: the rows of a document's words, 50 at a time.
void BM_TermCheckQuery(benchmark::State& state)
{
    timedQueries(state, g_service->port(),
                 [](std::size_t i) {
                     std::string statement = "SELECT 单词,词义,类别,地域 FROM 词汇表 WHERE 单词 IN (";
                     for (std::size_t k = 0; k < 50; ++k) {
                         statement += (k ? ",'" : "'") + g_words[(i * 50 + k) % g_words.size()] + "'";
                     }
                     return statement + ")";
                 },
                 {1, 2, 3, 4});
}
BENCHMARK(BM_TermCheckQuery)->Iterations(500)->Unit(benchmark::kMicrosecond);

// The page's start-up query while another client sends runaway statements without
// pause (each ends at the service's time limit), one a read and one holding the write
// lock: the page must not wait for them.
void BM_PageDefaultSliceBesideHostileClient(benchmark::State& state)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> hostile;
    for (const char* statement :
         {"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c",
          "UPDATE 词汇表 SET 词义=词义 WHERE 编号>(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 "
          "FROM c) "
          "SELECT count(*) FROM c)"}) {
        hostile.emplace_back([&stop, statement] {
            RemoteDbClient client;
            if (!client.Connect("127.0.0.1", g_service->port(), 60000)) {
                return;
            }
            while (!stop) {
                client.Execute(statement);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    timedQueries(state, g_service->port(), [](std::size_t) {
        return std::string("SELECT * FROM 词汇表 WHERE 编号>435468 and 编号<435568");
    });
    stop = true;
    for (auto& t : hostile) {
        t.join();
    }
}
BENCHMARK(BM_PageDefaultSliceBesideHostileClient)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// 8 clients, each on its own connection, doing exact lookups (3 requests each: query,
// read all, close); items_per_second counts requests.
void BM_ConcurrentClients(benchmark::State& state)
{
    RemoteDbClient client;
    if (!client.Connect("127.0.0.1", g_service->port(), 60000)) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
    for (auto _ : state) {
        fillList(client, "SELECT * FROM 词汇表 WHERE 单词='" + g_words[i++ % g_words.size()] + "'");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3);
}
BENCHMARK(BM_ConcurrentClients)->Threads(8)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string folder;
    const std::string database = bench::copySeedDatabase(folder);
    g_words = sampleWords(database, 2000);
    std::mt19937 random(42);
    for (const auto& w : g_words) {
        if (w.size() >= 4) {
            const std::size_t length = 3 + random() % 3;
            const std::size_t start = random() % (w.size() - std::min(length, w.size() - 1));
            const std::string piece = w.substr(start, length);
            if (piece.find('%') == std::string::npos && piece.find('_') == std::string::npos) {
                g_pieces.push_back(piece);
            }
        }
    }
    g_service = std::make_unique<bench::DictdChild>(database);
    benchmark::RunSpecifiedBenchmarks();
    std::fprintf(stderr, "service peak memory (VmHWM): %ld KiB\n", g_service->peakMemoryKiB());
    g_service->stop(SIGTERM);
    g_service.reset();
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}
