#pragma once
// A clock for tests, installed while it lives, in one of two modes.
//
// Scaled: every wait that goes through Clock is shortened by `scale` (0.02
// turns one second into 20 ms), the network deadlines too, and "now" only
// moves when the test says so.
//
//   MockClock clock(0.02);
//   clock.advance(60 * 1000);               // "now" a minute later
//
// Manual: nothing moves by itself. advance() moves "now" and, in order, fires
// every ClockTimer that falls due on the way and steps Qt's animations of
// this thread (the pop-up's slide and fade) to each moment, with the posted
// events of the thread delivered before each step. A flow of six seconds is
// then checked tick by tick, the same on an idle machine and a loaded one.
//
//   MockClock clock(MockClock::Manual);
//   popup.showMessage("saved", 6);
//   clock.advance(5000);                    // five ticks: the fade starts
//
// GUI thread only in manual mode.
#include "shell/Clock.h"
#include "shell/ClockTimer.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <algorithm>
#include <vector>

class MockClock : public Clock
{
public:
    enum ManualMode { Manual };

    explicit MockClock(double scale = 1.0, const QDateTime& now = defaultNow())
        : m_scale(scale)
        , m_now(now)
    {
        Clock::setInstance(this);
    }
    explicit MockClock(ManualMode, const QDateTime& now = defaultNow())
        : m_manual(true)
        , m_now(now)
    {
        m_animations.install();
        Clock::setInstance(this);
    }
    ~MockClock() override
    {
        Clock::setInstance(nullptr);
        for (const Due& d : m_timers) {
            if (d.timer)
                d.timer->releaseFromClock();
        }
        if (m_manual)
            m_animations.uninstall();
    }
    MockClock(const MockClock&) = delete;
    MockClock& operator=(const MockClock&) = delete;

    static QDateTime defaultNow() { return QDateTime(QDate(2024, 1, 15), QTime(10, 0), Qt::UTC); }

    QDateTime currentDateTime() const override { return m_now; }
    int duration(int ms) const override
    {
        if (m_manual || ms <= 0)
            return ms;
        return std::max(1, static_cast<int>(ms * m_scale));
    }
    // Scaled too: a test of a deadline's effect runs it in milliseconds.
    int networkDuration(int ms) const override { return duration(ms); }

    bool schedule(ClockTimer* timer, int ms) override
    {
        if (!m_manual)
            return false;
        unschedule(timer);
        m_timers.push_back({ timer, m_elapsed + std::max(0, ms), std::max(1, ms), m_sequence++ });
        return true;
    }
    void unschedule(ClockTimer* timer) override
    {
        m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(),
                           [timer](const Due& d) { return d.timer == timer || !d.timer; }),
            m_timers.end());
    }

    void setNow(const QDateTime& now) { m_now = now; }
    // Moves "now" by `ms`; in manual mode also runs what falls due meanwhile.
    void advance(qint64 ms)
    {
        if (!m_manual) {
            m_now = m_now.addMSecs(ms);
            return;
        }
        const qint64 until = m_elapsed + std::max<qint64>(0, ms);
        for (;;) {
            deliverPostedEvents();
            auto next = std::min_element(m_timers.begin(), m_timers.end(), [](const Due& a, const Due& b) {
                return a.at != b.at ? a.at < b.at : a.sequence < b.sequence;
            });
            if (next == m_timers.end() || next->at > until)
                break;
            const quint64 sequence = next->sequence;
            // Animations and posted events run up to that moment first; they
            // may stop or restart timers.
            moveTo(next->at);
            const auto due = std::find_if(m_timers.begin(), m_timers.end(),
                [sequence](const Due& d) { return d.sequence == sequence; });
            if (due == m_timers.end())
                continue;
            const QPointer<ClockTimer> timer = due->timer;
            if (!timer || timer->isSingleShot()) {
                m_timers.erase(due);
            } else {
                due->at += due->interval;
                due->sequence = m_sequence++;
            }
            if (timer)
                timer->fireFromClock();
        }
        moveTo(until);
        deliverPostedEvents();
    }
    // Program milliseconds the manual clock has run.
    qint64 elapsed() const { return m_elapsed; }
    // Manual mode: how many ClockTimers wait on this clock.
    int pendingTimers() const { return static_cast<int>(m_timers.size()); }
    double scale() const { return m_scale; }

private:
    // Qt's animations of this thread, stepped to the manual clock's time
    // instead of the wall clock's.
    class AnimationDriver : public QAnimationDriver
    {
    public:
        explicit AnimationDriver(const qint64* elapsed)
            : m_elapsed(elapsed)
        {
        }
        qint64 elapsed() const override { return *m_elapsed - m_startedAt; }
        void step()
        {
            if (isRunning())
                advance();
        }

    protected:
        void start() override
        {
            m_startedAt = *m_elapsed;
            QAnimationDriver::start();
        }

    private:
        const qint64* m_elapsed;
        qint64 m_startedAt = 0;
    };

    struct Due {
        QPointer<ClockTimer> timer;
        qint64 at;
        int interval;
        quint64 sequence; // schedule order among timers due at one moment
    };

    void moveTo(qint64 at)
    {
        if (at <= m_elapsed)
            return;
        m_now = m_now.addMSecs(at - m_elapsed);
        m_elapsed = at;
        m_animations.step();
        deliverPostedEvents();
    }

    // An event posted while posted events are sent waits for the next call
    // (an animation's start takes two such hops before it runs).
    static void deliverPostedEvents()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    }

    bool m_manual = false;
    double m_scale = 1.0;
    QDateTime m_now;
    qint64 m_elapsed = 0;
    quint64 m_sequence = 0;
    std::vector<Due> m_timers;
    AnimationDriver m_animations { &m_elapsed };
};
