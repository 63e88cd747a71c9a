// The terminology check of "专 业" end to end: a 10,000-word English source and its
// translation checked against lindora-dictd over a copy of the full seed terminology
// (run/seed-terms.sqlite), through a connection of the check's own, as the text page runs it.
// Counters: requests to the service (goal: at most 50), phrases looked up, terms found,
// terms missing, the service's CPU time a check. Goal: under 200 ms a check.
//
//   build/bench/bench_TermCheckBench
#include "DictdBenchSupport.h"
#include "dictionary/DictionarySession.h"
#include "translate/DictionaryTermLookup.h"
#include "translate/TermCheck.h"

#include <benchmark/benchmark.h>
#include <random>
#include <sqlite3.h>

namespace {

using namespace lindora;

constexpr int kWords = 10000;

struct Sample {
    std::string source;
    std::string translation;
};

// Terms of one or two plain words with their preferred meaning, from the seed itself.
std::vector<std::pair<std::string, std::string>> vocabulary(const std::string& database, int count)
{
    std::vector<std::pair<std::string, std::string>> words;
    sqlite3* db = nullptr;
    sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    // every 40th general term, so the vocabulary spans the table
    sqlite3_prepare_v2(
        db,
        "SELECT 单词, 词义 FROM 词汇表 WHERE 类别='通用' AND 地域='中国大陆' AND 编号 % 40 = 0 "
        "AND 单词 NOT GLOB '*[^a-z ]*' AND length(单词) BETWEEN 3 AND 20 AND 单词 NOT LIKE '% % %' "
        "AND 单词 NOT LIKE 'to %' ORDER BY 编号 LIMIT ?",
        -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, count);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        words.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return words;
}

// English-like text: sentences of 8 to 20 words, a comma after one word in sixteen, two
// words in five function words, the rest drawn from the vocabulary with a Zipf law (a
// few terms often, most rarely); five sentences a paragraph. The translation writes each term's meaning,
// except one term in twenty, which a translator left out or rendered otherwise.
Sample makeSample(const std::string& database)
{
    const auto words = vocabulary(database, 3000);
    const char* functionWords[] = {"the", "of",   "and", "to", "in",  "a",    "is",   "that", "for",   "it",
                                   "as",  "with", "by",  "on", "not", "this", "from", "or",   "which", "be"};
    std::vector<double> weights;
    for (std::size_t r = 1; r <= words.size(); ++r) {
        weights.push_back(1.0 / static_cast<double>(r));
    }
    std::mt19937 random(20240613);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> sentenceLength(8, 20);
    std::uniform_int_distribution<std::size_t> function(0, std::size(functionWords) - 1);

    Sample sample;
    int written = 0;
    int sentences = 0;
    while (written < kWords) {
        const int length = sentenceLength(random);
        for (int w = 0; w < length && written < kWords; ++w, ++written) {
            std::string word;
            if (percent(random) < 40) {
                word = functionWords[function(random)];
            } else {
                const auto& [term, meaning] = words[pick(random)];
                word = term;
                if (percent(random) >= 5) {
                    sample.translation += meaning;
                }
            }
            if (w == 0) {
                word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            }
            sample.source += (w == 0 ? "" : " ") + word;
            if (w + 1 < length && percent(random) < 6) {
                sample.source += ",";
                sample.translation += "，";
            }
        }
        sample.source += ". ";
        sample.translation += "。";
        if (++sentences % 5 == 0) {
            sample.source += "\n\n";
            sample.translation += "\n\n";
        }
    }
    return sample;
}

struct Fixture {
    std::string folder;
    std::string database = bench::copySeedDatabase(folder);
    bench::DictdChild service{database};
    Sample sample = makeSample(database);

    ~Fixture()
    {
        // the service first: it removes its own files as it closes the database
        service.stop(SIGTERM);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// CPU time the service has used so far (user and system), in milliseconds.
double serviceCpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field); // utime, stime
        }
    }
    return ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_TermCheckAgainstDictd(benchmark::State& state)
{
    Fixture& f = fixture();
    DictionaryOptions options;
    options.port = f.service.port();
    DictionaryTermCheck check("127.0.0.1", options);
    TermCheckResult result;
    const double cpuBefore = serviceCpuMs(f.service.pid());
    for (auto _ : state) {
        result = check.run(f.sample.source, f.sample.translation);
        benchmark::DoNotOptimize(result);
    }
    state.counters["service_cpu_ms"] =
        (serviceCpuMs(f.service.pid()) - cpuBefore) / static_cast<double>(state.iterations());
    if (result.status != TermCheckResult::Status::Done) {
        state.SkipWithError("the check failed");
        return;
    }
    state.counters["requests"] = static_cast<double>(check.requests());
    state.counters["phrases"] = static_cast<double>(term_check::Candidates(f.sample.source).size());
    state.counters["terms"] = static_cast<double>(result.rows.size());
    state.counters["missing"] = result.missing;
}
BENCHMARK(BM_TermCheckAgainstDictd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same lookups over two connections opened once: what a fresh connection's cold
// page cache in the service costs a check (the check opens its connections anew, so it
// holds none while the translator works).
void BM_TermCheckOverOpenConnections(benchmark::State& state)
{
    Fixture& f = fixture();
    RemoteDbClient a, b;
    a.Connect("127.0.0.1", f.service.port(), 30000);
    b.Connect("127.0.0.1", f.service.port(), 30000);
    const double cpuBefore = serviceCpuMs(f.service.pid());
    for (auto _ : state) {
        DictionaryTermLookup remote({&a, &b});
        benchmark::DoNotOptimize(CheckTerms(f.sample.source, f.sample.translation, remote));
    }
    state.counters["service_cpu_ms"] =
        (serviceCpuMs(f.service.pid()) - cpuBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TermCheckOverOpenConnections)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The check's own work without the service: phrases, matching and the search of the
// meanings, over the rows the service answered.
class CachedLookup final : public TermLookup {
public:
    explicit CachedLookup(std::vector<TermEntry> rows) : m_rows(std::move(rows)) {}
    std::optional<std::vector<TermEntry>> lookUp(const std::vector<std::string>&, std::stop_token) override
    {
        return m_rows;
    }

private:
    std::vector<TermEntry> m_rows;
};

void BM_TermCheckWithoutTheService(benchmark::State& state)
{
    Fixture& f = fixture();
    RemoteDbClient client;
    if (!client.Connect("127.0.0.1", f.service.port(), 30000)) {
        state.SkipWithError("no service");
        return;
    }
    DictionaryTermLookup remote({&client});
    CachedLookup cached(*remote.lookUp(term_check::Candidates(f.sample.source), {}));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CheckTerms(f.sample.source, f.sample.translation, cached));
    }
}
BENCHMARK(BM_TermCheckWithoutTheService)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
