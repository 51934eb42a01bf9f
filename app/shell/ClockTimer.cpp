/*
 * Runs either through the installed Clock, which keeps the timer due and calls fireFromClock(), or
 * through an inner QTimer of the clock's duration(); m_driver records which one, and stop() undoes
 * either.
 */
#include "shell/ClockTimer.h"

#include "shell/Clock.h"

#include <QTimer>

ClockTimer::ClockTimer(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &ClockTimer::timeout);
}

ClockTimer::~ClockTimer()
{
    stop();
}

void ClockTimer::start(int ms)
{
    m_interval = ms;
    start();
}

void ClockTimer::start()
{
    // Stopping first unschedules the timer from any earlier clock, so a restart under a newly
    // installed clock leaves no stale schedule behind.
    stop();
    Clock* clock = Clock::instance();
    if (clock->schedule(this, m_interval)) {
        m_driver = clock;
        return;
    }
    m_timer->setSingleShot(m_singleShot);
    m_timer->start(clock->duration(m_interval));
}

void ClockTimer::stop()
{
    if (m_driver) {
        Clock* driver = m_driver;
        m_driver = nullptr;
        driver->unschedule(this);
    }
    m_timer->stop();
}

bool ClockTimer::isActive() const
{
    return m_driver != nullptr || m_timer->isActive();
}

void ClockTimer::fireFromClock()
{
    if (m_singleShot)
        m_driver = nullptr;
    emit timeout();
}
