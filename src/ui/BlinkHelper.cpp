/*
 * Blinks a widget by flipping its visibility on each tick of a precise QTimer. start sets the
 * target and runs the timer, and tick counts the flips until the blink ends.
 */
#include "ui/BlinkHelper.h"

namespace lindora {

BlinkHelper::BlinkHelper(std::chrono::milliseconds period, QObject* parent)
    : QObject(parent), m_period(period)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BlinkHelper::tick);
}

void BlinkHelper::start(QWidget* target)
{
    if (m_open && m_timer.isActive()) {
        // A new start wins: the old target must not stay hidden.
        m_timer.stop();
        m_shown = true;
        showTarget();
    }
    m_ticks = 0;
    m_target = target;
    m_open = true;
    m_timer.start(m_period);
}

void BlinkHelper::tick()
{
    m_shown = !m_shown;
    ++m_ticks;
    if (m_target) {
        m_target->setVisible(m_shown);
    }
    // With 20 ticks at the default 300 ms, a blink ends after six seconds with the target shown
    // again.
    if (m_ticks >= kTicksPerBlink) {
        m_timer.stop();
        m_shown = true;
        showTarget();
        m_ticks = 0;
        m_open = false;
        emit finished();
    }
}

void BlinkHelper::showTarget()
{
    if (m_target) {
        m_target->setVisible(true);
    }
}

} // namespace lindora
