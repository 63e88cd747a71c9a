// The page's substring search at a million terms, on SQLite and on PostgreSQL, through
// lindora-dictd and the real client: the seed terminology plus 1,000,000 generated terms
// (two seed terms joined; every fourth a Chinese word of two seed meanings joined), the
// same rows in both databases.
//
//   build-x/bench/bench_SubstringScaleBench   (needs the target lindora-dictd built and
//   PostgreSQL 15 for the PostgreSQL half; the seed run/seed-terms.sqlite is built when
//   missing, LINDORA_TERMS_DB names another)
//
// For each kind of look-up (a match, a common trigram, no match, one and two Chinese
// characters) the page's statement, answered from the substring indexes, and beside it
// the scan: the same pattern on substr(单词,1), which no index serves (on PostgreSQL
// that LIKE compares ASCII case too; the cost of the scan is the same). Counters
// median_ms and p99_ms are the figures (goal: median under 5 ms, p99 under 20 ms);
// on PostgreSQL also the page's default slice and an exact look-up (goal: median under
// 2 ms), and on both 8 clients doing exact look-ups (items_per_second: requests).
#include "DictdBenchSupport.h"
#include "DictdQueryTiming.h"
#include "PostgresDictionaryStore.h"
#include "SqliteSubstringIndex.h"
#include "dictionary/RemoteDbClient.h"
#include "testsupport/PostgresServer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sqlite3.h>
#include <sstream>

namespace {

using namespace lindora;
using namespace lindora::bench;
using Clock = std::chrono::steady_clock;

constexpr int kGenerated = 1'000'000;

struct Backend {
    std::string name;
    std::unique_ptr<bench::DictdChild> service;
};
std::vector<Backend> g_backends;
std::unique_ptr<test::PostgresServer> g_postgres;
std::vector<std::string> g_words;  // real terms, for exact look-ups
std::vector<std::string> g_pieces; // substrings of real terms

// The generated rows, from the seed's rows in 编号 order (w: i, word, meaning), as one
// statement each dialect runs alike.
std::string generateRows(const std::string& numbers)
{
    return "INSERT INTO 词汇表 (编号, 单词, 词义, 语种, 类别, 地域) SELECT 3000000 + x, "
           "CASE WHEN x % 4 = 0 THEN a.meaning || b.meaning ELSE a.word || ' ' || b.word END, "
           "a.meaning || b.meaning, CASE WHEN x % 4 = 0 THEN '中文' ELSE '英语' END, '通用', '中国大陆' "
           "FROM " +
           numbers +
           " JOIN w AS a ON a.i = (x * 7919) % (SELECT count(*) FROM w) + 1"
           " JOIN w AS b ON b.i = (x * 104729) % (SELECT count(*) FROM w) + 1";
}

const char* kWords = "CREATE TEMP TABLE w AS SELECT row_number() OVER (ORDER BY 编号) AS i, 单词 AS word, "
                     "词义 AS meaning FROM 词汇表 WHERE length(单词) <= 40 AND length(词义) <= 8";

bool sqliteExec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "SQLite: %s\n", message ? message : "?");
        sqlite3_free(message);
        return false;
    }
    return true;
}

// The seed plus the generated rows, and the substring index built over them.
bool prepareSqlite(const std::string& database)
{
    sqlite3* db = nullptr;
    sqlite3_open(database.c_str(), &db);
    const auto started = Clock::now();
    bool ok =
        sqliteExec(db, "PRAGMA journal_mode = WAL") && sqliteExec(db, kWords) &&
        sqliteExec(db, generateRows("(WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE "
                                    "x < " +
                                    std::to_string(kGenerated) + ") SELECT x FROM n) AS n"));
    std::string error;
    ok = ok && SqliteSubstringIndex::ensure(
                   db, [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }, error);
    if (!error.empty()) {
        std::fprintf(stderr, "substring index: %s\n", error.c_str());
    }
    sqlite3_close(db);
    std::fprintf(stderr, "SQLite: %d terms generated and indexed in %.0f s\n", kGenerated,
                 std::chrono::duration<double>(Clock::now() - started).count());
    return ok;
}

