// Appends 10,000 translated paragraphs from a job thread through the text page's
// sink into its output box, and measures the longest time the UI thread was busy
// in one go (the gap between two turns of a zero-interval heartbeat timer).
// Goal: no gap above 50 ms. Reported: worst_ui_block_ms (wall clock between two
// turns), worst_ui_cpu_ms (the UI thread's own CPU time between two turns) and
// worst_append_ms (the longest single insert into the box).
#include "UiBenchSupport.h"
#include "app/MainWindow.h"
#include "translate/TextPage.h"
#include "ui/QueuedSink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

// A paragraph of about 300 characters, as a reply of the translation server.
std::string paragraph(int i)
{
    std::string text = "第" + std::to_string(i) + "段：";
    for (int k = 0; k < 20; ++k) {
        text += "翻译服务器返回的译文，Translated text ";
    }
    return text;
}

void BM_AppendTenThousandParagraphs(benchmark::State& state)
{
    lindora::TranslationSettings settings;
    lindora::bench::NoDialogs dialogs;
    lindora::DocumentReaderHandles handles;
    lindora::MainWindow window(settings, dialogs, handles);
    window.startUp();
    window.show();
    window.SelectPage(2);
    lindora::TextPage* page = window.textPage();
    const int paragraphs = static_cast<int>(state.range(0));

    double worstGapMs = 0;
    double worstAppendMs = 0;
    double worstCpuGapMs = 0;
    for (auto _ : state) {
        page->outputBox()->clear();
        bool finished = false;
        lindora::SinkTarget target = page->sinkTarget();
        auto pageFinished = target.finished;
        auto pageAppend = target.append;
        qint64 worstAppendNs = 0;
        target.append = [&](const QString& text) {
            QElapsedTimer t;
            t.start();
            pageAppend(text);
            worstAppendNs = std::max(worstAppendNs, t.nsecsElapsed());
        };
        target.finished = [&] {
            pageFinished();
            finished = true;
        };

        lindora::bench::UiGapMeter meter(page);
        std::stop_source stop;
        meter.start();
        std::jthread job([&] {
            lindora::QueuedSink sink(page, dialogs, stop.get_token(), target);
            sink.appendText("    ");
            // The job appends as the translation server client does: the reply,
            // then the line break and the next paragraph's blanks.
            for (int i = 0; i < paragraphs; ++i) {
                sink.appendText(paragraph(i));
                sink.appendText("\r\n    ");
                sink.setProgress(i * 100 / paragraphs);
            }
            sink.jobFinished();
        });
        while (!finished) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        meter.stop();
        job.join();
        worstGapMs = std::max(worstGapMs, meter.worstGapMs());
        worstCpuGapMs = std::max(worstCpuGapMs, meter.worstCpuMs());
        worstAppendMs = std::max(worstAppendMs, static_cast<double>(worstAppendNs) / 1e6);
        if (page->outputBox()->blockCount() != paragraphs + 1) {
            state.SkipWithError("paragraphs missing in the output box");
        }
    }
    state.counters["worst_ui_block_ms"] = worstGapMs;
    state.counters["paragraphs"] = paragraphs;
    state.counters["worst_append_ms"] = worstAppendMs;
    state.counters["worst_ui_cpu_ms"] = worstCpuGapMs;
}
BENCHMARK(BM_AppendTenThousandParagraphs)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return lindora::bench::RunUiBenchmarks(argc, argv);
}
