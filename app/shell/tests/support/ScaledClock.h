#pragma once
// A clock for scaled runs (a lab run of a flow that lasts minutes): from its
// installation "now" runs 1/scale times as fast as real time, and every wait
// that goes through Clock is shortened by the same factor. Budgets measured
// on "now" (a device's 120 s of rebooting, 300 s of holding) and the periods
// of the ticks, searches and waits then shrink alike, so a flow keeps its
// shape, only faster.
//
//   ScaledClock clock(0.02);                 // one program minute in 1.2 s
//
// Real time is a monotonic timer, or the "now" of `realTime` where a test
// gives one (a MockClock the test moves by hand): the scaled clock is then
// checked without waiting on the wall clock.
//
//   MockClock real;                          // installed first ...
//   ScaledClock clock(0.02, &real);          // ... then replaced by this one
//   real.advance(20);                        // clock's "now": one second on
//
// The network deadlines (the HTTP time-out, the login time-outs:
// Clock::networkDuration) stay real: a device on a busy host answers as
// slowly as ever, and a run ten times as fast must not fail it for that.
//
// A test that knows a wait can no longer change anything (the simulated
// device is back, or will never be) skips the rest of it: skip(ms) moves
// "now" on at once, as a tick that a busy machine runs late would see it.
//
//   clock.skip(60 * 1000);                   // "now" one program minute on
//
// The previously installed clock comes back when it goes. Timers wait on
// Qt's event loop for the scaled length (ClockTimer asks duration()). Any
// thread for the reads; installation on the GUI thread.
#include "shell/Clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cmath>

class ScaledClock : public Clock
{
public:
    // `scale` in (0, 1] shortens, above 1 lengthens; `start` is "now" at the
    // installation (the real time's own now when null).
    explicit ScaledClock(double scale, const Clock* realTime = nullptr, const QDateTime& start = QDateTime())
        : m_scale(scale > 0 ? scale : 1.0)
        , m_realTime(realTime)
        , m_previous(Clock::instance())
    {
        m_realStart = realTime ? realTime->currentDateTime() : QDateTime::currentDateTime();
        m_start = start.isValid() ? start : m_realStart;
        m_elapsed.start();
        Clock::setInstance(this);
    }
    ~ScaledClock() override
    {
        if (Clock::instance() == this)
            Clock::setInstance(m_previous);
    }
    ScaledClock(const ScaledClock&) = delete;
    ScaledClock& operator=(const ScaledClock&) = delete;

    QDateTime currentDateTime() const override { return m_start.addMSecs(elapsed()); }
    int duration(int ms) const override
    {
        if (ms <= 0)
            return ms;
        return std::max(1, static_cast<int>(std::lround(ms * m_scale)));
    }

    // Program milliseconds since the installation, skips included.
    qint64 elapsed() const
    {
        const qint64 real
            = m_realTime ? m_realStart.msecsTo(m_realTime->currentDateTime()) : m_elapsed.elapsed();
        return static_cast<qint64>(std::llround(static_cast<double>(real) / m_scale)) + m_skipped.load();
    }
    // Moves "now" on by `ms` program milliseconds at once (any thread).
    void skip(qint64 ms)
    {
        if (ms > 0)
            m_skipped += ms;
    }
    double scale() const { return m_scale; }

    // What a run's output says of the clock's reach.
    static const char* deadlinesNote()
    {
        return "the program's own waits scaled; network deadlines real (the 30 s HTTP time-out, "
               "the SDKs' login time-outs)";
    }

private:
    double m_scale;
    const Clock* m_realTime;
    Clock* m_previous;
    QDateTime m_realStart;
    QDateTime m_start;
    QElapsedTimer m_elapsed;
    std::atomic<qint64> m_skipped { 0 };
};