// The same rows in a database of the PostgreSQL server: the seed copied as lindora-dictd
// --seed copies it, the generated rows in one statement, the indexes built after them.
std::string preparePostgres(const std::string& seed)
{
    const auto started = Clock::now();
    const std::string uri = g_postgres->createDictionary("bench");
    if (uri.empty()) {
        std::fprintf(stderr, "PostgreSQL: %s\n", g_postgres->error().c_str());
        return {};
    }
    {
        PostgresDictionaryStore store(uri, DictdLimits{}, nullptr);
        std::size_t copied = 0;
        std::string error;
        if (!store.copyFrom(seed, copied, error)) {
            std::fprintf(stderr, "PostgreSQL seed: %s\n", error.c_str());
            return {};
        }
    }
    std::ifstream in(std::string(LINDORA_SOURCE_DIR) + "/data/postgresql-schema.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    std::string error;
    if (!g_postgres->exec(
            "DROP INDEX 词汇表_单词, 词汇表_单词_trigram, 词汇表_单词_wide; " + std::string(kWords) + "; " +
                generateRows("generate_series(1::bigint, " + std::to_string(kGenerated) + ") AS n(x)") +
                "; SET client_min_messages = warning; SET maintenance_work_mem = '256MB'; " + schema.str() +
                "; ANALYZE 词汇表",
            "bench", &error)) {
        std::fprintf(stderr, "PostgreSQL: %s\n", error.c_str());
        return {};
    }
    std::fprintf(stderr, "PostgreSQL: seed copied, %d terms generated and indexed in %.0f s\n", kGenerated,
                 std::chrono::duration<double>(Clock::now() - started).count());
    return uri;
}

struct LookUp {
    const char* name;
    std::vector<std::string> patterns; // taken in turn
};

std::vector<LookUp> lookUps()
{
    return {
        {"match", g_pieces},
        {"common_trigram", {"ing", "ion", "ter", "the"}},
        {"no_match", {"qqzzxj"}},
        {"chinese_1", {"水", "人", "大", "银"}},
        {"chinese_2", {"银行", "中国", "电话", "学生"}},
    };
}

void registerBenchmarks(const Backend& backend)
{
    for (const LookUp& look : lookUps()) {
        const auto patterns = look.patterns;
        benchmark::RegisterBenchmark((backend.name + "/substring/" + look.name + "/index").c_str(),
                                     [&backend, patterns](benchmark::State& state) {
                                         timedQueries(
                                             state, backend.service->port(), [&patterns](std::size_t i) {
                                                 return "SELECT TOP 100 * FROM 词汇表 WHERE 单词 LIKE'%" +
                                                        patterns[i % patterns.size()] + "%'";
                                             });
                                     })
            ->Iterations(200)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (backend.name + "/substring/" + look.name + "/scan").c_str(),
            [&backend, patterns](benchmark::State& state) {
                timedQueries(state, backend.service->port(), [&patterns](std::size_t i) {
                    return "SELECT TOP 100 * FROM 词汇表 WHERE substr(单词,1) LIKE'%" +
                           patterns[i % patterns.size()] + "%'";
                });
            })
            ->Iterations(20)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark((backend.name + "/default_slice").c_str(),
                                 [&backend](benchmark::State& state) {
                                     timedQueries(state, backend.service->port(), [](std::size_t) {
                                         return std::string(
                                             "SELECT * FROM 词汇表 WHERE 编号>435468 and 编号<435568");
                                     });
                                 })
        ->Iterations(1000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((backend.name + "/exact").c_str(),
                                 [&backend](benchmark::State& state) {
                                     timedQueries(state, backend.service->port(), [](std::size_t i) {
                                         return "SELECT * FROM 词汇表 WHERE 单词='" +
                                                g_words[i % g_words.size()] + "'";
                                     });
                                 })
        ->Iterations(1000)
        ->Unit(benchmark::kMicrosecond);
    // 8 clients, each on its own connection, doing exact look-ups (3 requests each:
    // query, read all, close); items_per_second counts requests
    benchmark::RegisterBenchmark(
        (backend.name + "/8_clients").c_str(),
        [&backend](benchmark::State& state) {
            RemoteDbClient client;
            if (!client.Connect("127.0.0.1", backend.service->port(), 60000)) {
                state.SkipWithError("cannot connect");
                return;
            }
            std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
            for (auto _ : state) {
                fillList(client, "SELECT * FROM 词汇表 WHERE 单词='" + g_words[i++ % g_words.size()] + "'");
            }
            state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3);
        })
        ->Threads(8)
        ->Iterations(1000)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string folder;
    const std::string database = bench::copySeedDatabase(folder);
    const std::string seed = folder + "/seed.sqlite";
    std::filesystem::copy_file(database, seed);
    g_words = sampleWords(database, 2000, "编号 < 3000000");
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
    if (!prepareSqlite(database)) {
        return 1;
    }
    g_backends.reserve(2);
    g_backends.push_back({"sqlite", std::make_unique<bench::DictdChild>(database)});
    if (const std::string why = test::PostgresServer::unavailableReason(); !why.empty()) {
        std::fprintf(stderr, "PostgreSQL benchmarks skipped: %s\n", why.c_str());
    } else {
        g_postgres = std::make_unique<test::PostgresServer>();
        const std::string uri = g_postgres->running() ? preparePostgres(seed) : std::string();
        if (uri.empty()) {
            std::fprintf(stderr, "PostgreSQL benchmarks skipped: %s\n", g_postgres->error().c_str());
        } else {
            g_backends.push_back(
                {"postgres", std::make_unique<bench::DictdChild>(uri, 0, folder + "/pg-dictd.log")});
        }
    }
    for (const Backend& backend : g_backends) {
        registerBenchmarks(backend);
    }
    benchmark::RunSpecifiedBenchmarks();
    for (Backend& backend : g_backends) {
        backend.service->stop(SIGTERM);
    }
    g_backends.clear();
    g_postgres.reset();
    std::filesystem::remove_all(folder);
    benchmark::Shutdown();
    return 0;
}
