// Searches a generated tree of 10,000 documents (.txt, .html, .docx, about 50 MB
// of text in nested folders) for a keyword with the search job, as the search
// page runs it (count pass, then reading and counting every document in listing
// order), and in the same run a shell pipeline of standard tools over the same
// tree: `unzip -p` for .docx, `grep -o | wc -l` for the rest, one file at a
// time. Both check their counts against the generator's.
// Goals: at least 1,000 files per second, faster than the pipeline, rows in
// listing order.
#include "SearchBenchSupport.h"
#include "documents/DocumentReaderHandle.h"
#include "search/FileSearchJob.h"
#include "support/FileEnumeration.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace {

using lindora::bench::DocumentTree;
using lindora::bench::kSearchKeyword;

const DocumentTree& Tree()
{
    static const DocumentTree tree;
    return tree;
}

class CollectingSink final : public lindora::SearchSink {
public:
    void clearResults() override { rows.clear(); }
    void addResults(std::vector<lindora::SearchRow> batch) override
    {
        ++batches;
        for (auto& row : batch)
            rows.push_back(std::move(row));
    }
    void setFileCount(std::int64_t count) override { total = count; }
    void setProgress(int percent) override { progress = percent; }
    lindora::MessageAnswer showMessage(const lindora::Message& message) override
    {
        lastMessage = message.text;
        return lindora::MessageAnswer::Ok;
    }
    void jobFinished() override { finished = true; }

    std::vector<lindora::SearchRow> rows;
    std::int64_t total = -1;
    int progress = 0;
    int batches = 0;
    bool finished = false;
    std::string lastMessage;
};

// Rows in the generator's order (which is the listing order) with its counts.
std::string CheckRows(const CollectingSink& sink)
{
    const auto& expected = Tree().documents();
    if (sink.rows.size() != expected.size())
        return "rows: " + std::to_string(sink.rows.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const lindora::SearchRow& row = sink.rows[i];
        if (row.path() != expected[i].path)
            return "order differs at row " + std::to_string(i + 1) + ": " + row.path();
        if (row.state != lindora::SearchRow::State::Counted || row.count != expected[i].count)
            return "count differs at " + row.path() + ": " + row.countText();
    }
    if (!sink.finished || sink.lastMessage != "搜索结束！" || sink.progress != 100)
        return "the run did not end as it should";
    return {};
}

void BM_SearchJob(benchmark::State& state)
{
    const DocumentTree& tree = Tree();
    lindora::DocumentReaderHandle handle;
    std::mutex handleLock;
    // The listing order the rows must follow is the enumeration's.
    std::vector<std::string> listed;
    lindora::EnumerateFiles(tree.root(), "*.*", [&](const std::string& dir, const std::string& name) {
        listed.push_back(dir + name);
    });
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (listed[i] != tree.documents().at(i).path) {
            state.SkipWithError("the generator's order is not the listing order");
            return;
        }
    }
    int batches = 0;
    for (auto _ : state) {
        CollectingSink sink;
        lindora::FileSearchJob(handle, handleLock, sink)
            .run(lindora::SearchRequest{tree.root(), "*.*", kSearchKeyword}, {}, {});
        state.PauseTiming();
        if (const std::string problem = CheckRows(sink); !problem.empty()) {
            state.SkipWithError(problem.c_str());
            return;
        }
        batches = sink.batches;
        state.ResumeTiming();
    }
    const auto files = static_cast<double>(tree.documents().size());
    state.counters["files_per_second"] =
        benchmark::Counter(files * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["text_MB"] = static_cast<double>(tree.textBytes()) / 1e6;
    state.counters["row_batches"] = batches;
    state.SetBytesProcessed(static_cast<std::int64_t>(tree.textBytes()) * state.iterations());
}
BENCHMARK(BM_SearchJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One file at a time, as a person would write it in a shell; the C locale
// makes grep compare bytes, its fastest way.
const char* kPipeline = R"SH(
cd "$1" || exit 1
find . -type f \( -name '*.txt' -o -name '*.html' -o -name '*.docx' \) | sort | while IFS= read -r f; do
    printf '%s\t' "$f"
    case "$f" in
        *.docx) unzip -p "$f" word/document.xml | grep -o -F -- "$2" | wc -l ;;
        *) grep -o -F -- "$2" "$f" | wc -l ;;
    esac
done
)SH";

void BM_ShellPipeline(benchmark::State& state)
{
    const DocumentTree& tree = Tree();
    std::map<std::string, std::int64_t> expected;
    for (const auto& document : tree.documents())
        expected["." + document.path.substr(tree.root().size())] = document.count;
    const lindora::bench::ScratchFolder folder("searchbench-sh");
    const std::string script = folder.path() + "/pipeline.sh";
    std::ofstream(script) << kPipeline;
    const std::string command =
        "LC_ALL=C /bin/sh '" + script + "' '" + tree.root() + "' '" + kSearchKeyword + "'";
    for (auto _ : state) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) {
            state.SkipWithError("cannot start /bin/sh");
            return;
        }
        std::map<std::string, std::int64_t> counted;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe)) {
            const std::string text(line);
            const auto tab = text.find('\t');
            if (tab != std::string::npos)
                counted[text.substr(0, tab)] = std::stoll(text.substr(tab + 1));
        }
        ::pclose(pipe);
        if (counted != expected) {
            state.SkipWithError("the pipeline's counts differ from the generator's");
            return;
        }
    }
    const auto files = static_cast<double>(tree.documents().size());
    state.counters["files_per_second"] =
        benchmark::Counter(files * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShellPipeline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
