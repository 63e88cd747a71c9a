#pragma once

#include "core/Dialogs.h"
#include "core/JobSink.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <stop_token>

namespace lindora {

// What a page does with the reports of its job, on the UI thread.
struct SinkTarget {
    // Text to add at the end of the output box; line breaks are "\n".
    std::function<void(const QString&)> append;
    std::function<void(int)> progress;
    std::function<void()> finished;
    // Pages whose job writes into more than one box (the batch page): text for
    // box n >= 1 and the emptying of box n >= 0 (box 0 is the box of append).
    std::function<void(int box, const QString&)> appendToBox{};
    std::function<void(int box)> clearBox{};
};

// The page side of JobSink for one run of a job. Every call is queued onto the UI
// thread in the order the job made it, with the page as context object (a page
// that is gone receives nothing). Once a stop of the run has been requested, every
// call still waiting is dropped at delivery, so nothing appears after the stop
// click. Appends are merged and delivered in slices so that a job that produces
// text faster than the box can take it never blocks the UI thread for long.
//
// Made on the job's thread (or anywhere); its calls come from the job's thread.
class QueuedSink final : public JobSink {
public:
    QueuedSink(QObject* context, Dialogs& dialogs, std::stop_token stop, SinkTarget target);
    ~QueuedSink() override;
    QueuedSink(const QueuedSink&) = delete;
    QueuedSink& operator=(const QueuedSink&) = delete;

    void appendText(std::string_view utf8) override;
    // The same for box n of the target (0 is appendText's box); the calls for
    // all boxes keep one order.
    void appendToBox(int box, std::string_view utf8);
    void clearBox(int box);
    void setProgress(int percent) override;
    MessageAnswer showMessage(const Message& message) override;
    void jobFinished() override;

    // Runs action on the UI thread in order with the calls above (and, like
    // them, not at all once the run has been stopped): for the reports of jobs
    // that have more to show than text.
    void post(std::function<void()> action);

    // Longest time one delivery may keep the UI thread busy before it lets the
    // event loop run again, and the largest piece of text inserted at once.
    static constexpr int kSliceMilliseconds = 10;
    static constexpr qsizetype kMaxChunk = 8 * 1024;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace lindora
