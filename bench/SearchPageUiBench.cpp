// The search page on the offscreen platform. Two measurements:
// - the pre-listing of "浏 览" over 100,000 files (90,000 of them documents):
//   how long it takes and the longest time the UI thread was busy in one go
//   (the gap between two turns of a zero-interval heartbeat timer). Goal: no
//   gap above 100 ms.
// - a search of the generated tree of 10,000 documents (about 50 MB of text)
//   from the click to "搜索结束！" with every row in the list: files per second
//   end to end (goal: at least 1,000), and the longest UI gap meanwhile.
// worst_ui_block_ms is wall clock (it also counts time the system gave other
// processes); worst_ui_cpu_ms is the UI thread's own CPU time between two turns.
#include "SearchBenchSupport.h"
#include "UiBenchSupport.h"
#include "documents/DocumentReaderHandle.h"
#include "search/SearchPage.h"
#include "search/SearchResultModel.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <optional>

namespace {

using lindora::bench::DocumentTree;
using lindora::bench::ListingTree;
using lindora::bench::UiGapMeter;

class BenchDialogs final : public lindora::Dialogs {
public:
    lindora::MessageAnswer showMessage(const lindora::Message& message) override
    {
        messages.push_back(message.text);
        return lindora::MessageAnswer::Ok;
    }
    std::optional<std::string> openFile(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> pickFolder(const std::string&, const std::string& = {}) override
    {
        return folder;
    }

    std::string folder;
    std::vector<std::string> messages;
};

struct PageUnderTest {
    lindora::TranslationSettings settings;
    BenchDialogs dialogs;
    lindora::DocumentReaderHandle searchHandle;
    lindora::DocumentReaderHandle viewerHandle;
    lindora::SearchPage page{settings, dialogs, searchHandle, viewerHandle};

    PageUnderTest()
    {
        page.resize(1158, 658);
        page.show();
        QCoreApplication::processEvents();
    }
};

void BM_PreListing(benchmark::State& state)
{
    const ListingTree tree(static_cast<int>(state.range(0)));
    PageUnderTest t;
    t.dialogs.folder = tree.root();
    double worstGap = 0;
    double worstCpu = 0;
    for (auto _ : state) {
        UiGapMeter heartbeat(&t.page);
        heartbeat.start();
        t.page.browse();
        while (t.page.isListing() || t.page.results()->rowCount() < tree.documents()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        worstGap = std::max(worstGap, heartbeat.worstGapMs());
        worstCpu = std::max(worstCpu, heartbeat.worstCpuMs());
        if (t.page.results()->rowCount() != tree.documents()) {
            state.SkipWithError("rows missing");
        }
    }
    state.counters["rows"] = tree.documents();
    state.counters["worst_ui_block_ms"] = worstGap;
    state.counters["worst_ui_cpu_ms"] = worstCpu;
}
BENCHMARK(BM_PreListing)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arg 0: throughput alone; arg 1: with the heartbeat, which keeps the UI
// thread turning and so takes a core from the search.
void BM_PageSearch(benchmark::State& state)
{
    const bool measureGaps = state.range(0) != 0;
    const DocumentTree tree;
    PageUnderTest t;
    t.page.findChild<QLineEdit*>(QStringLiteral("edittext_load"))
        ->setText(QString::fromStdString(tree.root()));
    t.page.findChild<QLineEdit*>(QStringLiteral("edittext_keyword"))
        ->setText(QString::fromUtf8(lindora::bench::kSearchKeyword));
    double worstGap = 0;
    double worstCpu = 0;
    for (auto _ : state) {
        t.dialogs.messages.clear();
        std::optional<UiGapMeter> heartbeat;
        if (measureGaps) {
            heartbeat.emplace(&t.page);
            heartbeat->start();
        }
        t.page.startSearch();
        while (t.dialogs.messages.empty()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (heartbeat) {
            worstGap = std::max(worstGap, heartbeat->worstGapMs());
            worstCpu = std::max(worstCpu, heartbeat->worstCpuMs());
        }
        state.PauseTiming();
        const lindora::SearchResultModel* rows = t.page.results();
        const auto& expected = tree.documents();
        bool exact = t.dialogs.messages.front() == "搜索结束！" &&
                     rows->rowCount() == static_cast<int>(expected.size());
        for (int i = 0; exact && i < rows->rowCount(); ++i) {
            exact = rows->fullPath(i).toStdString() == expected[static_cast<std::size_t>(i)].path &&
                    rows->countText(i).toLongLong() == expected[static_cast<std::size_t>(i)].count;
        }
        if (!exact) {
            state.SkipWithError("rows differ from the generated tree");
        }
        while (t.page.isSearchRunning()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        state.ResumeTiming();
    }
    state.counters["files_per_second"] = benchmark::Counter(static_cast<double>(tree.documents().size()) *
                                                                static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
    if (measureGaps) {
        state.counters["worst_ui_block_ms"] = worstGap;
        state.counters["worst_ui_cpu_ms"] = worstCpu;
    }
}
BENCHMARK(BM_PageSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return lindora::bench::RunUiBenchmarks(argc, argv);
}
