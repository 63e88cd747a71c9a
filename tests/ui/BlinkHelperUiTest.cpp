// The blink helper with real timers (shortened periods) on real widgets.
#include "ui/BlinkHelper.h"

#include <QEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace lindora {
namespace {

using namespace std::chrono_literals;

class BlinkHelperTest : public ::testing::Test {
protected:
    BlinkHelperTest()
    {
        first = new QWidget(&window);
        second = new QWidget(&window);
        window.show();
    }

    bool waitForTicks(BlinkHelper& blink, int ticks)
    {
        return QTest::qWaitFor([&] { return blink.ticks() >= ticks; }, 5000);
    }

    QWidget window;
    QWidget* first;
    QWidget* second;
};

// Counts the times a widget really disappears and reappears.
class VisibilityCounter final : public QObject {
public:
    explicit VisibilityCounter(QWidget* widget) { widget->installEventFilter(this); }
    int hides = 0;
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        hides += event->type() == QEvent::Hide ? 1 : 0;
        shows += event->type() == QEvent::Show ? 1 : 0;
        return false;
    }
};

TEST_F(BlinkHelperTest, ABlinkIsTwentyTicksOfThreeHundredMillisecondsAndEndsVisible)
{
    EXPECT_EQ(BlinkHelper().period(), 300ms);
    EXPECT_EQ(BlinkHelper::kTicksPerBlink, 20);

    BlinkHelper blink(5ms);
    QSignalSpy finished(&blink, &BlinkHelper::finished);
    VisibilityCounter seen(first);
    // The first blink: tick 1 shows the visible control (no change), ticks 2, 4
    // ... 20 hide it, ticks 3 ... 19 and the end show it: 20 ticks are exactly
    // ten disappearances and ten returns.
    blink.start(first);
    EXPECT_TRUE(blink.isBlinking());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(seen.hides, 10);
    EXPECT_EQ(seen.shows, 10);
    EXPECT_FALSE(first->isHidden());
    EXPECT_EQ(blink.ticks(), 0);

    // A later blink starts by hiding: odd ticks hide, even ticks show, and the
    // twentieth leaves it visible.
    seen.hides = seen.shows = 0;
    blink.start(first);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(seen.hides, 10);
    EXPECT_EQ(seen.shows, 10);
    EXPECT_FALSE(first->isHidden());
}

TEST_F(BlinkHelperTest, FirstBlinkStartsByShowingLaterBlinksByHiding)
{
    // A period long enough to look at the control between two ticks.
    BlinkHelper blink(100ms);
    blink.start(first);
    ASSERT_TRUE(waitForTicks(blink, 1));
    EXPECT_FALSE(first->isHidden()) << "the first tick after program start shows the control";

    QSignalSpy finished(&blink, &BlinkHelper::finished);
    ASSERT_TRUE(finished.wait(10000));
    blink.start(first);
    ASSERT_TRUE(waitForTicks(blink, 1));
    EXPECT_TRUE(first->isHidden()) << "a later blink begins by hiding it";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(first->isHidden());
}

TEST_F(BlinkHelperTest, SecondStartRestartsWithNewTargetAndLeavesOldTargetVisible)
{
    BlinkHelper blink(100ms);
    QSignalSpy finished(&blink, &BlinkHelper::finished);
    blink.start(first);
    // Wait for a tick that hid the first control (ticks 2, 4, ... hide it).
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->isHidden(); }, 5000));

    blink.start(second);
    EXPECT_FALSE(first->isHidden());
    EXPECT_EQ(blink.ticks(), 0);
    EXPECT_EQ(blink.target(), second);
    ASSERT_TRUE(waitForTicks(blink, 1));
    EXPECT_TRUE(second->isHidden()) << "shown was set true by the restart, so its first tick hides";

    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.count(), 1) << "the restart ends the first blink without a finish of its own";
    EXPECT_FALSE(first->isHidden());
    EXPECT_FALSE(second->isHidden());
}

TEST_F(BlinkHelperTest, TargetDestroyedDuringBlinkIsHarmless)
{
    BlinkHelper blink(2ms);
    QSignalSpy finished(&blink, &BlinkHelper::finished);
    blink.start(second);
    QTest::qWait(10);
    delete second;
    second = nullptr;
    EXPECT_TRUE(finished.wait(5000));
}

} // namespace
} // namespace lindora
