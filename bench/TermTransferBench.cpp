// Term files in and out of 词汇表 through lindora-dictd, over a copy of the full seed
// terminology (187,291 rows):
//   - ImportTbx: a generated TBX of 100,000 concepts (an English and a Chinese term, a
//     subject field; every tenth concept with a German term too, every hundredth one
//     the seed has already), read, previewed against the table and written in batches,
//     as the dictionary page's import does it: the goal is under 10 s, preview included.
//   - ImportWithProgram: the same file through lindora-terms --service, for its peak
//     memory (the program runs the page's core): the goal is under 200 MB.
//   - Export/tbx, csv, tsv: the whole seed through lindora-terms --service: under 5 s
//     each, under 200 MB.
//
//   build-x/bench/bench_TermTransferBench   (needs lindora-dictd and lindora-terms built; the
//   seed database run/seed-terms.sqlite is built when missing, LINDORA_TERMS_DB names another)
#include "DictdBenchSupport.h"
#include "dictionary/RemoteDbClient.h"
#include "dictionary/ServiceTermStore.h"
#include "dictionary/TermFileReader.h"
#include "dictionary/TermFileWriter.h"
#include "dictionary/TermImport.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

using namespace lindora;
using Clock = std::chrono::steady_clock;

const std::string kTermsProgram = LINDORA_BINARY_DIR "/services/terms/lindora-terms";

