// Simplified/traditional conversion over 100 MB of GBK text in each direction,
// and the opencc command (character dictionaries only, the same text as UTF-8) in
// the same run. The opencc benchmarks report opencc_over_lindora: how many times
// longer opencc takes than our walk on the same text, and mismatched_chars: the
// characters whose conversion differs between the two.

#include "convert/ScriptConversion.h"
#include "support/Text.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace lindora;
namespace fs = std::filesystem;

constexpr std::size_t kSize = 100 * 1000 * 1000;

// Simplified running text in GBK: the 3,755 common characters of GB2312 drawn by a
// fixed pseudo-random sequence, Chinese punctuation, a few ASCII words and numbers,
// CR LF every 60 to 120 characters.
std::string simplifiedGbk(std::size_t bytes)
{
    std::string text;
    text.reserve(bytes + 16);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    int lineLength = 0;
    while (text.size() < bytes) {
        const std::uint64_t r = next();
        const unsigned pick = static_cast<unsigned>(r % 100);
        if (pick < 88) {
            // Rows 0xB0..0xD7, cells 0xA1..0xFE; the last row ends at 0xD7F9.
            const unsigned index = static_cast<unsigned>((r >> 8) % 3755);
            text += static_cast<char>(0xB0 + index / 94);
            text += static_cast<char>(0xA1 + index % 94);
        } else if (pick < 93) {
            text += (r >> 8) % 3 == 0 ? "\xA1\xA3" : "\xA3\xAC"; // 。 ，
        } else if (pick < 97) {
            text += (r >> 8) % 2 == 0 ? " GBK " : " 2024 ";
        } else {
            text += "\xA1\xA2"; // 、
        }
        if (++lineLength > 60 + static_cast<int>((r >> 20) % 60)) {
            text += "\r\n";
            lineLength = 0;
        }
    }
    return text;
}

const std::string& simplifiedText()
{
    static const std::string text = simplifiedGbk(kSize);
    return text;
}

const std::string& traditionalText()
{
    static const std::string text =
        ConvertGbkScript(simplifiedText(), ScriptDirection::SimplifiedToTraditional);
    return text;
}

const std::string& sourceOf(ScriptDirection direction)
{
    return direction == ScriptDirection::SimplifiedToTraditional ? simplifiedText() : traditionalText();
}

// A copy of the same text into a new string: the floor under a conversion that
// returns a new string.
void BM_CopyFloor(benchmark::State& state)
{
    const std::string& text = simplifiedText();
    for (auto _ : state) {
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ConvertGbk(benchmark::State& state, ScriptDirection direction)
{
    const std::string& text = sourceOf(direction);
    for (auto _ : state) {
        std::string converted = ConvertGbkScript(text, direction);
        benchmark::DoNotOptimize(converted.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The same walk into one output buffer kept between runs: the conversion without
// the cost of fresh pages for every result.
void BM_ConvertGbkIntoBuffer(benchmark::State& state, ScriptDirection direction)
{
    const std::string& text = sourceOf(direction);
    std::string converted;
    ConvertGbkScript(text, direction, converted);
    for (auto _ : state) {
        ConvertGbkScript(text, direction, converted);
        benchmark::DoNotOptimize(converted.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The page's walk over the same text held as UTF-16; bytes are counted as the GBK
// bytes of that text, so the figures compare directly.
void BM_ConvertUnicode(benchmark::State& state, ScriptDirection direction)
{
    const std::string& gbk = sourceOf(direction);
    const std::u16string text = Utf8ToUtf16(GbkToUtf8(gbk));
    for (auto _ : state) {
        std::u16string converted = ConvertScript(text, direction);
        benchmark::DoNotOptimize(converted.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbk.size()));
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
    return std::system("command -v opencc >/dev/null 2>&1") == 0 &&
           fs::exists("/usr/share/opencc/STCharacters.ocd2");
}

// The opencc command with a configuration of the character dictionary alone (no
// phrases), timed from start to exit on the UTF-8 form of the same text.
void BM_OpenccCommand(benchmark::State& state, ScriptDirection direction)
{
    if (!haveOpencc()) {
        state.SkipWithError("opencc is not installed (Debian package opencc)");
        return;
    }
    const std::string dictionary = direction == ScriptDirection::SimplifiedToTraditional
                                       ? "/usr/share/opencc/STCharacters.ocd2"
                                       : "/usr/share/opencc/TSCharacters.ocd2";
    const fs::path dir = fs::temp_directory_path() / ("lindora-opencc-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream config(dir / "chars.json");
        config
            << R"({"name": "characters", "segmentation": {"type": "mmseg", "dict": {"type": "ocd2", "file": ")"
            << dictionary << R"("}}, "conversion_chain": [{"dict": {"type": "ocd2", "file": ")" << dictionary
            << R"("}}]})";
        std::ofstream input(dir / "in.txt", std::ios::binary);
        input << GbkToUtf8(sourceOf(direction));
    }
    const std::string command = "opencc -c '" + (dir / "chars.json").string() + "' -i '" +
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
        const std::string& gbk = sourceOf(direction);
        const auto start = std::chrono::steady_clock::now();
        const std::string ours = ConvertGbkScript(gbk, direction);
        const std::chrono::duration<double> oursSeconds = std::chrono::steady_clock::now() - start;

        const std::u16string theirs = Utf8ToUtf16(readFile(dir / "out.txt"));
        const std::u16string mine = Utf8ToUtf16(GbkToUtf8(ours));
        std::int64_t mismatched = theirs.size() == mine.size() ? 0 : -1;
        for (std::size_t i = 0; mismatched >= 0 && i < mine.size(); ++i)
            mismatched += theirs[i] != mine[i];
        state.counters["opencc_over_lindora"] = openccSeconds / oursSeconds.count();
        state.counters["mismatched_chars"] = static_cast<double>(mismatched);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbk.size()));
    }
    fs::remove_all(dir);
}

BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertGbk, SimplifiedToTraditional, ScriptDirection::SimplifiedToTraditional)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertGbk, TraditionalToSimplified, ScriptDirection::TraditionalToSimplified)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertGbkIntoBuffer, SimplifiedToTraditional, ScriptDirection::SimplifiedToTraditional)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertGbkIntoBuffer, TraditionalToSimplified, ScriptDirection::TraditionalToSimplified)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertUnicode, SimplifiedToTraditional, ScriptDirection::SimplifiedToTraditional)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertUnicode, TraditionalToSimplified, ScriptDirection::TraditionalToSimplified)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenccCommand, SimplifiedToTraditional, ScriptDirection::SimplifiedToTraditional)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenccCommand, TraditionalToSimplified, ScriptDirection::TraditionalToSimplified)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
