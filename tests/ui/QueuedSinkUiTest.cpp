// The queued sink between a real job thread and the UI thread.
#include "testsupport/ScriptedDialogs.h"
#include "ui/QtDialogs.h"
#include "ui/QueuedSink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace lindora {
namespace {

// What the page side saw, in the order it saw it.
struct Seen {
    // All appended text as it reached the page, with line breaks already converted to "\n".
    QString text;
    // Event names in delivery order; used to check that finished comes last and that nothing
    // arrives after a stop.
    std::vector<QString> events;
    // Stays -1 until a progress call is delivered.
    int lastProgress = -1;
};

// The page owns the sink's deliveries; the scripted dialogs answer message boxes or hold them
// open.
class QueuedSinkTest : public ::testing::Test {
protected:
    // Callbacks in the order append, progress, finished; each records into seen.
    SinkTarget target()
    {
        return SinkTarget{[this](const QString& text) {
                              seen.text += text;
                              seen.events.push_back(QStringLiteral("append"));
                          },
                          [this](int percent) {
                              seen.lastProgress = percent;
                              seen.events.push_back(QStringLiteral("progress"));
                          },
                          [this] { seen.events.push_back(QStringLiteral("finished")); }};
    }

    // Runs the Qt event loop for up to five seconds until the event is recorded; queued calls are
    // delivered only while events run.
    bool waitFor(const QString& event)
    {
        return QTest::qWaitFor(
            [&] { return std::find(seen.events.begin(), seen.events.end(), event) != seen.events.end(); },
            5000);
    }

    QWidget page;
    test::ScriptedDialogs dialogs;
    Seen seen;
};

TEST_F(QueuedSinkTest, DeliversEverythingInOrderAndBlocksTheJobOnItsMessage)
{
    // The only message gets Retry.
    dialogs.answerMessages({MessageAnswer::Retry});
    std::stop_source stop;
    // Atomic because the job thread writes it while this thread reads it.
    std::atomic<MessageAnswer> answer{MessageAnswer::Ok};
    std::jthread job([&] {
        QueuedSink sink(&page, dialogs, stop.get_token(), target());
        // A thousand appends fill the queue ahead of the message; the check below shows none is
        // lost or reordered.
        for (int i = 0; i < 1000; ++i) {
            sink.appendText(std::to_string(i) + "\r\n");
        }
        sink.setProgress(40);
        // Blocks the job until the page shows the message and the scripted answer returns.
        answer = sink.showMessage(Message{"错误:翻译错误", "", MessageButtons::AbortRetryIgnore});
        sink.appendText("after");
        sink.setProgress(100);
        sink.jobFinished();
    });
    ASSERT_TRUE(waitFor(QStringLiteral("finished")));
    // Joining after finished makes the answer final before it is read.
    job.join();

    QString expected;
    for (int i = 0; i < 1000; ++i) {
        expected += QString::number(i) + QLatin1Char('\n');
    }
    EXPECT_EQ(seen.text, expected + QStringLiteral("after"));
    EXPECT_EQ(answer.load(), MessageAnswer::Retry);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(seen.events.back(), QStringLiteral("finished"));
    EXPECT_EQ(seen.lastProgress, 100);
}

TEST_F(QueuedSinkTest, AfterAStopNothingQueuedIsDeliveredAndMessagesAnswerCancel)
{
    std::stop_source stop;
    // Built on the UI thread with no job thread, so each call only queues work until events run.
    auto sink = std::make_unique<QueuedSink>(&page, dialogs, stop.get_token(), target());
    sink->appendText("queued before the stop");
    sink->setProgress(50);
    sink->jobFinished();
    // The stop is requested on the UI thread before the queued calls run.
    stop.request_stop();
    // Running events now delivers the queued calls after the stop, and none reaches the target.
    QTest::qWait(50);
    EXPECT_TRUE(seen.events.empty());

    sink->appendText("after");
    // After a stop showMessage returns Cancel at once, without reaching the dialogs.
    EXPECT_EQ(sink->showMessage(Message{"x", "", MessageButtons::Ok}), MessageAnswer::Cancel);
    QTest::qWait(20);
    EXPECT_TRUE(seen.events.empty());
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(QueuedSinkTest, AStopWakesAJobWaitingForItsMessage)
{
    std::stop_source stop;
    std::atomic<bool> returned{false};
    MessageAnswer answer = MessageAnswer::Ok;
    // The page never gets to show the box: the stop comes first.
    std::jthread job([&] {
        QueuedSink sink(&page, dialogs, stop.get_token(), target());
        answer = sink.showMessage(Message{"x", "", MessageButtons::Ok});
        returned = true;
    });
    // The UI thread runs no events meanwhile, so the box stays queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Without this stop the join would hang, since this thread runs no events and the box is never
    // shown.
    stop.request_stop();
    job.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(answer, MessageAnswer::Cancel);
    // Events run afterwards must not show the stale box.
    QTest::qWait(20);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(QueuedSinkTest, LargeAppendsArriveInBoundedPiecesWithoutSplittingCharacters)
{
    // 40,000 characters outside the BMP: 80,000 UTF-16 units.
    std::string big;
    // Four UTF-8 bytes per character, a surrogate pair in UTF-16.
    for (int i = 0; i < 40000; ++i) {
        big += "\xF0\x9F\x98\x80"; // U+1F600
    }
    std::vector<qsizetype> pieces;
    bool splitPair = false;
    SinkTarget t{[&](const QString& text) {
                     pieces.push_back(text.size());
                     // Flags any piece that starts with a low surrogate or ends with a high one,
                     // that is, a split pair.
                     splitPair = splitPair || text.front().isLowSurrogate() || text.back().isHighSurrogate();
                     seen.text += text;
                 },
                 {},
                 [&] { seen.events.push_back(QStringLiteral("finished")); }};
    std::stop_source stop;
    {
        // The sink is destroyed before any event runs, yet its queued text and finish are still
        // delivered.
        QueuedSink sink(&page, dialogs, stop.get_token(), t);
        sink.appendText(big);
        sink.jobFinished();
    }
    ASSERT_TRUE(waitFor(QStringLiteral("finished")));
    EXPECT_EQ(seen.text, QString::fromStdString(big));
    // The text was split into more than one piece.
    EXPECT_GT(pieces.size(), 1u);
    for (qsizetype size : pieces) {
        EXPECT_LE(size, QueuedSink::kMaxChunk + 1);
    }
    EXPECT_FALSE(splitPair);
}

TEST_F(QueuedSinkTest, APageThatIsGoneReceivesNothing)
{
    // Owned separately so the page can be destroyed while its append is still queued.
    auto gone = std::make_unique<QWidget>();
    std::stop_source stop;
    bool delivered = false;
    {
        QueuedSink sink(gone.get(), dialogs, stop.get_token(),
                        SinkTarget{[&](const QString&) { delivered = true; }, {}, {}});
        sink.appendText("late");
    }
    gone.reset();
    // The queued append runs here and finds its page gone, so nothing is delivered.
    QTest::qWait(20);
    EXPECT_FALSE(delivered);
}

// The job's question blocks the job only: the UI thread keeps running its events
// (the stop button can be pressed), and the stop takes the box away.
TEST_F(QueuedSinkTest, AJobsQuestionLeavesTheWindowUsableAndAStopClosesIt)
{
    // Held boxes stay open until answered or closed, as a user would leave them.
    dialogs.holdOpenMessages(true);
    std::stop_source stop;
    std::atomic<bool> returned{false};
    std::atomic<MessageAnswer> answer{MessageAnswer::Ok};
    std::jthread job([&] {
        QueuedSink sink(&page, dialogs, stop.get_token(), target());
        answer = sink.showMessage(Message{"错误:翻译错误", "", MessageButtons::AbortRetryIgnore});
        returned = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.openMessageCount() == 1; }, 5000));
    bool timerRan = false;
    // A zero-delay timer fires only if the UI thread keeps running events while the job waits.
    QTimer::singleShot(0, &page, [&] { timerRan = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return timerRan; }, 1000));
    // The job is still blocked on its question.
    EXPECT_FALSE(returned);

    stop.request_stop();
    job.join();
    // The stop answers the waiting job with Cancel and closes the held box.
    EXPECT_EQ(answer.load(), MessageAnswer::Cancel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.openMessageCount() == 0; }, 1000));
    // A late answer of the closed box changes nothing.
    EXPECT_FALSE(dialogs.answerHeldMessage(MessageAnswer::Retry));
}

