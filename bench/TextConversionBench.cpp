// Throughput of the text conversions that run over whole documents (GBK export,
// UTF-16 for the text page) and of reading a large reply as a JSON document.
// A plain copy of the same bytes is measured beside them as the floor.

#include "support/JsonDocument.h"
#include "support/Text.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>

namespace {

using namespace lindora;

// Mixed Chinese and ASCII text with CR LF line breaks, about the given size.
std::string mixedUtf8(size_t bytes)
{
    const std::string line =
        "\xE4\xB8\xAD\xE6\x96\x87\xE7\xBF\xBB\xE8\xAF\x91\xE6\xB5\x8B\xE8\xAF\x95\xEF\xBC\x8C"
        "Lindora translation workstation 2024.\r\n";
    std::string text;
    // Reserves one line beyond the target because the loop appends whole lines until the size
    // reaches at least `bytes`, so the result can overshoot by up to one line less a byte; the
    // buffer never grows mid-loop.
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

// Ten MiB of input for each benchmark in this file, large enough that fixed per-call costs vanish
// in the throughput figure.
constexpr size_t kSize = 10 * 1024 * 1024;

// The floor that the conversions are compared against: one memcpy into a buffer allocated before
// timing. ClobberMemory makes the compiler treat the copied bytes as read, so the copy cannot be
// dropped.
void BM_CopyFloor(benchmark::State& state)
{
    const std::string text = mixedUtf8(kSize);
    std::string copy(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(copy.data(), text.data(), text.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    // Bytes processed per iteration turns the report into a throughput (bytes per second) that can
    // be set beside the conversions.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Utf8ToGbk(benchmark::State& state)
{
    const std::string text = mixedUtf8(kSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8ToGbk(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_GbkToUtf8(benchmark::State& state)
{
    // The GBK input is produced once outside the timed loop. The bytes counted below are the GBK
    // string's own size, not the size of the UTF-8 text it came from.
    const std::string gbk = Utf8ToGbk(mixedUtf8(kSize));
    for (auto _ : state)
        benchmark::DoNotOptimize(GbkToUtf8(gbk));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbk.size()));
}

void BM_Utf8ToUtf16(benchmark::State& state)
{
    const std::string text = mixedUtf8(kSize);
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf8ToUtf16(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Utf16ToUtf8(benchmark::State& state)
{
    const std::u16string text = Utf8ToUtf16(mixedUtf8(kSize));
    for (auto _ : state)
        benchmark::DoNotOptimize(Utf16ToUtf8(text));
    // size() counts char16_t units, so doubling it gives the bytes read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size() * 2));
}

void BM_JsonParse(benchmark::State& state)
{
    std::string reply = R"({"from":"en","to":"zh","trans_result":[)";
    while (reply.size() < 1024 * 1024)
        reply += R"({"src":"Hello, world.","dst":"\u4f60\u597d\uff0c\u4e16\u754c\u3002","score":0.97},)";
    reply += "]}";
    for (auto _ : state) {
        // A fresh document each iteration, so every parse starts from an empty state.
        JsonDocument document;
        benchmark::DoNotOptimize(document.parse(reply));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}

BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
