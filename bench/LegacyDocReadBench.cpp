// Reads the legacy Word (.doc) fixtures of tests/documents/fixtures through
// each converter in one run: the reader's default order (wvWare first),
// wvWare, LibreOffice and catdoc alone. Reports milliseconds per file (wall
// clock) and the converter processes' CPU time per file, then how many times
// faster the default order is than LibreOffice. Goal: under 50 ms per file
// through the default order and at least 30 times faster than LibreOffice.
//
// A LibreOffice call takes seconds; its benchmark runs a few rounds only. The
// first read through each converter is made before timing, so LibreOffice's
// profile is in place as it is in a running program.

#include "documents/CatdocConverter.h"
#include "documents/DocumentReader.h"
#include "documents/LibreOfficeConverter.h"
#include "documents/WvWareConverter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace lindora;

const std::vector<std::string>& Fixtures()
{
    static const std::vector<std::string> files = [] {
        std::vector<std::string> out;
        for (const char* name : {"sample.doc", "report.doc", "traditional-hyperlink.doc", "nested-table.doc"})
            out.push_back(std::string(LINDORA_SOURCE_DIR) + "/tests/documents/fixtures/" + name);
        return out;
    }();
    return files;
}

double ChildCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall-clock milliseconds per file of each benchmark, for the closing comparison.
std::map<std::string, double>& MsPerFile()
{
    static std::map<std::string, double> figures;
    return figures;
}

void ReadFixtures(benchmark::State& state, const std::string& label,
                  const DocumentReader::Converters& converters)
{
    for (const auto& converter : converters) {
        if (!converter->isAvailable()) {
            state.SkipWithError((converter->name() + " is not installed").c_str());
            return;
        }
    }
    const DocumentReader reader(converters);
    for (const std::string& file : Fixtures()) { // before timing: profiles, caches
        const DocumentText text = reader.read(file);
        if (!text.ok()) {
            state.SkipWithError(text.reason.c_str());
            return;
        }
    }
    const double cpuBefore = ChildCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::size_t files = 0, bytes = 0;
    for (auto _ : state) {
        for (const std::string& file : Fixtures()) {
            const DocumentText text = reader.read(file);
            benchmark::DoNotOptimize(text.text.data());
            bytes += text.text.size();
            ++files;
        }
    }
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.counters["ms_per_file"] = wallMs / double(files);
    state.counters["child_cpu_ms_per_file"] = (ChildCpuSeconds() - cpuBefore) * 1000.0 / double(files);
    state.counters["files"] = double(files);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    MsPerFile()[label] = wallMs / double(files);
}

void BM_DefaultOrder(benchmark::State& state)
{
    ReadFixtures(state, "default", DocumentReader::SystemConverters());
}

void BM_WvWare(benchmark::State& state)
{
    ReadFixtures(state, "wvWare", {std::make_shared<WvWareConverter>()});
}

void BM_LibreOffice(benchmark::State& state)
{
    ReadFixtures(state, "LibreOffice", {std::make_shared<LibreOfficeConverter>()});
}

void BM_Catdoc(benchmark::State& state)
{
    ReadFixtures(state, "catdoc", {std::make_shared<CatdocConverter>()});
}

BENCHMARK(BM_DefaultOrder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WvWare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LibreOffice)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Catdoc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const auto& figures = MsPerFile();
    const auto fast = figures.find("default");
    const auto office = figures.find("LibreOffice");
    if (fast != figures.end() && office != figures.end() && fast->second > 0)
        std::printf("default order: %.1f ms per file, LibreOffice: %.1f ms per file: %.0f times faster\n",
                    fast->second, office->second, office->second / fast->second);
    return 0;
}
