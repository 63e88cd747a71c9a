// The memory a huge plain text costs when the search or a batch job reads it: a
// generated 100 MB .txt (Chinese and English prose with the keyword, in UTF-8
// and in GBK) read through the search's handle and counted, and read by the
// summary job (through a translation server on 127.0.0.1 that answers at once)
// and by the full export's reading and encoding, a paragraph at a time.
//
// The figure is the peak of the heap while one run reads the file, above what
// was in use before it, counted by this program's own operator new and delete,
// against the file's size. Goal: at most about twice the file's size plus a
// fixed amount (it was about four times: bytes, decoded text, line breaks, and
// the copy handed to the caller).
#include "BatchBenchSupport.h"
#include "batch/BatchJob.h"
#include "batch/DocumentPrefetcher.h"
#include "documents/DocumentReaderHandle.h"
#include "search/SearchRules.h"
#include "support/Text.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<long long> g_inUse{0};
std::atomic<long long> g_peak{0};

void Count(long long bytes)
{
    const long long now = g_inUse.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

} // namespace

void* operator new(std::size_t size)
{
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    Count(static_cast<long long>(::malloc_usable_size(p)));
    return p;
}

void operator delete(void* p) noexcept
{
    if (p != nullptr) {
        Count(-static_cast<long long>(::malloc_usable_size(p)));
        std::free(p);
    }
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

namespace {

namespace fs = std::filesystem;
using namespace lindora;

constexpr std::size_t kFileBytes = std::size_t(100) << 20;
constexpr const char* kKeyword = "翻译";

// A paragraph of Chinese prose with the keyword, an English one, a blank line.
const std::string kBlock =
    "本系统把文档的译文保存为文件，翻译人员每天使用。这一段落包含关键词翻译：翻译。\r\n"
    "The translation workstation reads documents of every kind and never hangs.\r\n"
    "\r\n";

struct HugeTexts {
    HugeTexts() : dir(bench::MakeTempDir("lindora-huge"))
    {
        std::string text;
        text.reserve(kFileBytes + kBlock.size());
        while (text.size() < kFileBytes)
            text += kBlock;
        bench::WriteFile(fs::path(dir) / "utf8.txt", text);
        keywordCount = static_cast<long long>(text.size() / kBlock.size()) * 3;
        const std::string gbk = Utf8ToGbk(text);
        text.clear();
        text.shrink_to_fit();
        bench::WriteFile(fs::path(dir) / "gbk.txt", gbk);
    }
    ~HugeTexts() { fs::remove_all(dir); }
    std::string path(const char* name) const { return (fs::path(dir) / name).string(); }

    std::string dir;
    long long keywordCount = 0;
};

const HugeTexts& Texts()
{
    static const HugeTexts texts;
    return texts;
}

// Runs body with the heap's peak reset; reports the peak above the start, in
// megabytes and against the file's size.
template <typename Body> void MeasurePeak(benchmark::State& state, const std::string& path, Body body)
{
    const double fileBytes = static_cast<double>(fs::file_size(path));
    double worst = 0;
    for (auto _ : state) {
        const long long before = g_inUse.load();
        g_peak.store(before);
        body();
        worst = std::max(worst, static_cast<double>(g_peak.load() - before));
    }
    state.counters["file_MB"] = fileBytes / (1 << 20);
    state.counters["peak_MB"] = worst / (1 << 20);
    state.counters["peak_per_file_size"] = worst / fileBytes;
}

// The search: the handle reads the file, the keyword is counted in its text.
void BM_SearchReadsAndCounts(benchmark::State& state, const char* name)
{
    const HugeTexts& texts = Texts();
    const std::string path = texts.path(name);
    DocumentReaderHandle handle;
    handle.StartApplication();
    const KeywordCounter counter(kKeyword);
    long long found = 0;
    MeasurePeak(state, path, [&] {
        handle.OpenDocument(path);
        DocumentText text = handle.TakeDocumentText();
        handle.CloseDocument(path);
        found = counter.count(text.text);
    });
    if (found != texts.keywordCount)
        state.SkipWithError("keyword count differs");
}
BENCHMARK_CAPTURE(BM_SearchReadsAndCounts, utf8, "utf8.txt")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SearchReadsAndCounts, gbk, "gbk.txt")->Unit(benchmark::kMillisecond)->Iterations(2);

class QuietSink final : public BatchSink {
public:
    void appendText(std::string_view) override {}
    void appendTo(BatchBox, std::string_view) override {}
    void clear(BatchBox) override {}
    void setProgress(int) override {}
    MessageAnswer showMessage(const Message& message) override
    {
        last = message.text;
        return MessageAnswer::Ok;
    }
    void jobFinished() override {}
    std::string last;
};

// The summary job over the file: read, then the first 3000 encoded characters translated.
void BM_SummaryJob(benchmark::State& state, const char* name)
{
    const HugeTexts& texts = Texts();
    const std::string out = bench::MakeTempDir("lindora-huge-out");
    bench::InstantServer server;
    TranslationSettings settings;
    settings.setServerAddress("127.0.0.1");
    settings.setSummaryExportDirectory(out);
    DocumentReaderHandle handle;
    QuietSink sink;
    MeasurePeak(state, texts.path(name), [&] {
        BatchJob(settings, sink, handle, DocumentReader::SystemConverters(), server.port())
            .run(BatchJob::Run{BatchKind::Summary, texts.dir, name, "*.txt", {}}, {}, {});
    });
    fs::remove_all(out);
    if (sink.last.find("已保存 1 个文档") == std::string::npos)
        state.SkipWithError(("the summary was not saved: " + sink.last).c_str());
}
BENCHMARK_CAPTURE(BM_SummaryJob, utf8, "utf8.txt")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SummaryJob, gbk, "gbk.txt")->Unit(benchmark::kMillisecond)->Iterations(2);

// The full export's reading: the document read as the job reads it, and its whole
// work text made a paragraph at a time (what would go to the server, without it).
void BM_FullExportReadsAndEncodes(benchmark::State& state, const char* name)
{
    const HugeTexts& texts = Texts();
    const std::string path = texts.path(name);
    std::size_t workBytes = 0;
    MeasurePeak(state, path, [&] {
        DocumentPrefetcher documents({path}, DocumentReader::SystemConverters(), {});
        DocumentText document = documents.take(0, {});
        workBytes = 0;
        ForEachBatchWorkPiece(document.text, std::nullopt, [&](const std::string& work) {
            workBytes += work.size();
            return true;
        });
    });
    state.counters["work_MB"] = static_cast<double>(workBytes) / (1 << 20);
}
BENCHMARK_CAPTURE(BM_FullExportReadsAndEncodes, utf8, "utf8.txt")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_FullExportReadsAndEncodes, gbk, "gbk.txt")->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
