#pragma once
// Timing the page's statements against a running lindora-dictd through the real client:
// sample words from a terms database, one query at a time, median/p99/max counters.

#include "dictionary/RemoteDbClient.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sqlite3.h>
#include <string>
#include <vector>

namespace lindora::bench {

inline const std::vector<int> kAllFields = {1, 2, 3, 4, 5, 6};

// count random 单词 without quotes from a SQLite terms file; condition narrows the rows
// further ("编号 < 3000000"), an SQL expression of the benchmark's own.
inline std::vector<std::string> sampleWords(const std::string& database, int count,
                                            const std::string& condition = "1")
{
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "SELECT 单词 FROM 词汇表 WHERE instr(单词,'''')=0 AND " + condition +
                            " ORDER BY random() LIMIT " + std::to_string(count);
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
}

inline void reportLatencies(benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty()) {
        return;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

// Query, read every row, close: what the page does for a list. The rows read.
inline std::size_t fillList(RemoteDbClient& client, const std::string& statement,
                            const std::vector<int>& fields = kAllFields)
{
    const int rs = client.Query(statement);
    std::vector<std::string> values;
    client.ReadAll(rs, fields, values);
    client.CloseRecordSet(rs);
    return values.size() / fields.size();
}

// One connection to the service on port; each iteration fills the list of next(i) and
// is timed alone. Counters: rows_per_op and the latencies.
template <typename Statement>
void timedQueries(benchmark::State& state, int port, Statement next,
                  const std::vector<int>& fields = kAllFields)
{
    using Clock = std::chrono::steady_clock;
    RemoteDbClient client;
    if (!client.Connect("127.0.0.1", port, 60000)) {
        state.SkipWithError("cannot connect");
        return;
    }
    std::vector<double> ms;
    std::size_t rows = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string statement = next(i++);
        const auto start = Clock::now();
        rows += fillList(client, statement, fields);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["rows_per_op"] =
        static_cast<double>(rows) / static_cast<double>(std::max<std::size_t>(i, 1));
    reportLatencies(state, ms);
}

} // namespace lindora::bench
