#pragma once
// Helpers of the benchmarks that drive widgets.

#include "core/Dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <ctime>

namespace lindora::bench {

// Every message box answered Ok, every picker cancelled.
class NoDialogs final : public Dialogs {
public:
    MessageAnswer showMessage(const Message&) override { return MessageAnswer::Ok; }
    std::optional<std::string> openFile(const std::string&, const std::string&) override { return {}; }
    std::optional<std::string> pickFolder(const std::string&, const std::string& = {}) override { return {}; }
};

// How long the UI thread stays busy in one go while a job reports to a page:
// the gap between two turns of a zero-interval timer. The wall-clock gap also
// counts time the system gave to other processes; the thread's CPU time between
// two turns is the work done on it.
class UiGapMeter final {
public:
    explicit UiGapMeter(QObject* context)
    {
        m_heartbeat.setInterval(0);
        QObject::connect(&m_heartbeat, &QTimer::timeout, context, [this] {
            m_worstGapNs = std::max(m_worstGapNs, m_sinceLastTurn.nsecsElapsed());
            m_sinceLastTurn.restart();
            const qint64 cpu = ThreadCpuNs();
            m_worstCpuNs = std::max(m_worstCpuNs, cpu - m_lastCpuNs);
            m_lastCpuNs = cpu;
        });
    }

    void start()
    {
        m_lastCpuNs = ThreadCpuNs();
        m_sinceLastTurn.start();
        m_heartbeat.start();
    }
    void stop() { m_heartbeat.stop(); }

    double worstGapMs() const { return static_cast<double>(m_worstGapNs) / 1e6; }
    double worstCpuMs() const { return static_cast<double>(m_worstCpuNs) / 1e6; }

    static qint64 ThreadCpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

private:
    QTimer m_heartbeat;
    QElapsedTimer m_sinceLastTurn;
    qint64 m_worstGapNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_worstCpuNs = 0;
};

// main() of a widget benchmark: the offscreen platform unless told otherwise,
// one QApplication for all benchmarks.
inline int RunUiBenchmarks(int argc, char** argv)
{
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace lindora::bench