std::string g_folder;
std::string g_tbx;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Every hundredth concept repeats a seed row, so the preview finds rows that exist.
void writeTbx(const std::string& path, const std::string& seed)
{
    std::vector<std::pair<std::string, std::string>> known;
    sqlite3* db = nullptr;
    sqlite3_open_v2(seed.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT 单词,词义 FROM 词汇表 WHERE 地域='中国大陆' AND 语种='英语' LIMIT 1000",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        known.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                           reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);

    const char* subjects[] = {"医学", "化学", "金融", "法律", "计算机"};
    std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<tbx type=\"TBX-Basic\" style=\"dca\" xml:lang=\"en\" xmlns=\"urn:iso:std:iso:30042:ed-2\">\n"
        "<tbxHeader><fileDesc><sourceDesc><p>generated</p></sourceDesc></fileDesc></tbxHeader>\n"
        "<text><body>\n";
    for (int i = 0; i < 100000; ++i) {
        const std::string n = std::to_string(i);
        std::string word = "generated term " + n;
        std::string meaning = "生成的术语" + n;
        if (i % 100 == 0 && !known.empty()) {
            word = XmlText(known[static_cast<std::size_t>(i / 100) % known.size()].first);
            meaning = XmlText(known[static_cast<std::size_t>(i / 100) % known.size()].second);
        }
        text += "<conceptEntry id=\"c" + n + "\">\n<descrip type=\"subjectField\">" + subjects[i % 5] +
                "</descrip>\n<langSec xml:lang=\"en\"><termSec><term>" + word +
                "</term><termNote type=\"partOfSpeech\">noun</termNote></termSec></langSec>\n";
        if (i % 10 == 5) {
            text +=
                "<langSec xml:lang=\"de\"><termSec><term>Fachbegriff " + n + "</term></termSec></langSec>\n";
        }
        text += "<langSec xml:lang=\"zh-CN\"><termSec><term>" + meaning +
                "</term></termSec></langSec>\n"
                "</conceptEntry>\n";
    }
    text += "</body></text></tbx>\n";
    std::ofstream(path, std::ios::binary) << text;
}

struct ChildRun {
    int status = -1;
    double seconds = 0;
    long peakKiB = 0;
    std::string output;
};

// The program as a child process: its exit status, wall time, peak memory and output.
ChildRun runChild(const std::vector<std::string>& arguments)
{
    const std::string outputFile = g_folder + "/child.out";
    std::vector<std::string> args = arguments;
    std::vector<char*> raw;
    for (auto& a : args) {
        raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    run.seconds = seconds(start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    run.output = bench::readWholeFile(outputFile);
    return run;
}

// A private copy of the seed for one run, removed with its folder afterwards.
struct SeedCopy {
    std::string folder;
    std::string path = bench::copySeedDatabase(folder);
    ~SeedCopy() { std::filesystem::remove_all(folder); }
};

void ImportTbx(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        SeedCopy seed;
        bench::DictdChild service(seed.path);
        RemoteDbClient client;
        if (!client.Connect("127.0.0.1", service.port(), 60000)) {
            state.SkipWithError("cannot connect");
            return;
        }
        ServiceTermStore store(client);
        state.ResumeTiming();

        const auto start = Clock::now();
        const TermFileContent content = ReadTermFile(g_tbx);
        const double read = seconds(start);
        const ImportPlan plan = PlanTermImport(content, "英语", store);
        const double preview = seconds(start);
        const ImportOutcome outcome = RunTermImport(plan.rows, store);
        const double total = seconds(start);

        state.counters["read_s"] = read;
        state.counters["preview_s"] = preview;
        state.counters["write_s"] = total - preview;
        state.counters["total_s"] = total;
        state.counters["rows_written"] = static_cast<double>(outcome.written);
        state.counters["rows_existing"] = static_cast<double>(plan.existing);
        state.counters["service_peak_mb"] = static_cast<double>(service.peakMemoryKiB()) / 1024.0;
        if (outcome.status != TermJobStatus::Done) {
            state.SkipWithError(ImportOutcomeMessage(outcome).c_str());
        }
    }
}

void ImportWithProgram(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        SeedCopy seed;
        bench::DictdChild service(seed.path);
        state.ResumeTiming();
        const ChildRun run = runChild(
            {kTermsProgram, "import", g_tbx, "--service", "127.0.0.1:" + std::to_string(service.port())});
        state.counters["total_s"] = run.seconds;
        state.counters["program_peak_mb"] = static_cast<double>(run.peakKiB) / 1024.0;
        state.counters["service_peak_mb"] = static_cast<double>(service.peakMemoryKiB()) / 1024.0;
        if (run.status != 0) {
            state.SkipWithError(run.output.c_str());
        }
    }
}

void Export(benchmark::State& state, const char* format)
{
    SeedCopy seed;
    bench::DictdChild service(seed.path);
    const std::string file = g_folder + "/seed." + format;
    for (auto _ : state) {
        const ChildRun run = runChild(
            {kTermsProgram, "export", file, "--service", "127.0.0.1:" + std::to_string(service.port())});
        state.counters["total_s"] = run.seconds;
        state.counters["program_peak_mb"] = static_cast<double>(run.peakKiB) / 1024.0;
        state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
        if (run.status != 0 || run.output.find("已导出 ") == std::string::npos) {
            state.SkipWithError(run.output.c_str());
        }
        state.SetLabel(run.output.substr(0, run.output.find("条到")) + "条");
    }
    state.counters["service_peak_mb"] = static_cast<double>(service.peakMemoryKiB()) / 1024.0;
}

} // namespace

// The programs run first: a child's peak memory (ru_maxrss) counts what the benchmark
// process held when it forked, which stays small only until ImportTbx has run here.
BENCHMARK(ImportWithProgram)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Export, tbx, "tbx")->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Export, csv, "csv")->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Export, tsv, "tsv")->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(ImportTbx)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    if (!std::filesystem::exists(kTermsProgram)) {
        std::fprintf(stderr, "%s is missing: build the target lindora-terms first\n", kTermsProgram.c_str());
        return 1;
    }
    std::string seedFolder;
    const std::string seed = bench::copySeedDatabase(seedFolder);
    g_folder = seedFolder;
    g_tbx = g_folder + "/generated-100000.tbx";
    writeTbx(g_tbx, seed);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(g_folder);
    return 0;
}
