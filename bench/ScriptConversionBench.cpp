// Simplified/traditional conversion of a real Chinese text in each direction, and
// the opencc command with its full s2t and t2s configurations (phrases included)
// on the same text in the same run.
//
// The text is the Chinese manual pages of Debian's manpages-zh (install it by hand,
// it is for this benchmark only): the simplified pages (zh_CN, about 5.9 MB of
// UTF-8) are the simplified-to-traditional input, the traditional ones (zh_TW,
// about 5.7 MB) the traditional-to-simplified input. Without the package the
// benchmarks of the text are skipped.
//
// The opencc benchmarks report opencc_over_lindora: how many times longer the
// opencc command takes than the page's walk (UTF-16) on the same text, and the
// characters whose conversion differs from opencc's: mismatched_chars in all,
// of them mismatched_gbk where the source character or opencc's is outside GBK,
// mismatched_length where opencc changed a line's length (counted over the part
// of the line between the common start and end) and mismatched_other the rest;
// mismatched_percent is mismatched_chars against all characters of the text.
// LINDORA_BENCH_SHOW_MISMATCHES=N prints the first N other mismatches in context.

#include "convert/ScriptConversion.h"
#include "support/Text.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace lindora;
namespace fs = std::filesystem;

constexpr ScriptDirection kS2T = ScriptDirection::SimplifiedToTraditional;
constexpr ScriptDirection kT2S = ScriptDirection::TraditionalToSimplified;

const char* manualDirectory(ScriptDirection direction)
{
    return direction == kS2T ? "/usr/share/man/zh_CN" : "/usr/share/man/zh_TW";
}

// Every page of the directory, in the order of their paths, uncompressed (UTF-8).
std::string readManualPages(const char* directory)
{
    std::string text;
    if (!fs::is_directory(directory))
        return text;
    const std::string command =
        std::string("find ") + directory + " -type f -name '*.gz' -print0 | sort -z | xargs -0 -r gzip -dc";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return text;
    char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    ::pclose(pipe);
    return RepairUtf8(text);
}

struct Text {
    std::string utf8;
    std::u16string utf16;
    std::string gbk;
};

const Text& textOf(ScriptDirection direction)
{
    static const Text texts[2] = {
        [] {
            Text t;
            t.utf8 = readManualPages(manualDirectory(kT2S));
            t.utf16 = Utf8ToUtf16(t.utf8);
            t.gbk = Utf8ToGbk(t.utf8);
            return t;
        }(),
        [] {
            Text t;
            t.utf8 = readManualPages(manualDirectory(kS2T));
            t.utf16 = Utf8ToUtf16(t.utf8);
            t.gbk = Utf8ToGbk(t.utf8);
            return t;
        }(),
    };
    return texts[direction == kS2T ? 1 : 0];
}

bool haveText(benchmark::State& state, ScriptDirection direction)
{
    if (textOf(direction).utf8.size() < 1000000) {
        state.SkipWithError("needs the Chinese manual pages of the Debian package manpages-zh");
        return false;
    }
    return true;
}

// The first conversion of a process: the converter built from the generated data
// in fresh memory (run first, once).
void BM_FirstUse(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::u16string converted = ConvertScript(u"头发", kS2T);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(converted.data());
        state.SetIterationTime(elapsed.count());
    }
}

// Building a converter from the generated data again and again: what the first
// conversion of a run costs, in memory the process has used before.
void BM_BuildConverter(benchmark::State& state, ScriptDirection direction, ScriptVariant variant)
{
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto converter = ScriptConverter::Build(direction, variant);
        bytes = converter->memoryBytes();
        benchmark::DoNotOptimize(converter.get());
    }
    state.counters["heap_bytes"] = static_cast<double>(bytes);
}

