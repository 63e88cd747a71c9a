#include "ui/QueuedSink.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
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
struct ActionOp {
    std::function<void()> action;
};

// Text for another box of the page, and the emptying of a box.
struct BoxAppendOp {
    QString text;
    int box = 0;
};
struct ClearOp {
    int box;
};

using Op = std::variant<AppendOp, ProgressOp, MessageOp, FinishedOp, BoxAppendOp, ClearOp, ActionOp>;

// The output boxes hold "\n" line breaks; the core writes "\r\n".
QString toDisplayText(std::string_view utf8)
{
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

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
    // The job's question while it is up; touched on the UI thread only.
    std::unique_ptr<OpenMessageBox> openBox;
    // A stop takes the job's question off the screen (the job itself has already
    // been woken by the stop).
    std::optional<std::stop_callback<std::function<void()>>> closeOnStop;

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
            deliver(self, op);
        }
    }

    void closeOpenBox()
    {
        if (openBox) {
            openBox->close();
            openBox.reset();
        }
    }

    void deliver(const std::shared_ptr<State>& self, Op& op)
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
            // The box blocks the job, not the window: the page's other controls,
            // its stop button among them, stay usable while it is up.
            std::weak_ptr<State> weak = self;
            auto box = dialogs->openMessage(message->message, [weak](MessageAnswer result) {
                if (auto state = weak.lock()) {
                    std::lock_guard lock(state->mutex);
                    state->answer = state->stop.stop_requested() ? MessageAnswer::Cancel : result;
                    state->answered.notify_all();
                }
            });
            if (box && !stop.stop_requested()) {
                openBox = std::move(box);
            } else if (box) {
                box->close();
            }
        } else if (std::holds_alternative<FinishedOp>(op)) {
            if (target.finished) {
                target.finished();
            }
        } else if (auto* action = std::get_if<ActionOp>(&op)) {
            action->action();
        } else if (auto* boxAppend = std::get_if<BoxAppendOp>(&op)) {
            if (target.appendToBox) {
                target.appendToBox(boxAppend->box, boxAppend->text);
            }
        } else if (auto* clear = std::get_if<ClearOp>(&op)) {
            if (target.clearBox) {
                target.clearBox(clear->box);
            }
        }
    }
};

// Adds text to the queue's last append for the same box, or to new ones, in
// pieces of at most kMaxChunk characters (never splitting a surrogate pair).
template <typename AppendType>
void queueText(std::deque<Op>& ops, const QString& text, int box, qsizetype maxChunk)
{
    qsizetype from = 0;
    while (from < text.size()) {
        AppendType* last = ops.empty() ? nullptr : std::get_if<AppendType>(&ops.back());
        if constexpr (std::is_same_v<AppendType, BoxAppendOp>) {
            if (last != nullptr && last->box != box) {
                last = nullptr;
            }
        }
        if (last == nullptr || last->text.size() >= maxChunk) {
            AppendType fresh{};
            if constexpr (std::is_same_v<AppendType, BoxAppendOp>) {
                fresh.box = box;
            }
            ops.emplace_back(std::move(fresh));
            last = &std::get<AppendType>(ops.back());
        }
        qsizetype take = std::min(maxChunk - last->text.size(), text.size() - from);
        if (from + take < text.size() && text.at(from + take - 1).isHighSurrogate()) {
            take = take > 1 ? take - 1 : take + 1;
        }
        last->text.append(QStringView(text).mid(from, take));
        from += take;
    }
}

QueuedSink::QueuedSink(QObject* context, Dialogs& dialogs, std::stop_token stop, SinkTarget target)
    : m_state(std::make_shared<State>())
{
    m_state->context = context;
    m_state->dialogs = &dialogs;
    m_state->stop = std::move(stop);
    m_state->target = std::move(target);
    std::weak_ptr<State> weak = m_state;
    m_state->closeOnStop.emplace(m_state->stop, std::function<void()>([weak] {
                                     auto state = weak.lock();
                                     if (!state || !state->context) {
                                         return;
                                     }
                                     QMetaObject::invokeMethod(
                                         state->context, [state] { state->closeOpenBox(); },
                                         Qt::QueuedConnection);
                                 }));
}

// Calls already queued stay queued: the State lives on in the queued deliveries.
QueuedSink::~QueuedSink() = default;

void QueuedSink::appendText(std::string_view utf8)
{
    if (utf8.empty() || m_state->stop.stop_requested()) {
        return;
    }
    const QString text = toDisplayText(utf8);
    std::lock_guard lock(m_state->mutex);
    queueText<AppendOp>(m_state->ops, text, 0, kMaxChunk);
    m_state->scheduleDrain(m_state);
}

void QueuedSink::appendToBox(int box, std::string_view utf8)
{
    if (box == 0) {
        appendText(utf8);
        return;
    }
    if (utf8.empty() || m_state->stop.stop_requested()) {
        return;
    }
    const QString text = toDisplayText(utf8);
    std::lock_guard lock(m_state->mutex);
    queueText<BoxAppendOp>(m_state->ops, text, box, kMaxChunk);
    m_state->scheduleDrain(m_state);
}

void QueuedSink::clearBox(int box)
{
    if (m_state->stop.stop_requested()) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    // Text for the box that has not reached it yet would be emptied at once: it
    // is dropped here, so a job that fills and empties a box faster than the UI
    // shows it does not pile up text in the queue.
    std::erase_if(m_state->ops, [box](const Op& op) {
        if (std::holds_alternative<AppendOp>(op)) {
            return box == 0;
        }
        const auto* boxAppend = std::get_if<BoxAppendOp>(&op);
        return boxAppend != nullptr && boxAppend->box == box;
    });
    m_state->ops.emplace_back(ClearOp{box});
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

void QueuedSink::post(std::function<void()> action)
{
    if (!action || m_state->stop.stop_requested()) {
        return;
    }
    std::lock_guard lock(m_state->mutex);
    m_state->ops.emplace_back(ActionOp{std::move(action)});
    m_state->scheduleDrain(m_state);
}

} // namespace lindora
