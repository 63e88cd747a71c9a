// The full-export job of the batch page, with its real reading, cutting,
// client and result files, against a translation server on 127.0.0.1 that
// answers at once.
//
// BM_FullExportSmallDocuments: 1,000 small documents (.txt, .html, .docx mixed,
// three paragraphs each). Goal: under 5 ms per document of the program's own
// cost, memory flat over the run. Reported: ms_per_doc (wall clock, server
// included), job_cpu_ms_per_doc (the job thread's CPU time: reading, cutting,
// the client's HTTP work, writing; the server's threads excluded),
// server_ms_per_doc (time inside the server's handler), rss_growth_kb (resident
// memory after the last document minus after the 100th).
//
// BM_FullExportLegacyWord/N/G: N legacy Word (.doc) files, converted ahead in
// groups of G files per LibreOffice call (G = 1: one call per file, as the
// reader alone does; measured on 10 files, as each file costs the same).
// Goal: 100 files in under 20 s. Reported: the run's seconds, s_per_doc, the
// LibreOffice calls it made (office_calls) and LibreOffice's CPU time per file
// (converter_cpu_s_per_doc, which does not grow with the machine's load).
//
// BM_FullExportLegacyWordDefaultOrder/N: the same N files read with the
// reader's own converters in their order (wvWare first where installed), each
// file on its own, ahead on the second thread. Reported: seconds, s_per_doc,
// converter_cpu_s_per_doc.
#include "BatchBenchSupport.h"
#include "batch/BatchJob.h"
#include "documents/DocumentReader.h"
#include "documents/DocumentReaderHandle.h"
#include "documents/LibreOfficeConverter.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

namespace {

using namespace lindora::bench;
namespace fs = std::filesystem;

// A BatchSink that keeps nothing: the page's cost is measured elsewhere.
class DiscardingSink final : public lindora::BatchSink {
public:
    std::function<void(int)> onProgress;
    void appendText(std::string_view) override {}
    void appendTo(lindora::BatchBox, std::string_view) override {}
    void clear(lindora::BatchBox) override {}
    void setProgress(int percent) override
    {
        if (onProgress)
            onProgress(percent);
    }
    lindora::MessageAnswer showMessage(const lindora::Message&) override
    {
        return lindora::MessageAnswer::Ok;
    }
    void jobFinished() override {}
};

void BM_FullExportSmallDocuments(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const SmallDocumentFolders folders(count);
    const std::string& in = folders.in;
    const std::string& out = folders.out;
    const std::string& list = folders.list;
    InstantServer server;
    lindora::TranslationSettings settings;
    settings.setServerAddress("127.0.0.1");
    settings.setFullExportDirectory(out);
    lindora::DocumentReaderHandle handle;
    DiscardingSink sink;
    long rssAt100 = 0;
    long rssAtEnd = 0;
    int documents = 0;
    sink.onProgress = [&](int) {
        ++documents;
        if (documents % count == 100)
            rssAt100 = ResidentKb();
    };

    double jobCpuMs = 0;
    long long serverNs = 0;
    for (auto _ : state) {
        const long long serverBefore = server.handlerNs();
        const double cpuBefore = ThreadCpuMs();
        lindora::BatchJob job(settings, sink, handle, lindora::DocumentReader::SystemConverters(),
                              server.port());
        job.run({lindora::BatchKind::FullExport, in, list, "*.*", {}}, {}, {});
        jobCpuMs += ThreadCpuMs() - cpuBefore;
        serverNs += server.handlerNs() - serverBefore;
        rssAtEnd = ResidentKb();
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["ms_per_doc"] = benchmark::Counter(
        static_cast<double>(runs * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["job_cpu_ms_per_doc"] = jobCpuMs / (runs * count);
    state.counters["server_ms_per_doc"] = static_cast<double>(serverNs) / 1e6 / (runs * count);
    state.counters["requests_per_doc"] = static_cast<double>(server.requests()) / (runs * count);
    state.counters["rss_growth_kb"] = static_cast<double>(rssAtEnd - rssAt100);
    state.counters["results"] =
        static_cast<double>(std::distance(fs::directory_iterator(out), fs::directory_iterator()));
}
BENCHMARK(BM_FullExportSmallDocuments)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

double ChildrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// count copies of a small legacy Word file, fully exported with the converters
// given; the figures go to state's counters.
void RunLegacyWordExport(benchmark::State& state, int count,
                         const lindora::DocumentReader::Converters& converters, std::size_t groupSize)
{
    const SmallDocumentFolders folders(0);
    const fs::path fixture = fs::path(LINDORA_SOURCE_DIR) / "tests/documents/fixtures/sample.doc";
    std::string list;
    for (int i = 0; i < count; ++i) {
        const std::string name = "legacy" + std::to_string(i) + ".doc";
        fs::copy_file(fixture, fs::path(folders.in) / name);
        list += (list.empty() ? "" : "\r\n") + name;
    }
    InstantServer server;
    lindora::TranslationSettings settings;
    settings.setServerAddress("127.0.0.1");
    settings.setFullExportDirectory(folders.out);
    lindora::DocumentReaderHandle handle(converters);
    // LibreOffice makes its profile on first use: not part of a run.
    lindora::DocumentReader(converters).read(fixture.string());
    DiscardingSink sink;
    const double converterCpuBefore = ChildrenCpuSeconds();
    for (auto _ : state) {
        lindora::BatchJob job(settings, sink, handle, converters, server.port(), {groupSize});
        job.run({lindora::BatchKind::FullExport, folders.in, list, "*.*", {}}, {}, {});
    }
    // The CPU time the converters used: what a run costs whatever else the
    // machine does (the wall clock grows with the machine's load).
    state.counters["converter_cpu_s_per_doc"] =
        (ChildrenCpuSeconds() - converterCpuBefore) / (static_cast<double>(state.iterations()) * count);
    state.counters["docs"] = count;
    state.counters["s_per_doc"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["results"] =
        static_cast<double>(std::distance(fs::directory_iterator(folders.out), fs::directory_iterator()));
}

void BM_FullExportLegacyWord(benchmark::State& state)
{
    const auto groupSize = static_cast<std::size_t>(state.range(1));
    auto office = std::make_shared<lindora::LibreOfficeConverter>();
    if (!office->isAvailable()) {
        state.SkipWithError("soffice is not installed");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    RunLegacyWordExport(state, count, {office}, groupSize);
    state.counters["office_calls"] =
        static_cast<double>((static_cast<std::size_t>(count) + groupSize - 1) / groupSize);
}
BENCHMARK(BM_FullExportLegacyWord)
    ->Args({100, 100})
    // One call per file costs the same for each file: ten of them give the
    // figure per file without a run of several minutes.
    ->Args({10, 1})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_FullExportLegacyWordDefaultOrder(benchmark::State& state)
{
    RunLegacyWordExport(state, static_cast<int>(state.range(0)), lindora::DocumentReader::SystemConverters(),
                        100);
}
BENCHMARK(BM_FullExportLegacyWordDefaultOrder)
    ->Arg(100)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
