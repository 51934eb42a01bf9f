#pragma once
// The program's one clock: "now" and the length of every timer and animation
// that shapes a visible flow (the pop-up's six seconds, countdowns, waits for
// a device). Code asks the clock instead of writing milliseconds into a QTimer
// directly, so that tests can replace it and run flows of many seconds in a
// few milliseconds, or step through them without real waiting (a
// ClockTimer fires through the clock).
//
//   m_timer->setInterval(Clock::instance()->duration(1000));
//
// In the program the clock is the real one: durations are what the code asks
// for. A test installs its own (see MockClock in the shell's test support)
// and removes it again; GUI thread only for setInstance, any thread for the
// rest.
#include <QDateTime>

class ClockTimer;

class Clock
{
public:
    virtual ~Clock() = default;

    // The wall-clock time now.
    virtual QDateTime currentDateTime() const { return QDateTime::currentDateTime(); }
    QDateTime currentDateTimeUtc() const { return currentDateTime().toUTC(); }

    // The real length in milliseconds of a wait the program means to last
    // `ms` milliseconds. A clock that shortens waits keeps a positive length
    // positive, so that a one-second tick never turns into a busy loop.
    virtual int duration(int ms) const { return ms; }

    // The real length of a network deadline (a request's or a login's
    // time-out) of `ms` milliseconds: how long a device may take is the
    // device's affair, not the program's pace, so a clock that runs a flow
    // faster (ScaledClock) leaves it as it is. Only a test that checks what
    // a deadline does shortens it (MockClock).
    virtual int networkDuration(int ms) const { return ms; }

    // Timers (ClockTimer) ask the clock when they start whether it runs them
    // itself: a clock that does keeps `timer` due `ms` program milliseconds
    // from its own now and returns true; the real clock returns false and
    // the timer waits on Qt's event loop. unschedule() forgets a timer that
    // stopped. GUI thread only for clocks that run timers.
    virtual bool schedule(ClockTimer* timer, int ms)
    {
        (void)timer;
        (void)ms;
        return false;
    }
    virtual void unschedule(ClockTimer* timer) { (void)timer; }

    // The installed clock (the real one unless a test installed another).
    static Clock* instance();
    // Installs `clock` (not owned; it must outlive its installation);
    // nullptr puts the real clock back.
    static void setInstance(Clock* clock);
};