// A copy of the same text into a new string: the floor under a conversion that
// returns a new string.
void BM_CopyFloor(benchmark::State& state)
{
    if (!haveText(state, kS2T))
        return;
    const std::string& text = textOf(kS2T).gbk;
    for (auto _ : state) {
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ConvertGbk(benchmark::State& state, ScriptDirection direction)
{
    if (!haveText(state, direction))
        return;
    const std::string& text = textOf(direction).gbk;
    ScriptConverter::Get(direction);
    for (auto _ : state) {
        std::string converted = ConvertGbkScript(text, direction);
        benchmark::DoNotOptimize(converted.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The page's walk over the same text held as UTF-16; bytes are counted as the GBK
// bytes of that text, so the figures compare directly.
void BM_ConvertUnicode(benchmark::State& state, ScriptDirection direction, ScriptVariant variant)
{
    if (!haveText(state, direction))
        return;
    const Text& text = textOf(direction);
    const ScriptConverter& converter = ScriptConverter::Get(direction, variant);
    for (auto _ : state) {
        std::u16string converted = converter.convert(text.utf16);
        benchmark::DoNotOptimize(converted.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.gbk.size()));
    state.counters["utf8_bytes"] = static_cast<double>(text.utf8.size());
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

bool haveOpencc()
{
    return std::system("command -v opencc >/dev/null 2>&1") == 0 && fs::exists("/usr/share/opencc/s2t.json");
}

bool inGbk(char32_t c)
{
    if (c < 0x80)
        return true;
    std::string utf8;
    AppendUtf8(utf8, c);
    return Utf8ToGbk(utf8) != "?";
}

struct Mismatches {
    std::int64_t gbk = 0;
    std::int64_t length = 0;
    std::int64_t other = 0;
    std::int64_t characters = 0;
};

// Compares ours with theirs line by line in code points (source gives the
// characters before conversion).
Mismatches compare(const std::string& source, const std::string& ours, const std::string& theirs)
{
    Mismatches m;
    long show = 0;
    if (const char* value = std::getenv("LINDORA_BENCH_SHOW_MISMATCHES"))
        show = std::strtol(value, nullptr, 10);
    auto lines = [](const std::string& text) {
        std::vector<std::u32string> result(1);
        for (std::size_t i = 0; i < text.size();) {
            const Utf8Char c = DecodeUtf8(std::string_view(text).substr(i));
            i += c.length;
            if (c.codePoint == U'\n')
                result.emplace_back();
            else
                result.back() += c.codePoint;
        }
        return result;
    };
    const auto sourceLines = lines(source);
    const auto ourLines = lines(ours);
    const auto theirLines = lines(theirs);
    for (const auto& line : sourceLines)
        m.characters += static_cast<std::int64_t>(line.size()) + 1;
    const std::size_t count = std::min({sourceLines.size(), ourLines.size(), theirLines.size()});
    for (std::size_t l = 0; l < count; ++l) {
        const std::u32string& s = sourceLines[l];
        const std::u32string& a = ourLines[l];
        const std::u32string& b = theirLines[l];
        if (a.size() != b.size()) {
            std::size_t head = 0;
            while (head < a.size() && head < b.size() && a[head] == b[head])
                ++head;
            std::size_t tail = 0;
            while (tail < a.size() - head && tail < b.size() - head &&
                   a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
                ++tail;
            m.length += static_cast<std::int64_t>(std::max(a.size(), b.size()) - head - tail);
            continue;
        }
        for (std::size_t k = 0; k < a.size(); ++k) {
            if (a[k] == b[k])
                continue;
            if (!inGbk(s[k]) || !inGbk(b[k])) {
                ++m.gbk;
            } else {
                ++m.other;
                if (show-- > 0) {
                    const std::size_t from = k < 8 ? 0 : k - 8;
                    std::string context[3];
                    for (std::size_t j = from; j < std::min(a.size(), k + 8); ++j) {
                        AppendUtf8(context[0], s[j]);
                        AppendUtf8(context[1], a[j]);
                        AppendUtf8(context[2], b[j]);
                    }
                    std::cerr << "mismatch: " << context[0] << " | ours " << context[1] << " | opencc "
                              << context[2] << "\n";
                }
            }
        }
    }
    return m;
}

// The opencc command with its own configuration of the direction and variant
// (s2t, t2s, s2tw, ...: phrases included), timed from start to exit on the UTF-8
// form of the text.
void BM_OpenccCommand(benchmark::State& state, ScriptDirection direction, ScriptVariant variant,
                      const char* configuration)
{
    if (!haveText(state, direction))
        return;
    if (!haveOpencc()) {
        state.SkipWithError("opencc is not installed (Debian package opencc)");
        return;
    }
    const Text& text = textOf(direction);
    const fs::path dir = fs::temp_directory_path() / ("lindora-opencc-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream input(dir / "in.txt", std::ios::binary);
        input << text.utf8;
    }
    const std::string command = std::string("opencc -c ") + configuration + " -i '" +
                                (dir / "in.txt").string() + "' -o '" + (dir / "out.txt").string() + "'";

    double openccSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (status != 0) {
            state.SkipWithError("opencc failed");
            break;
        }
        openccSeconds = elapsed.count();
        state.SetIterationTime(openccSeconds);
    }
    if (openccSeconds > 0) {
        const ScriptConverter& converter = ScriptConverter::Get(direction, variant);
        // The best of a few runs, as the other benchmarks settle on.
        double oursSeconds = 1e9;
        std::u16string ours;
        for (int run = 0; run < 5; ++run) {
            const auto start = std::chrono::steady_clock::now();
            ours = converter.convert(text.utf16);
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            oursSeconds = std::min(oursSeconds, elapsed.count());
        }
        const Mismatches m = compare(text.utf8, Utf16ToUtf8(ours), readFile(dir / "out.txt"));
        const std::int64_t mismatched = m.gbk + m.length + m.other;
        state.counters["opencc_over_lindora"] = openccSeconds / oursSeconds;
        state.counters["lindora_MB_per_s"] = static_cast<double>(text.gbk.size()) / oursSeconds / 1e6;
        state.counters["chars"] = static_cast<double>(m.characters);
        state.counters["mismatched_chars"] = static_cast<double>(mismatched);
        state.counters["mismatched_gbk"] = static_cast<double>(m.gbk);
        state.counters["mismatched_length"] = static_cast<double>(m.length);
        state.counters["mismatched_other"] = static_cast<double>(m.other);
        state.counters["mismatched_percent"] = 100.0 * static_cast<double>(mismatched) / static_cast<double>(m.characters);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.gbk.size()));
    }
    fs::remove_all(dir);
}

BENCHMARK(BM_FirstUse)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildConverter, SimplifiedToTraditional, kS2T, ScriptVariant::Standard)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildConverter, TraditionalToSimplified, kT2S, ScriptVariant::Standard)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildConverter, SimplifiedToTaiwan, kS2T, ScriptVariant::Taiwan)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildConverter, TaiwanToSimplified, kT2S, ScriptVariant::Taiwan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertGbk, SimplifiedToTraditional, kS2T)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertGbk, TraditionalToSimplified, kT2S)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertUnicode, SimplifiedToTraditional, kS2T, ScriptVariant::Standard)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertUnicode, TraditionalToSimplified, kT2S, ScriptVariant::Standard)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertUnicode, SimplifiedToTaiwan, kS2T, ScriptVariant::Taiwan)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertUnicode, TaiwanToSimplified, kT2S, ScriptVariant::Taiwan)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertUnicode, SimplifiedToHongKong, kS2T, ScriptVariant::HongKong)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertUnicode, HongKongToSimplified, kT2S, ScriptVariant::HongKong)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenccCommand, s2t, kS2T, ScriptVariant::Standard, "s2t")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenccCommand, t2s, kT2S, ScriptVariant::Standard, "t2s")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// The regional configurations, for their agreement with opencc.
BENCHMARK_CAPTURE(BM_OpenccCommand, s2tw, kS2T, ScriptVariant::Taiwan, "s2tw")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenccCommand, tw2s, kT2S, ScriptVariant::Taiwan, "tw2s")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenccCommand, s2hk, kS2T, ScriptVariant::HongKong, "s2hk")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenccCommand, hk2s, kT2S, ScriptVariant::HongKong, "hk2s")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
