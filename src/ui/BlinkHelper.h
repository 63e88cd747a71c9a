#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace lindora {

// Draws the user's eye to one control by hiding and showing it on a timer.
// One blink is 20 ticks of 300 ms and always leaves the control visible. A start
// during a blink restarts the count with the new target and leaves the old target
// visible. The visibility given at the last tick is kept between blinks, so the
// first blink after start begins with a tick that shows the control and a later one
// with a tick that hides it.
class BlinkHelper final : public QObject {
    Q_OBJECT
public:
    static constexpr int kTicksPerBlink = 20;
    static constexpr std::chrono::milliseconds kTickPeriod{300};

    // The period is a parameter only so that tests need not wait six seconds.
    explicit BlinkHelper(std::chrono::milliseconds period = kTickPeriod, QObject* parent = nullptr);

    // Starts blinking target; returns at once.
    void start(QWidget* target);

    bool isBlinking() const { return m_open; }
    int ticks() const { return m_ticks; }
    QWidget* target() const { return m_target; }
    std::chrono::milliseconds period() const { return m_period; }

signals:
    // After the last tick of a blink (the target is visible again).
    void finished();

private:
    void tick();
    void showTarget();

    std::chrono::milliseconds m_period;
    QTimer m_timer;
    // "open": a blink is running (the timer of the helper is alive).
    bool m_open = false;
    bool m_shown = false;
    int m_ticks = 0;
    QPointer<QWidget> m_target;
};

} // namespace lindora
