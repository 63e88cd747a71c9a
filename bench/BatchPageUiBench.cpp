// Runs the batch page's full export over 1,000 small documents (.txt, .html,
// .docx) inside the real main window against a translation server on
// 127.0.0.1 that answers at once, and measures the longest time the UI thread
// was busy in one go (the gap between two turns of a zero-interval heartbeat
// timer) while the job's reports arrive. Goal: no gap above 50 ms.
// Reported: worst_ui_block_ms (wall clock between two turns; it also counts
// time the system gave to other processes), worst_ui_cpu_ms (the UI thread's
// own CPU time between two turns) and ms_per_doc.
#include "BatchBenchSupport.h"
#include "UiBenchSupport.h"
#include "app/MainWindow.h"
#include "batch/BatchPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using namespace lindora::bench;

void BM_BatchPageFullExport(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const SmallDocumentFolders folders(count);
    const std::string& in = folders.in;
    const std::string& out = folders.out;
    const std::string& list = folders.list;
    InstantServer server;

    lindora::TranslationSettings settings;
    lindora::bench::NoDialogs dialogs;
    lindora::DocumentReaderHandles handles;
    lindora::MainWindow::Options options;
    options.dictionary.port = 0;
    options.translationPort = server.port();
    lindora::MainWindow window(settings, dialogs, handles, options);
    window.startUp();
    settings.setServerAddress("127.0.0.1");
    settings.setFullExportDirectory(out);
    window.show();
    window.SelectPage(5);
    lindora::BatchPage* page = window.batchPage();

    double worstGapMs = 0;
    double worstCpuGapMs = 0;
    double worstStartMs = 0;
    for (auto _ : state) {
        page->importDirectoryBox()->setText(QString::fromStdString(in));
        page->importListBox()->setPlainText(
            QString::fromStdString(list).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

        UiGapMeter meter(page);
        meter.start();
        QElapsedTimer startClock;
        startClock.start();
        page->startJob(lindora::BatchKind::FullExport);
        worstStartMs = std::max(worstStartMs, static_cast<double>(startClock.nsecsElapsed()) / 1e6);
        while (page->isJobRunning()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        meter.stop();
        worstGapMs = std::max(worstGapMs, meter.worstGapMs());
        worstCpuGapMs = std::max(worstCpuGapMs, meter.worstCpuMs());
        if (page->doneListBox()->blockCount() != count + 1)
            state.SkipWithError("documents missing in the done list");
    }
    state.counters["worst_ui_block_ms"] = worstGapMs;
    state.counters["worst_ui_cpu_ms"] = worstCpuGapMs;
    // The start button's own work: the checks and the list's normal form.
    state.counters["start_ms"] = worstStartMs;
    state.counters["ms_per_doc"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BatchPageFullExport)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return lindora::bench::RunUiBenchmarks(argc, argv);
}