TEST_F(QueuedSinkTest, AnAnswerGivenLaterReachesTheWaitingJob)
{
    dialogs.holdOpenMessages(true);
    std::stop_source stop;
    std::atomic<MessageAnswer> answer{MessageAnswer::Ok};
    std::jthread job([&] {
        QueuedSink sink(&page, dialogs, stop.get_token(), target());
        answer = sink.showMessage(Message{"错误:翻译错误", "", MessageButtons::AbortRetryIgnore});
        sink.jobFinished();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.openMessageCount() == 1; }, 5000));
    // An answer given after the box is up still reaches the job.
    ASSERT_TRUE(dialogs.answerHeldMessage(MessageAnswer::Ignore));
    ASSERT_TRUE(waitFor(QStringLiteral("finished")));
    job.join();
    EXPECT_EQ(answer.load(), MessageAnswer::Ignore);
}

// The real box of a job is not modal: no modal widget while it is up, and its
// button answers the job.
TEST_F(QueuedSinkTest, TheRealBoxOfAJobIsNotModal)
{
    // Real dialogs with the page as parent; the page is shown so the box can become visible.
    QtDialogs real(&page);
    page.show();
    std::stop_source stop;
    std::atomic<MessageAnswer> answer{MessageAnswer::Ok};
    std::atomic<bool> returned{false};
    std::jthread job([&] {
        QueuedSink sink(&page, real, stop.get_token(), target());
        answer = sink.showMessage(Message{"错误:翻译错误", "", MessageButtons::AbortRetryIgnore});
        returned = true;
    });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            box = page.findChild<QMessageBox*>();
            return box != nullptr && box->isVisible();
        },
        5000));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    // Clicking the real button answers the job through the queued sink.
    box->button(QMessageBox::Retry)->click();
    job.join();
    EXPECT_TRUE(returned);
    EXPECT_EQ(answer.load(), MessageAnswer::Retry);

    // A stop while the real box is up closes it.
    std::stop_source stop2;
    // A second job on its own stop source with the same dialogs.
    std::jthread job2([&] {
        QueuedSink sink(&page, real, stop2.get_token(), target());
        sink.showMessage(Message{"错误:翻译错误", "", MessageButtons::AbortRetryIgnore});
    });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto boxes = page.findChildren<QMessageBox*>();
            // The first box may still be a hidden child of the page, so only a visible box counts
            // as the new one.
            return std::any_of(boxes.begin(), boxes.end(), [](QMessageBox* b) { return b->isVisible(); });
        },
        5000));
    // The stop alone must close the box; no button is pressed.
    stop2.request_stop();
    job2.join();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const auto boxes = page.findChildren<QMessageBox*>();
            return std::none_of(boxes.begin(), boxes.end(), [](QMessageBox* b) { return b->isVisible(); });
        },
        2000));
}

} // namespace
} // namespace lindora
