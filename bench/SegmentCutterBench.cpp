// Cutting work texts of 1, 10 and 50 MB into segments, against one memchr pass
// over the same bytes. The cut must stay linear (flat MB/s across the sizes) and
// within a small factor of the memchr pass, also when a separator never occurs.

#include "translate/Segmentation.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace {

using lindora::CutSegments;
using lindora::PrepareWorkText;

enum class Kind {
    Mixed,      // English and Chinese paragraphs, full stops of both kinds
    NoIdeoStop, // English and Chinese, but never "。" (a separator that never occurs)
};

std::u16string sourceChunk(Kind kind)
{
    std::u16string chunk;
    chunk += u"The committee met on 3.5 May to review the draft. Members raised several questions about "
             u"the budget, the schedule and the staffing plan. The chair asked for a revised version.\r\n";
    if (kind == Kind::Mixed)
        chunk += u"委员会于五月召开会议审议草案。成员们就预算、时间表和人员配置计划提出了若干问题。主席要求提"
                 u"交修订版本。\r\n";
    else
        chunk += u"委员会于五月召开会议审议草案，成员们就预算、时间表和人员配置计划提出了若干问题，主席要求提"
                 u"交修订版本\r\n";
    chunk += u"\r\n";
    chunk += u"Version 2 of the I.T. plan covers 12 sites; see Gram 4 for the details & costs.\r\n";
    return chunk;
}

// The work text of about megabytes MB, built once per kind, mode and size.
const std::string& workText(Kind kind, bool paragraphMode, int megabytes)
{
    static std::map<std::tuple<Kind, bool, int>, std::string> cache;
    auto& work = cache[{kind, paragraphMode, megabytes}];
    if (work.empty()) {
        const std::u16string chunk = sourceChunk(kind);
        const std::size_t chunkWork = PrepareWorkText(chunk, paragraphMode).size();
        const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
        std::u16string source;
        source.reserve(chunk.size() * (target / chunkWork + 1));
        for (std::size_t size = 0; size < target; size += chunkWork)
            source += chunk;
        work = PrepareWorkText(source, paragraphMode);
    }
    return work;
}

void cutBenchmark(benchmark::State& state, Kind kind, bool paragraphMode)
{
    const std::string& work = workText(kind, paragraphMode, static_cast<int>(state.range(0)));
    std::size_t segments = 0;
    for (auto _ : state) {
        int lastProgress = 0;
        std::size_t bytes = 0;
        CutSegments(
            work, paragraphMode, [&](int percent) { lastProgress = percent; },
            [&](std::string_view segment) {
                bytes += segment.size();
                ++segments;
                return true;
            });
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(lastProgress);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(work.size()));
    state.counters["segments"] = benchmark::Counter(static_cast<double>(segments) / state.iterations());
}

// One memchr pass over the same text, for a byte that a work text never holds.
void memchrBaseline(benchmark::State& state)
{
    const std::string& work = workText(Kind::Mixed, true, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const void* found = std::memchr(work.data(), '\n', work.size());
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(work.size()));
}

// The same scan one byte at a time, as a plain search loop does it.
void byteLoopBaseline(benchmark::State& state)
{
    const std::string& work = workText(Kind::Mixed, true, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const char* data = work.data();
        std::size_t i = 0;
        while (i < work.size() && data[i] != '\n')
            ++i;
        benchmark::DoNotOptimize(i);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(work.size()));
}

void BM_CutParagraph(benchmark::State& state)
{
    cutBenchmark(state, Kind::Mixed, true);
}
void BM_CutSentence(benchmark::State& state)
{
    cutBenchmark(state, Kind::Mixed, false);
}
void BM_CutSentenceWithoutIdeographicStop(benchmark::State& state)
{
    cutBenchmark(state, Kind::NoIdeoStop, false);
}
void BM_MemchrBaseline(benchmark::State& state)
{
    memchrBaseline(state);
}
void BM_ByteLoopBaseline(benchmark::State& state)
{
    byteLoopBaseline(state);
}

} // namespace

BENCHMARK(BM_MemchrBaseline)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ByteLoopBaseline)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutParagraph)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutSentence)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutSentenceWithoutIdeographicStop)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
