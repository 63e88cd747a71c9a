#include "ui/QueuedSink.h"

#include "ui/LineBreaks.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

namespace lindora {

namespace {

struct AppendOp {
    QString text;
};
struct ProgressOp {
    int percent;
};
struct MessageOp {
    Message message;
};
struct FinishedOp {};

using Op = std::variant<AppendOp, ProgressOp, MessageOp, FinishedOp>;

} // namespace

struct QueuedSink::State {
    QPointer<QObject> context;
    Dialogs* dialogs;
    std::stop_token stop;
    SinkTarget target;

    std::mutex mutex;
    std::condition_variable_any answered;
    std::deque<Op> ops;
    bool drainScheduled = false;
    std::optional<MessageAnswer> answer;

    // Called with the mutex held.
    void scheduleDrain(const std::shared_ptr<State>& self)
    {
        if (drainScheduled || !context) {
            return;
        }
        drainScheduled = true;
        QMetaObject::invokeMethod(
            context, [self] { self->drain(self); }, Qt::QueuedConnection);
    }

    // Runs on the UI thread.
    void drain(const std::shared_ptr<State>& self)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            Op op;
            {
                std::lock_guard lock(mutex);
                if (stop.stop_requested()) {
                    ops.clear();
                    drainScheduled = false;
                    answered.notify_all();
                    return;
                }
                if (ops.empty()) {
                    drainScheduled = false;
                    return;
                }
                if (clock.elapsed() >= kSliceMilliseconds) {
                    // Let the event loop paint and take input before the next slice.
                    QMetaObject::invokeMethod(
                        context, [self] { self->drain(self); }, Qt::QueuedConnection);
                    return;
                }
                op = std::move(ops.front());
                ops.pop_front();
            }
            deliver(op);
        }
    }

    void deliver(Op& op)
    {
        if (auto* append = std::get_if<AppendOp>(&op)) {
            if (target.append) {
                target.append(append->text);
            }
        } else if (auto* progress = std::get_if<ProgressOp>(&op)) {
            if (target.progress) {
                target.progress(progress->percent);
            }
        } else if (auto* message = std::get_if<MessageOp>(&op)) {
            const MessageAnswer result = dialogs->showMessage(message->message);
            std::lock_guard lock(mutex);
            answer = stop.stop_requested() ? MessageAnswer::Cancel : result;
            answered.notify_all();
        } else if (std::holds_alternative<FinishedOp>(op)) {
            if (target.finished) {
                target.finished();
            }
        }
    }
};

QueuedSink::QueuedSink(QObject* context, Dialogs& dialogs, std::stop_token stop, SinkTarget target)
    : m_state(std::make_shared<State>())
{
    m_state->context = context;
    m_state->dialogs = &dialogs;
    m_state->stop = std::move(stop);
    m_state->target = std::move(target);
}

// Calls already queued stay queued: the State lives on in the queued deliveries.
QueuedSink::~QueuedSink() = default;

void QueuedSink::appendText(std::string_view utf8)
{
    if (utf8.empty() || m_state->stop.stop_requested()) {
        return;
    }
    QString text = ToBoxText(utf8);
    std::lock_guard lock(m_state->mutex);
    auto& ops = m_state->ops;
    qsizetype from = 0;
    while (from < text.size()) {
        AppendOp* last = ops.empty() ? nullptr : std::get_if<AppendOp>(&ops.back());
        if (last == nullptr || last->text.size() >= kMaxChunk) {
            ops.emplace_back(AppendOp{});
            last = &std::get<AppendOp>(ops.back());
        }
        qsizetype take = std::min(kMaxChunk - last->text.size(), text.size() - from);
        // Never split a surrogate pair between two inserts.
        if (from + take < text.size() && text.at(from + take - 1).isHighSurrogate()) {
            take = take > 1 ? take - 1 : take + 1;
        }
        last->text.append(QStringView(text).mid(from, take));
        from += take;
    }
    m_state->scheduleDrain(m_state);
}

void QueuedSink::setProgress(int percent)
{
    if (m_state->stop.stop_requested()) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    auto& ops = m_state->ops;
    if (!ops.empty()) {
        if (auto* last = std::get_if<ProgressOp>(&ops.back())) {
            last->percent = percent;
            return;
        }
    }
    ops.emplace_back(ProgressOp{percent});
    m_state->scheduleDrain(m_state);
}

MessageAnswer QueuedSink::showMessage(const Message& message)
{
    std::unique_lock lock(m_state->mutex);
    if (m_state->stop.stop_requested() || !m_state->context) {
        return MessageAnswer::Cancel;
    }
    m_state->answer.reset();
    m_state->ops.emplace_back(MessageOp{message});
    m_state->scheduleDrain(m_state);
    // Wakes on the answer or on a stop; the drain also notifies when it drops the
    // box of a stopped run.
    m_state->answered.wait(lock, m_state->stop, [this] { return m_state->answer.has_value(); });
    if (!m_state->answer || m_state->stop.stop_requested()) {
        return MessageAnswer::Cancel;
    }
    return *m_state->answer;
}

void QueuedSink::jobFinished()
{
    if (m_state->stop.stop_requested()) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->ops.emplace_back(FinishedOp{});
    m_state->scheduleDrain(m_state);
}

} // namespace lindora
