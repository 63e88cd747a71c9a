// The queued sink of a page whose job writes into several boxes: one order for
// all of them, and an emptied box drops the text still on its way to it.
#include "testsupport/ScriptedDialogs.h"
#include "ui/QueuedSink.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>

namespace lindora {
namespace {

TEST(QueuedSinkBoxesTest, OneOrderForEveryBoxAndAClearDropsWhatHasNotArrived)
{
    QWidget page;
    test::ScriptedDialogs dialogs;
    std::vector<QString> events;
    SinkTarget target;
    target.append = [&](const QString& text) { events.push_back(QStringLiteral("0:") + text); };
    target.appendToBox = [&](int box, const QString& text) {
        events.push_back(QString::number(box) + ":" + text);
    };
    target.clearBox = [&](int box) { events.push_back(QStringLiteral("clear ") + QString::number(box)); };
    target.finished = [&] { events.push_back(QStringLiteral("finished")); };

    std::stop_source stop;
    {
        // Everything is queued before the UI thread takes any of it.
        std::jthread job([&] {
            QueuedSink sink(&page, dialogs, stop.get_token(), target);
            sink.appendText("a\r\n");
            sink.appendToBox(1, "done.txt\r\n");
            sink.appendToBox(2, "old ");
            sink.appendToBox(2, "buffer");
            sink.appendText("b");
            sink.clearBox(2);
            sink.appendToBox(2, "new");
            sink.appendToBox(0, "c");
            sink.jobFinished();
        });
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !events.empty() && events.back() == QStringLiteral("finished"); }));
    EXPECT_EQ(events,
              (std::vector<QString>{QStringLiteral("0:a\n"), QStringLiteral("1:done.txt\n"),
                                    QStringLiteral("0:b"), QStringLiteral("clear 2"), QStringLiteral("2:new"),
                                    QStringLiteral("0:c"), QStringLiteral("finished")}));
}

} // namespace
} // namespace lindora
